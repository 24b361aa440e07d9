#pragma once

#include "engine/ManualScheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quelm {

// The main thread on a virtual clock that can also wait, in real time, for work
// that another thread (a detector's work thread) posts to it.
class WaitingScheduler final : public Scheduler {
public:
    void post(Task task) override {
        inner.post(std::move(task));
        {
            std::lock_guard l(m_);
            ++posts_;
        }
        cv_.notify_all();
    }
    TimerHandle after(double seconds, Task task) override { return inner.after(seconds, std::move(task)); }
    TimerHandle every(double seconds, Task task) override { return inner.every(seconds, std::move(task)); }
    double now() const override { return inner.now(); }

    // Runs posted work until pred() holds; false if nothing was posted for five
    // seconds of real time while it did not.
    bool runUntil(const std::function<bool()>& pred) {
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard l(m_);
                seen = posts_;
            }
            inner.runUntilIdle();
            if (pred()) return true;
            std::unique_lock l(m_);
            if (!cv_.wait_for(l, std::chrono::seconds(5), [&] { return posts_ != seen; })) return false;
        }
    }

    ManualScheduler inner;

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t posts_ = 0;
};

}  // namespace quelm
