/*
 * Checks QtScheduler against a real Qt event loop. Work posted from another thread must run in
 * posting order on the main thread. Timers must fire only while their TimerHandle is alive. Posted
 * work must be dropped once the scheduler is destroyed.
 */
#include "app/QtScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quelm {
namespace {

// Runs the event loop until pred() holds or a generous limit passes (a guard
// against a hang, not a measured wait).
bool spinUntil(const std::function<bool()>& pred) {
    // The five-second cap ends a failing test rather than letting it hang.
    QElapsedTimer guard;
    guard.start();
    while (!pred() && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // pred() is evaluated once more, so a timeout returns the final state rather than a stale one.
    return pred();
}

TEST(QtScheduler, WorkPostedFromAnyThreadRunsInOrderOnTheMainThread) {
    QtScheduler s;
    std::vector<int> order;
    std::vector<Qt::HANDLE> threads;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            s.post([&, i] {
                order.push_back(i);
                threads.push_back(QThread::currentThreadId());
            });
    });
    // Joining first means all 50 posts are queued before the loop runs, so the order check tests
    // the queue's order.
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (auto t : threads) EXPECT_EQ(t, QThread::currentThreadId());
}

TEST(QtScheduler, TimersFireUntilTheirHandleIsGone) {
    QtScheduler s;
    int once = 0;
    int repeated = 0;
    int cancelled = 0;
    TimerHandle a = s.after(0.001, [&] { ++once; });
    TimerHandle b = s.every(0.001, [&] { ++repeated; });
    {
        // c is destroyed at the end of this block, so its callback must never run.
        TimerHandle c = s.after(0.001, [&] { ++cancelled; });
    }
    ASSERT_TRUE(spinUntil([&] { return repeated >= 3 && once == 1; }));
    b.invalidate();
    const int atCancel = repeated;
    bool later = false;
    // The extra 20 ms gives the invalidated repeating timer time in which it could wrongly fire
    // again.
    TimerHandle d = s.after(0.02, [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    EXPECT_EQ(repeated, atCancel);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(a.valid());  // a fired one-shot stays valid until its owner clears it
    EXPECT_GE(s.now(), 0.02);
}

TEST(QtScheduler, NothingRunsAfterTheSchedulerIsGone) {
    bool ran = false;
    {
        QtScheduler s;
        s.post([&] { ran = true; });
    }
    // This delivers any event the scheduler had queued; ran staying false shows the post died with
    // the scheduler.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quelm
