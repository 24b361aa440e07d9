/*
 * Runs posted tasks one at a time, in posting order, on a single named worker thread. Tasks pass
 * to the worker through a deque guarded by a mutex and a condition variable. The destructor lets
 * the worker drain the deque before joining it.
 */
#include "account/SerialQueue.h"

#include <pthread.h>

namespace quelm {

// thread_ is declared last, so the name, lock and queue are built before run() starts on the new
// thread.
SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::run() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace quelm
