/*
 * Runs posted tasks and timers on the thread that calls run(), ordered by deadline and then by a
 * sequence number, so equal deadlines keep their scheduling order. post, after and every all go
 * through push, which queues an entry under the mutex and wakes the loop. The loop sleeps until
 * the earliest deadline or a new entry.
 */
#include "engine/LoopScheduler.h"

#include <algorithm>

namespace quelm {

LoopScheduler::LoopScheduler() : origin_(Clock::now()) {}

LoopScheduler::~LoopScheduler() {
    // Tasks are destroyed outside the lock: a closure's destructor may post.
    decltype(queue_) dropped;
    {
        std::lock_guard g(mutex_);
        std::swap(dropped, queue_);
    }
}

LoopScheduler::Clock::duration LoopScheduler::toDuration(double seconds) {
    // Clamped so that absurd delays cannot overflow the clock's representation.
    const double s = std::clamp(seconds, 0.0, 1e9);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

void LoopScheduler::push(Clock::time_point deadline, Clock::duration period, std::shared_ptr<TimerToken> token,
                         Task task) {
    {
        std::lock_guard g(mutex_);
        // The task is held by shared_ptr, so every re-queued run of a periodic timer shares one
        // closure and its state.
        queue_.push(Entry{deadline, seq_++, period, std::move(token), std::make_shared<Task>(std::move(task))});
    }
    wake_.notify_one();
}

void LoopScheduler::post(Task task) { push(Clock::now(), Clock::duration::zero(), nullptr, std::move(task)); }

TimerHandle LoopScheduler::after(double seconds, Task task) {
    auto token = std::make_shared<TimerToken>();
    push(Clock::now() + toDuration(seconds), Clock::duration::zero(), token, std::move(task));
    return TimerHandle(token);
}

TimerHandle LoopScheduler::every(double seconds, Task task) {
    auto token = std::make_shared<TimerToken>();
    // A zero period would keep the loop busy forever.
    const auto period = std::max(toDuration(seconds), Clock::duration(std::chrono::milliseconds(1)));
    push(Clock::now() + period, period, token, std::move(task));
    return TimerHandle(token);
}

double LoopScheduler::now() const { return std::chrono::duration<double>(Clock::now() - origin_).count(); }

void LoopScheduler::quit() {
    {
        std::lock_guard g(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

void LoopScheduler::run() {
    std::unique_lock lk(mutex_);
    while (!quit_) {
        if (queue_.empty()) {
            wake_.wait(lk);
            continue;
        }
        if (queue_.top().token && queue_.top().token->cancelled) {
            queue_.pop();
            continue;
        }
        const auto t = Clock::now();
        if (queue_.top().deadline > t) {
            // A new earlier entry or quit() wakes this wait, and the loop then reads the top
            // again.
            wake_.wait_until(lk, queue_.top().deadline);
            continue;
        }
        Entry e = queue_.top();
        queue_.pop();
        if (e.period > Clock::duration::zero()) {
            auto next = e.deadline + e.period;
            // Missed runs are skipped: with a 1 s period, deadline 10 and now 13.5, next would be
            // 11, so it becomes 14.5.
            if (next <= t) next = t + e.period;
            queue_.push(Entry{next, seq_++, e.period, e.token, e.task});
        }
        // The lock is released while the task runs, so the task may post, schedule or cancel
        // without deadlocking.
        lk.unlock();
        (*e.task)();
        // Drops this copy of the task and token before the lock is taken again.
        e = Entry{};
        lk.lock();
    }
    // Reset so that a later run() loops again instead of returning at once.
    quit_ = false;
}

}  // namespace quelm
