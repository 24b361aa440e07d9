/*
 * Exercises the real-time loop: work posted from any thread runs on the thread that calls run(),
 * in posting order, until quit() makes run() return. after() and every() return handles, and
 * invalidating or destroying a handle cancels its timer. Destroying the loop releases whatever
 * tasks it still holds. Each test arranges its own quit, from a task or from another thread, so
 * run() comes back.
 */
#include "engine/LoopScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using quelm::LoopScheduler;
using quelm::TimerHandle;

// These tests run on real time, kept to a few milliseconds each.

TEST(LoopScheduler, RunsPostedWorkOnTheLoopThreadInOrder) {
    LoopScheduler loop;
    std::string order;
    std::thread::id ranOn;
    // The third task posts 'd' before it appends 'c', yet "abcd" is expected: work posted from
    // inside a running task is queued behind it, not run inline.
    std::thread poster([&] {
        loop.post([&] { order += 'a'; ranOn = std::this_thread::get_id(); });
        loop.post([&] { order += 'b'; });
        loop.post([&] { loop.post([&] { order += 'd'; loop.quit(); }); order += 'c'; });
    });
    loop.run();
    poster.join();
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(LoopScheduler, OneShotTimerFiresOnceAfterItsDelayUnlessInvalidated) {
    LoopScheduler loop;
    int fired = 0, cancelled = 0;
    double firedAt = -1;
    const double start = loop.now();
    auto once = loop.after(0.002, [&] { ++fired; firedAt = loop.now(); });
    auto never = loop.after(0.001, [&] { ++cancelled; });
    never.invalidate();
    auto end = loop.after(0.004, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    // Timers never fire early: the measured delay is at least the 2 ms asked for.
    EXPECT_GE(firedAt - start, 0.002);
}

TEST(LoopScheduler, RepeatingTimerRunsUntilItsHandleGoes) {
    LoopScheduler loop;
    int ticks = 0;
    TimerHandle repeat, end;
    repeat = loop.every(0.001, [&] {
        if (++ticks == 3) {
            repeat.invalidate();
            // Quitting 3 ms after the third tick leaves room for about three more 1 ms ticks, so
            // an invalidation that failed would push ticks past 3.
            end = loop.after(0.003, [&] { loop.quit(); });
        }
    });
    // A one-shot handle dropped at once cancels its timer.
    loop.after(0.0, [&] { ADD_FAILURE() << "a dropped handle's timer ran"; });
    loop.run();
    EXPECT_EQ(ticks, 3);
}

TEST(LoopScheduler, QuitFromAnotherThreadWakesAnIdleLoop) {
    LoopScheduler loop;
    std::thread quitter([&] { loop.quit(); });
    loop.run();  // returns whether quit came before or during the wait
    quitter.join();

    // The loop can run again afterwards.
    bool ran = false;
    loop.post([&] { ran = true; loop.quit(); });
    loop.run();
    EXPECT_TRUE(ran);
}

TEST(LoopScheduler, DroppingTheLoopDropsItsPendingWork) {
    auto alive = std::make_shared<int>(1);
    std::weak_ptr<int> watch = alive;
    {
        LoopScheduler loop;
        loop.post([alive] {});
        // The queued task and the timer both hold copies of `alive`. After the reset they are its
        // only owners, which the next check shows, and leaving the scope frees them.
        auto t = loop.every(10.0, [alive] {});
        alive.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}
