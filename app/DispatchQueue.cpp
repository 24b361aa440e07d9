/*
 * Runs queued work items one at a time, in order, on a single named thread. async only enqueues.
 * sync enqueues and waits for completion, or runs the item inline when called from the queue's own
 * thread. The destructor lets the thread drain what is queued, then joins it.
 */
#include "app/DispatchQueue.h"

#include <pthread.h>

#include <future>

namespace quelm {

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard g(mutex_);
        // Setting the flag under the lock keeps the worker from missing the wake-up between its
        // check and its wait.
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DispatchQueue::async(std::function<void()> work) {
    {
        std::lock_guard g(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void DispatchQueue::sync(const std::function<void()>& work) {
    // Called on the queue's own thread, waiting would deadlock, so the work runs inline.
    if (std::this_thread::get_id() == thread_.get_id()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            work();
        } catch (...) {
        }
        done.set_value();
    });
    finished.wait();
}

void DispatchQueue::run() {
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock g(mutex_);
            wake_.wait(g, [this] { return closing_ || !work_.empty(); });
            // The worker exits only when closing and nothing is left, so items queued before
            // destruction still run.
            if (work_.empty()) return;
            next = std::move(work_.front());
            work_.pop_front();
        }
        // One failing item must not take the queue down with it.
        try {
            next();
        } catch (...) {
        }
    }
}

}  // namespace quelm
