/*
 * Keeps tasks and timers in a priority queue on a virtual clock; nothing runs until a caller
 * drives it with runUntilIdle, advance, runNext or runUntil. Each driver calls popDue repeatedly.
 * popDue drops cancelled entries, takes the earliest entry due by a limit, moves the clock to its
 * deadline and re-queues a periodic timer, all under the mutex. The driver then runs the task with
 * the lock released, so tasks may schedule more work.
 */
#include "engine/ManualScheduler.h"

namespace quelm {

void ManualScheduler::push(double deadline, double period, std::shared_ptr<TimerToken> token, Task task) {
    std::lock_guard lock(mutex_);
    queue_.push(Entry{deadline, seq_++, period, std::move(token), std::make_shared<Task>(std::move(task))});
}

void ManualScheduler::post(Task task) {
    double t;
    {
        std::lock_guard lock(mutex_);
        t = now_;
    }
    push(t, 0, nullptr, std::move(task));
}

TimerHandle ManualScheduler::after(double seconds, Task task) {
    auto token = std::make_shared<TimerToken>();
    // A negative delay counts as zero, so such a task is due at once.
    push(now() + (seconds > 0 ? seconds : 0), 0, token, std::move(task));
    return TimerHandle(token);
}

TimerHandle ManualScheduler::every(double seconds, Task task) {
    auto token = std::make_shared<TimerToken>();
    // A zero period would spin forever on a virtual clock.
    double period = seconds > 1e-6 ? seconds : 1e-6;
    push(now() + period, period, token, std::move(task));
    return TimerHandle(token);
}

double ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualScheduler::popDue(double limit, Entry& out) {
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        const Entry& top = queue_.top();
        if (top.token && top.token->cancelled) {
            queue_.pop();
            continue;
        }
        if (top.deadline > limit) return false;
        out = top;
        queue_.pop();
        // The clock jumps to each deadline as it is reached, so a running task sees now() at its
        // own deadline.
        if (out.deadline > now_) now_ = out.deadline;
        if (out.period > 0) {
            // Missed periods are not skipped: advancing 3.5 s with a 1 s timer runs it at 1, 2 and
            // 3 s.
            queue_.push(Entry{out.deadline + out.period, seq_++, out.period, out.token, out.task});
        }
        return true;
    }
    return false;
}

void ManualScheduler::runUntilIdle() {
    Entry e;
    while (popDue(now(), e)) (*e.task)();
}

void ManualScheduler::advance(double seconds) {
    double target = now() + (seconds > 0 ? seconds : 0);
    Entry e;
    while (popDue(target, e)) {
        // Skips a timer cancelled by another thread after popDue released the lock.
        if (e.token && e.token->cancelled) continue;
        (*e.task)();
    }
    std::lock_guard lock(mutex_);
    // The clock ends at target even when the last task was due earlier.
    if (now_ < target) now_ = target;
}

bool ManualScheduler::runNext() {
    double next;
    {
        std::lock_guard lock(mutex_);
        while (!queue_.empty() && queue_.top().token && queue_.top().token->cancelled) queue_.pop();
        if (queue_.empty()) return false;
        next = queue_.top().deadline;
    }
    Entry e;
    bool ran = false;
    // Everything due at or before that deadline runs, including tasks these post for it.
    while (popDue(next, e)) {
        ran = true;
        (*e.task)();
    }
    return ran;
}

bool ManualScheduler::runUntil(const std::function<bool()>& pred, double limitSeconds) {
    double end = now() + limitSeconds;
    while (!pred()) {
        double next;
        {
            std::lock_guard lock(mutex_);
            while (!queue_.empty() && queue_.top().token && queue_.top().token->cancelled) queue_.pop();
            // A next deadline beyond the limit ends the search, as does an empty queue.
            if (queue_.empty() || queue_.top().deadline > end) break;
            next = queue_.top().deadline;
        }
        Entry e;
        while (popDue(next, e)) (*e.task)();
    }
    if (pred()) return true;
    std::lock_guard lock(mutex_);
    // On failure the clock still reaches the limit, as if that time had passed idle.
    if (now_ < end) now_ = end;
    return false;
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    // Counted on a copy, since a priority_queue can only be read at its top; a periodic timer has
    // one queued entry and counts once.
    auto copy = queue_;
    std::size_t n = 0;
    while (!copy.empty()) {
        if (!(copy.top().token && copy.top().token->cancelled)) ++n;
        copy.pop();
    }
    return n;
}

}  // namespace quelm
