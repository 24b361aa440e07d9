#pragma once

#include <QObject>

namespace quelm {

class QuelmApp;

// `quelm --demo --sign-in` and `--demo --start`: the demo signs in, and with `listen`
// starts listening, without a click, so that a script can run a session (the window
// measurements do). Each caption line shown is printed on stdout.
class DemoAutostart : public QObject {
    Q_OBJECT

public:
    DemoAutostart(QuelmApp& app, bool listen, QObject* parent = nullptr);

private:
    void advance();

    QuelmApp& app_;
    bool listen_;
    bool askedToSignIn_ = false;
    bool started_ = false;
};

}  // namespace quelm
