#pragma once

#include <QObject>

#include <functional>

namespace quelm {

class AppModel;

// Ends the program the way Stop ends a session: what the engine still holds is
// sent and answered (within its finish limit), the recording is completed and the
// transcript written, then the program quits. For SIGTERM, SIGINT and SIGHUP, and
// for the end of the desktop session.
class OrderlyQuit : public QObject {
    Q_OBJECT

public:
    OrderlyQuit(AppModel& model, std::function<void()> quit, QObject* parent = nullptr);

    // A signal: stops a running session and quits once it has ended; asked again
    // while it finishes, it ends the finishing phase at once. Without a session it quits.
    void request();
    // Finishes a running session before returning, the event loop running meanwhile
    // (the desktop session is ending, or the program is quitting).
    void finishBeforeReturning();

private:
    AppModel& model_;
    std::function<void()> quit_;
    bool quitWhenEnded_ = false;
};

}  // namespace quelm
