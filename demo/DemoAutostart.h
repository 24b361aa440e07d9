#pragma once

#include <QObject>

namespace quelm {

class QuelmMacApp;

// `quelm --demo --sign-in` and `--demo --start`: the demo signs in, and with `listen`
// starts listening, without a click, so that a script can run a session (the window
// measurements do). Each caption line shown is printed on stdout.
class DemoAutostart : public QObject {
    Q_OBJECT

public:
    DemoAutostart(QuelmMacApp& app, bool listen, QObject* parent = nullptr);

private:
    void advance();

    QuelmMacApp& app_;
    bool listen_;
    bool askedToSignIn_ = false;
    bool started_ = false;
};

}  // namespace quelm
