#pragma once

#include "engine/Scheduler.h"

#include <cstdint>
#include <mutex>
#include <queue>
#include <vector>

namespace quelm {

// A scheduler on a virtual clock. Tasks run only inside advance()/runUntilIdle(),
// on the calling thread, ordered by (deadline, sequence) so equal deadlines run
// in the order they were scheduled. post() is safe from any thread.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(double start = 0.0) : now_(start) {}

    using Scheduler::after;
    using Scheduler::every;

    void post(Task task) override;
    TimerHandle after(double seconds, Task task) override;
    TimerHandle every(double seconds, Task task) override;
    double now() const override;

    // Runs everything due now, including work that running tasks post for now.
    void runUntilIdle();
    // Moves the clock forward by seconds, running each task at its own deadline.
    void advance(double seconds);
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> by) {
        advance(std::chrono::duration<double>(by).count());
    }
    // Advances to the next deadline and runs what is due; false when nothing is scheduled.
    bool runNext();
    // Advances until pred() holds or limitSeconds of virtual time have passed;
    // returns pred().
    bool runUntil(const std::function<bool()>& pred, double limitSeconds);
    // Number of live (not cancelled) tasks and timers.
    std::size_t pendingCount() const;

private:
    struct Entry {
        double deadline;
        std::uint64_t seq;
        double period;  // 0 for one-shot
        std::shared_ptr<TimerToken> token;
        std::shared_ptr<Task> task;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            if (a.deadline != b.deadline) return a.deadline > b.deadline;
            return a.seq > b.seq;
        }
    };
    void push(double deadline, double period, std::shared_ptr<TimerToken> token, Task task);
    bool popDue(double limit, Entry& out);

    mutable std::mutex mutex_;
    std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
    std::uint64_t seq_ = 0;
    double now_;
};

}  // namespace quelm
