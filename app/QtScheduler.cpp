#include "app/QtScheduler.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quelm {

QtScheduler::QtScheduler() : context_(new QObject) { clock_.start(); }

QtScheduler::~QtScheduler() { delete context_; }

void QtScheduler::post(Task task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

TimerHandle QtScheduler::after(double seconds, Task task) { return schedule(seconds, false, std::move(task)); }

TimerHandle QtScheduler::every(double seconds, Task task) { return schedule(seconds, true, std::move(task)); }

TimerHandle QtScheduler::schedule(double seconds, bool repeat, Task task) {
    auto token = std::make_shared<TimerToken>();
    auto* timer = new QTimer(context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    double ms = std::isfinite(seconds) && seconds > 0 ? std::round(seconds * 1000.0) : 0.0;
    // A zero-period repeating timer would starve the loop.
    if (repeat && ms < 1) ms = 1;
    timer->setInterval(static_cast<int>(std::min(ms, 2147483647.0)));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, token, task = std::move(task), repeat] {
        // A cancelled timer goes away at its next firing.
        if (token->cancelled) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // A fired one-shot handle stays valid, as on the manual scheduler, until its owner clears it.
        if (!repeat) timer->deleteLater();
        task();
    });
    timer->start();
    return TimerHandle(token);
}

double QtScheduler::now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

}  // namespace quelm
