#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quelm {

// A serial work queue: a dedicated thread that runs work items one at a time,
// in the order they were queued. The destructor runs what is still queued, then joins.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Queues work and returns at once; any thread.
    void async(std::function<void()> work);
    // Runs work on the queue after everything queued before it, and waits for it.
    // Called on the queue itself, it runs at once.
    void sync(const std::function<void()>& work);

    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace quelm
