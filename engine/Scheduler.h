#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quelm {

// A timer's cancellation flag, shared between the scheduler and the handle.
struct TimerToken {
    std::atomic<bool> cancelled{false};
};

// Owns one scheduled timer: invalidating or destroying the handle cancels it,
// so a timer never outlives the object that keeps its handle.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<TimerToken> token) : token_(std::move(token)) {}
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    TimerHandle(TimerHandle&& other) noexcept : token_(std::move(other.token_)) {}
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            invalidate();
            token_ = std::move(other.token_);
        }
        return *this;
    }
    ~TimerHandle() { invalidate(); }

    void invalidate() {
        if (token_) token_->cancelled = true;
        token_.reset();
    }
    // True while the timer is scheduled and not cancelled (a fired one-shot timer
    // stays "valid" until its owner clears it, as the owner's code decides).
    bool valid() const { return token_ && !token_->cancelled; }
    explicit operator bool() const { return valid(); }

private:
    std::shared_ptr<TimerToken> token_;
};

// The main loop as the engine sees it: posted work and timers all run on one
// thread (the "main thread"); post() may be called from any thread.
class Scheduler {
public:
    using Task = std::function<void()>;
    virtual ~Scheduler() = default;

    // Runs task on the main thread as soon as possible, after work posted earlier.
    virtual void post(Task task) = 0;
    // One-shot timer; main thread only.
    virtual TimerHandle after(double seconds, Task task) = 0;
    // Repeating timer with a fixed period; main thread only.
    virtual TimerHandle every(double seconds, Task task) = 0;
    // Steady time in seconds (virtual in tests).
    virtual double now() const = 0;

    // The same with typed durations.
    template <class Rep, class Period>
    TimerHandle after(std::chrono::duration<Rep, Period> delay, Task task) {
        return after(std::chrono::duration<double>(delay).count(), std::move(task));
    }
    template <class Rep, class Period>
    TimerHandle every(std::chrono::duration<Rep, Period> period, Task task) {
        return every(std::chrono::duration<double>(period).count(), std::move(task));
    }
};

}  // namespace quelm
