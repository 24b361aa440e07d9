#pragma once

#include "engine/Scheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <vector>

namespace quelm {

// A Scheduler for programs without Qt: its main thread is whichever thread calls
// run(), which executes posted work and timers on steady_clock until quit().
// post(), after(), every(), now() and quit() are safe from any thread.
class LoopScheduler final : public Scheduler {
public:
    LoopScheduler();
    ~LoopScheduler() override;
    LoopScheduler(const LoopScheduler&) = delete;
    LoopScheduler& operator=(const LoopScheduler&) = delete;

    void post(Task task) override;
    using Scheduler::after;
    using Scheduler::every;
    TimerHandle after(double seconds, Task task) override;
    // A period that falls behind (a long task) skips the missed runs rather than bunching them.
    TimerHandle every(double seconds, Task task) override;
    // Seconds since the scheduler was created.
    double now() const override;

    // Runs tasks on the calling thread until quit().
    void run();
    // Makes run() return once the task it is running has finished. A quit() that
    // comes before run() makes that run() return at once.
    void quit();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point deadline;
        std::uint64_t seq;
        Clock::duration period;  // zero for one-shot
        std::shared_ptr<TimerToken> token;
        std::shared_ptr<Task> task;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            if (a.deadline != b.deadline) return a.deadline > b.deadline;
            return a.seq > b.seq;
        }
    };
    static Clock::duration toDuration(double seconds);
    void push(Clock::time_point deadline, Clock::duration period, std::shared_ptr<TimerToken> token, Task task);

    const Clock::time_point origin_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
    std::uint64_t seq_ = 0;
    bool quit_ = false;
};

}  // namespace quelm
