/*
 * Drives the virtual-time scheduler by hand. advance() moves the clock forward and runs every task
 * whose deadline falls within the step, in deadline order with ties kept in scheduling order;
 * while a task runs, now() reads as that task's own deadline. Posted work counts as due at the
 * current time, and runUntilIdle() drains it, including work posted during the drain.
 */
#include "engine/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using quelm::ManualScheduler;

TEST(ManualScheduler, EqualDeadlinesRunInSchedulingOrder) {
    ManualScheduler s;
    std::string order;
    auto a = s.after(1.0, [&] { order += 'a'; });
    s.post([&] { order += 'p'; });
    auto b = s.after(1.0, [&] { order += 'b'; });
    auto c = s.after(0.5, [&] { order += 'c'; });
    s.advance(1.0);
    // p is due at 0 and c at 0.5; a and b share 1.0 and run in the order they were scheduled.
    EXPECT_EQ(order, "pcab");
    EXPECT_DOUBLE_EQ(s.now(), 1.0);
}

TEST(ManualScheduler, TasksSeeTheirOwnDeadlineAsNow) {
    ManualScheduler s;
    double seen = -1;
    auto t = s.after(0.75, [&] { seen = s.now(); });
    s.advance(2.0);
    EXPECT_DOUBLE_EQ(seen, 0.75);
    EXPECT_DOUBLE_EQ(s.now(), 2.0);
}

TEST(ManualScheduler, RepeatingTimerFiresEveryPeriodUntilInvalidated) {
    ManualScheduler s;
    int n = 0;
    auto t = s.every(0.5, [&] { ++n; });
    s.advance(2.0);
    // Deadlines 0.5, 1.0, 1.5 and 2.0 all fire, so a deadline equal to the end of the step counts.
    EXPECT_EQ(n, 4);
    t.invalidate();
    s.advance(2.0);
    EXPECT_EQ(n, 4);
}

TEST(ManualScheduler, DestroyingTheHandleCancelsTheTimer) {
    ManualScheduler s;
    int n = 0;
    {
        auto t = s.after(1.0, [&] { ++n; });
    }
    s.advance(5.0);
    EXPECT_EQ(n, 0);
    // Destroying the handle removes the entry rather than leaving it to be skipped.
    EXPECT_EQ(s.pendingCount(), 0u);
}

TEST(ManualScheduler, TimerMayCancelItselfWhileRunning) {
    ManualScheduler s;
    int n = 0;
    quelm::TimerHandle t;
    t = s.every(1.0, [&] {
        if (++n == 2) t.invalidate();
    });
    s.advance(10.0);
    EXPECT_EQ(n, 2);
}

TEST(ManualScheduler, WorkPostedWhileRunningRunsInTheSameIdlePass) {
    ManualScheduler s;
    std::string order;
    s.post([&] {
        order += '1';
        s.post([&] { order += '3'; });
        order += '2';
    });
    s.runUntilIdle();
    EXPECT_EQ(order, "123");
}

TEST(ManualScheduler, PostFromAnotherThreadIsSafe) {
    ManualScheduler s;
    int n = 0;
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) s.post([&] { ++n; });
    });
    worker.join();
    s.runUntilIdle();
    EXPECT_EQ(n, 1000);
}

TEST(ManualScheduler, RunUntilStopsAtThePredicateOrTheLimit) {
    ManualScheduler s;
    bool done = false;
    auto t = s.after(3.0, [&] { done = true; });
    // The limit is a span from the current time: the first call stops at 2.0, short of the 3.0
    // deadline, and the second reaches 4.0 and sees done.
    EXPECT_FALSE(s.runUntil([&] { return done; }, 2.0));
    EXPECT_TRUE(s.runUntil([&] { return done; }, 2.0));
}
