#include "trevano/host/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trevano::host {
namespace {

constexpr double kStart = 1000.0;

class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue.clear();
        queue.useVirtualClock(kStart);
    }

    // Records (name, queue time) of every run.
    MainQueue::Task record(std::string name) {
        return [this, name = std::move(name)] { runs.emplace_back(name, queue.now()); };
    }

    MainQueue& queue = MainQueue::main();
    std::vector<std::pair<std::string, double>> runs;
};

TEST_F(MainQueueTest, ImmediateDelayedAndRepeatingWorkRunInOrder) {
    queue.post(record("A"));
    queue.post([this] {
        record("B")();
        queue.post(record("posted by B"));
    });
    queue.postAfter(2.0, record("D2"));
    queue.postAfter(1.0, [this] {
        record("D1")();
        queue.postAfter(0.5, record("posted by D1"));
    });
    queue.postAfter(1.0, record("D1b"));
    const auto timer = queue.scheduleRepeating(1.5, record("R"));
    queue.postAfter(-3.0, record("negative delay"));
    queue.post(record("C"));
    queue.postAfter(4.0, record("at the end of the window"));
    queue.postAfter(4.01, record("after the window"));

    queue.runFor(4.0);

    const std::vector<std::pair<std::string, double>> expected = {
        {"A", kStart},         {"B", kStart},           {"negative delay", kStart},
        {"C", kStart},         {"posted by B", kStart}, {"D1", kStart + 1.0},
        {"D1b", kStart + 1.0}, {"R", kStart + 1.5},     {"posted by D1", kStart + 1.5},
        {"D2", kStart + 2.0},  {"R", kStart + 3.0},     {"at the end of the window", kStart + 4.0},
    };
    EXPECT_EQ(runs, expected);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 4.0);
    EXPECT_EQ(queue.pendingCount(), 2u);  // the timer and the task after the window

    runs.clear();
    queue.cancel(timer);
    queue.runFor(10.0);
    EXPECT_EQ(runs,
              (std::vector<std::pair<std::string, double>>{{"after the window", kStart + 4.01}}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, TenSecondDelayRunsOnVirtualTime) {
    bool ran = false;
    queue.postAfter(10.0, [&] { ran = true; });
    queue.runFor(9.99);
    EXPECT_FALSE(ran);
    queue.runFor(0.01);
    EXPECT_TRUE(ran);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 10.0);
}

TEST_F(MainQueueTest, RunUntilStopsAsSoonAsTheConditionHolds) {
    int count = 0;
    queue.postAfter(10.0, [&] { ++count; });
    queue.postAfter(10.0, [&] { ++count; });
    queue.postAfter(20.0, [&] { ++count; });

    EXPECT_TRUE(queue.runUntil([&] { return count == 1; }, 60.0));
    EXPECT_EQ(count, 1);  // checked after each task: the second task due at 10 s waits
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 10.0);
    EXPECT_EQ(queue.pendingCount(), 2u);

    EXPECT_FALSE(queue.runUntil([&] { return count == 10; }, 15.0));
    EXPECT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 25.0);  // timed out: the whole window passed
}

TEST_F(MainQueueTest, CancelPendingTaskAndRepeatingTimerFromInside) {
    bool cancelledRan = false;
    const auto id = queue.postAfter(1.0, [&] { cancelledRan = true; });
    queue.cancel(id);
    queue.cancel(id);     // already gone
    queue.cancel(12345);  // never existed

    std::vector<double> ticks;
    MainQueue::TimerId timer = 0;
    timer = queue.scheduleRepeating(2.0, [&] {
        ticks.push_back(queue.now());
        if (ticks.size() == 3) queue.cancel(timer);
    });
    queue.runFor(20.0);

    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(ticks, (std::vector<double>{kStart + 2.0, kStart + 4.0, kStart + 6.0}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, PostsFromOtherThreadsAllRunInPerThreadOrder) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 1000;
    // A heartbeat keeps virtual time moving while the threads post.
    const auto heartbeat = queue.scheduleRepeating(0.001, [] {});
    std::vector<std::vector<int>> seen(kThreads);  // touched on this thread only
    std::atomic<int> total{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                queue.post([&, t, i] {
                    seen[static_cast<std::size_t>(t)].push_back(i);
                    ++total;
                });
            }
        });
    }
    const bool done = queue.runUntil([&] { return total == kThreads * kPosts; }, 1e6);
    for (auto& thread : threads) thread.join();
    queue.cancel(heartbeat);

    ASSERT_TRUE(done);
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kPosts));
        for (int i = 0; i < kPosts; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MainQueueTest, SleepForMovesVirtualTimeAndDueTasksRunAtTheNextTurn) {
    bool ran = false;
    queue.postAfter(3.0, [&] {
        ran = true;
        queue.post([] {});  // posted during the turn: left for the next one
    });
    queue.sleepFor(5.0);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 5.0);
    EXPECT_FALSE(ran);

    EXPECT_EQ(queue.runOnce(), 1u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.runOnce(), 1u);
    EXPECT_EQ(queue.runOnce(), 0u);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 5.0);  // runOnce does not move the clock
}

TEST_F(MainQueueTest, RunOnVirtualClockEndsAtStopOrWhenNothingIsScheduled) {
    int count = 0;
    queue.postAfter(7.0, [&] { ++count; });
    queue.run();  // nothing left after the task: returns
    EXPECT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 7.0);

    queue.scheduleRepeating(1.0, [&] {
        if (++count == 6) queue.stop();
    });
    queue.run();
    EXPECT_EQ(count, 6);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 12.0);
    EXPECT_EQ(queue.pendingCount(), 1u);  // the timer goes on until cancelled

    queue.clear();
    EXPECT_EQ(queue.pendingCount(), 0u);
    queue.run();  // returns at once
}

TEST_F(MainQueueTest, ATaskMayDriveTheQueueAgain) {
    queue.postAfter(1.0, [this] {
        record("outer")();
        queue.runFor(1.0);  // runs the next task inside this one
    });
    queue.postAfter(1.5, record("inner"));
    queue.postAfter(3.0, record("later"));
    queue.runFor(5.0);
    EXPECT_EQ(runs,
              (std::vector<std::pair<std::string, double>>{
                  {"outer", kStart + 1.0}, {"inner", kStart + 1.5}, {"later", kStart + 3.0}}));
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 5.0);
}

TEST_F(MainQueueTest, RealClockRunWakesForAPostFromAnotherThread) {
    queue.useRealClock();
    EXPECT_FALSE(queue.isVirtualClock());
    bool ran = false;
    std::thread poster([&] {
        queue.post([&] {
            ran = true;
            queue.stop();
        });
    });
    queue.run();  // waits on the condition variable until the task stops it
    poster.join();
    EXPECT_TRUE(ran);
}

TEST_F(MainQueueTest, SwitchingClocksKeepsRemainingDelays) {
    bool ran = false;
    queue.postAfter(5.0, [&] { ran = true; });
    queue.runFor(2.0);
    queue.useVirtualClock(0.0);
    EXPECT_DOUBLE_EQ(queue.now(), 0.0);
    queue.runFor(2.5);
    EXPECT_FALSE(ran);
    queue.runFor(0.5);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace trevano::host
