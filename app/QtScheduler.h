#pragma once

#include "engine/Scheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

namespace quelm {

// The Scheduler on Qt's event loop: posted work and timers run on the thread
// that created the scheduler (the main thread). post() is safe from any thread.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    void post(Task task) override;
    TimerHandle after(double seconds, Task task) override;
    TimerHandle every(double seconds, Task task) override;
    double now() const override;

private:
    TimerHandle schedule(double seconds, bool repeat, Task task);

    // Lives on the main thread; queued calls and timers die with it.
    QObject* context_;
    QElapsedTimer clock_;
};

}  // namespace quelm
