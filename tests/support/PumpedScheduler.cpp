/*
 * Wraps a ManualScheduler, counting posts under a mutex and notifying a condition variable, so a
 * test thread blocked in pumpUntil() wakes when another thread posts work.
 */
#include "tests/support/PumpedScheduler.h"

#include <chrono>

namespace quelm::test {

namespace {

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

void PumpedScheduler::post(Task task) {
    inner_.post(std::move(task));
    {
        std::lock_guard lock(mutex_);
        ++posts_;
    }
    posted_.notify_all();
}

bool PumpedScheduler::pumpUntil(const std::function<bool()>& pred, double realSeconds) {
    const auto deadline = deadlineAfter(realSeconds);
    for (;;) {
        // Read before running, so a post arriving during runUntilIdle() or pred() makes posts_
        // differ from seen and the wait returns at once.
        std::uint64_t seen = postCount();
        inner_.runUntilIdle();
        if (pred()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return posts_ != seen; })) break;
    }
    inner_.runUntilIdle();
    return pred();
}

std::uint64_t PumpedScheduler::postCount() const {
    std::lock_guard lock(mutex_);
    return posts_;
}

bool PumpedScheduler::waitForPosts(std::uint64_t count, double realSeconds) {
    std::unique_lock lock(mutex_);
    return posted_.wait_until(lock, deadlineAfter(realSeconds), [&] { return posts_ >= count; });
}

}  // namespace quelm::test
