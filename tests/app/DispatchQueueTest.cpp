/*
 * Tests the serial dispatch queue. Items posted with async run one at a time on a thread other
 * than the caller's, and each producer's items keep their order. Destroying the queue runs
 * whatever is still queued. sync waits for everything queued before it, and it runs at once when
 * called from the queue's own thread. An item that throws neither stops the queue nor escapes from
 * sync.
 */
#include "app/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quelm {
namespace {

TEST(DispatchQueue, RunsWorkOneAtATimeInOrderOffTheCallingThread) {
    std::vector<int> order;
    // Raised on entry and lowered on exit, so a value above 1 means two items overlapped.
    std::atomic<int> concurrent{0};
    bool overlapped = false;
    std::thread::id worker;
    {
        DispatchQueue q("quelm.test");
        std::vector<std::thread> producers;
        // Each producer's items keep their order even when producers interleave.
        for (int p = 0; p < 3; ++p)
            producers.emplace_back([&, p] {
                for (int i = 0; i < 200; ++i)
                    q.async([&, p, i] {
                        if (++concurrent > 1) overlapped = true;
                        order.push_back(p * 1000 + i);
                        worker = std::this_thread::get_id();
                        --concurrent;
                    });
            });
        // All 600 items are queued before the destructor runs, which must then drain them.
        for (auto& t : producers) t.join();
    }  // the destructor runs what is still queued
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 600u);
    EXPECT_NE(worker, std::this_thread::get_id());
    for (int p = 0; p < 3; ++p) {
        int last = -1;
        // Within each producer the item indices must rise strictly, however the producers
        // interleave.
        for (int v : order)
            if (v / 1000 == p) {
                EXPECT_GT(v % 1000, last);
                last = v % 1000;
            }
    }
}

TEST(DispatchQueue, SyncWaitsForEverythingQueuedBeforeIt) {
    DispatchQueue q("quelm.test");
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) q.async([&] { ++done; });
    int seen = -1;
    q.sync([&] { seen = done.load(); });
    EXPECT_EQ(seen, 100);
    // Called from the queue itself it runs at once instead of waiting on itself.
    bool inner = false;
    // The inner sync runs on the worker thread, so waiting for the queue would deadlock. It must
    // run immediately instead.
    q.sync([&] { q.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(DispatchQueue, AThrowingItemDoesNotStopTheQueue) {
    DispatchQueue q("quelm.test");
    q.async([] { throw std::runtime_error("disk full"); });
    bool ran = false;
    // This sync must not rethrow the item's exception, or the test would abort here.
    q.sync([] { throw std::runtime_error("again"); });
    q.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quelm
