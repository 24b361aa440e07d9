#pragma once

#include "engine/ManualScheduler.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quelm::test {

// A ManualScheduler for tests that wait for real events on other threads (HTTP
// answers, audio): work posted from any thread wakes a test blocked in
// pumpUntil(), which then runs it on the test thread. Virtual time moves only
// through manual().advance(); real time is only a guard against hangs.
class PumpedScheduler final : public Scheduler {
public:
    void post(Task task) override;
    TimerHandle after(double seconds, Task task) override { return inner_.after(seconds, std::move(task)); }
    TimerHandle every(double seconds, Task task) override { return inner_.every(seconds, std::move(task)); }
    double now() const override { return inner_.now(); }

    ManualScheduler& manual() { return inner_; }

    // Runs due work on the calling thread until pred() holds, waiting for posts
    // from other threads in between; gives up after `realSeconds`. Returns pred().
    bool pumpUntil(const std::function<bool()>& pred, double realSeconds = 10.0);
    // Number of post() calls so far.
    std::uint64_t postCount() const;
    // Waits until postCount() reaches `count`, without running anything.
    bool waitForPosts(std::uint64_t count, double realSeconds = 10.0);

private:
    ManualScheduler inner_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::uint64_t posts_ = 0;
};

}  // namespace quelm::test
