#include "trevano/host/MainQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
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
        queue.resetForTesting();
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

// Zero-delay tasks keep their order whatever is cancelled among them and however often their
// store wraps and grows; a cancelled one neither runs nor counts as pending.
TEST_F(MainQueueTest, PostedTasksKeepTheirOrderAcrossCancelsWrapsAndGrowth) {
    std::vector<int> ran;
    const auto post = [&](int n) { return queue.post([&ran, n] { ran.push_back(n); }); };
    for (int n = 0; n < 10; ++n) post(n);
    queue.runOnce();
    ran.clear();

    std::vector<int> expected;
    std::vector<MainQueue::TimerId> cancelled;
    Timer token;
    for (int n = 0; n < 40; ++n) {
        const MainQueue::TimerId id = post(n);
        if (n % 7 == 3) {
            cancelled.push_back(id);
        } else {
            expected.push_back(n);
        }
        if (n == 20) token = queue.after(0.0, [&ran] { ran.push_back(-1); });
        if (n == 20) expected.push_back(-1);
    }
    for (MainQueue::TimerId id : cancelled) queue.cancel(id);
    EXPECT_TRUE(token.isActive());
    EXPECT_EQ(queue.pendingCount(), expected.size());

    queue.runOnce();
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(token.isActive());
    EXPECT_EQ(queue.pendingCount(), 0u);

    // A token cancels its zero-delay task, also from inside an earlier task.
    ran.clear();
    Timer later;
    queue.post([&] { later.reset(); });
    later = queue.after(0.0, [&ran] { ran.push_back(1); });
    queue.runFor(1.0);
    EXPECT_TRUE(ran.empty());
}

// Tasks may be move-only and of any size; each one's captures are released before the next
// task runs.
TEST_F(MainQueueTest, TasksTakeAnyCallableAndReleaseItsCapturesAfterRunning) {
    auto shared = std::make_shared<int>(7);
    std::vector<std::string> seen;
    queue.post([owned = std::make_unique<int>(1), &seen] {
        seen.push_back("move-only " + std::to_string(*owned));
    });
    std::array<char, 200> large{};
    large[199] = 'z';
    queue.post([large, keep = shared, &seen] { seen.push_back(std::string(1, large[199])); });
    queue.post([&] { seen.push_back("uses " + std::to_string(shared.use_count())); });
    queue.post(std::function<void()>());  // an empty function runs nothing
    queue.postAfter(0.5, [keep = shared, &seen] { seen.push_back("timer"); });
    queue.postAfter(1.0, [&] { seen.push_back("uses " + std::to_string(shared.use_count())); });
    EXPECT_EQ(shared.use_count(), 3);
    queue.runFor(2.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"move-only 1", "z", "uses 2", "timer", "uses 1"}));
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
    queue.useRealClock();
    queue.useVirtualClock(0.0);
    EXPECT_DOUBLE_EQ(queue.now(), kStart + 2.0);  // not back at 0
    // The real clock took a moment of the remaining 3 s: less than a second, however loaded the
    // machine.
    queue.runFor(2.0);
    EXPECT_FALSE(ran);
    queue.runFor(1.0);
    EXPECT_TRUE(ran);
}

TEST_F(MainQueueTest, TheQueueThreadIsTheOneThatLastDroveIt) {
    auto onOtherThread = [](auto&& work) {
        std::thread thread(std::forward<decltype(work)>(work));
        thread.join();
    };
    bool seenElsewhere = true;

    MainQueue fresh;  // never driven yet: its maker's
    EXPECT_TRUE(fresh.isQueueThread());
    onOtherThread([&] { seenElsewhere = fresh.isQueueThread(); });
    EXPECT_FALSE(seenElsewhere);

    bool insideTask = false;
    onOtherThread([&] {
        fresh.post([&] { insideTask = fresh.isQueueThread(); });
        fresh.runOnce();
        seenElsewhere = fresh.isQueueThread();
    });
    EXPECT_TRUE(insideTask);
    EXPECT_TRUE(seenElsewhere);  // still the driver after returning
    EXPECT_FALSE(fresh.isQueueThread());

    fresh.runFor(0.0);
    EXPECT_TRUE(fresh.isQueueThread());

    // Asked from another thread while this one drives. On the real clock run() blocks on the
    // queue's condition variable until the asker's stop arrives, and the asker blocks on a
    // future until the drive has begun: neither spins.
    std::promise<void> driving;
    std::future<void> driven = driving.get_future();
    std::atomic<bool> answer{true};
    std::thread asker([&] {
        driven.wait();
        answer = fresh.isQueueThread();
        fresh.post([&fresh] { fresh.stop(); });
    });
    fresh.post([&] { driving.set_value(); });
    fresh.run();
    asker.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(fresh.isQueueThread());
}

TEST_F(MainQueueTest, ResetForTestingLeavesAQueueLikeANewOne) {
    int ran = 0;
    queue.runFor(500.0);
    queue.postAfter(1.0, [&] { ++ran; });
    const auto timer = queue.scheduleRepeating(1.0, [&] { ++ran; });
    // A task whose destruction posts again: that one goes too.
    auto poster = std::shared_ptr<int>(new int(0), [this, &ran](int* p) {
        delete p;
        queue.post([&ran] { ++ran; });
    });
    queue.postAfter(2.0, [poster] {});
    poster.reset();
    queue.stop();

    std::thread([&] { queue.resetForTesting(); }).join();

    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_FALSE(queue.isVirtualClock());
    EXPECT_FALSE(queue.isQueueThread());  // the resetting thread is the queue thread
    queue.useVirtualClock();
    EXPECT_DOUBLE_EQ(queue.now(), 1000.0);  // counted afresh, not kStart + 500
    queue.cancel(timer);                    // an old id finds nothing
    bool after = false;
    queue.postAfter(3.0, [&] { after = true; });
    queue.run();  // the dropped stop() does not end it early
    EXPECT_TRUE(after);
    EXPECT_EQ(ran, 0);
}

TEST_F(MainQueueTest, ResetFromInsideATaskEndsTheDriveAndTheTimer) {
    int fires = 0;
    queue.scheduleRepeating(1.0, [&] {
        if (++fires == 2) queue.resetForTesting();
    });
    queue.postAfter(10.0, [] { ADD_FAILURE() << "dropped by the reset"; });
    queue.runFor(100.0);  // returns after the resetting task, on the real clock
    EXPECT_EQ(fires, 2);
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_FALSE(queue.isVirtualClock());
}

// ---- Clock switches

// One step of a clock-switch sequence. Steps marked InTask are not done at once: the timer's next
// run does them from inside its task, or (OtherThread) has a second thread do them while the task
// waits for it.
struct ClockStep {
    enum Kind { Virtual, Real, RunFor, RunOnce, Sleep } kind;
    double value = 0.0;
    enum Where { Here, InTask, OtherThread } where = Here;
};

struct ClockCase {
    const char* name;
    double start;  // of the first virtual clock; a 1 s repeating timer is scheduled there
    std::vector<ClockStep> steps;
    double now;  // expected at the end
    int fires;   // expected runs of the timer by then
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

void doStep(MainQueue& queue, const ClockStep& step) {
    switch (step.kind) {
        case ClockStep::Virtual:
            queue.useVirtualClock(step.value);
            break;
        case ClockStep::Real:
            queue.useRealClock();
            break;
        case ClockStep::RunFor:
            queue.runFor(step.value);
            break;
        case ClockStep::RunOnce:
            queue.runOnce();
            break;
        case ClockStep::Sleep:
            queue.sleepFor(step.value);
            break;
    }
}

constexpr ClockStep V(double start, ClockStep::Where where = ClockStep::Here) {
    return {ClockStep::Virtual, start, where};
}
constexpr ClockStep R(ClockStep::Where where = ClockStep::Here) {
    return {ClockStep::Real, 0.0, where};
}
constexpr ClockStep Run(double seconds) {
    return {ClockStep::RunFor, seconds};
}
constexpr ClockStep Once() {
    return {ClockStep::RunOnce};
}
constexpr ClockStep Sleep(double seconds) {
    return {ClockStep::Sleep, seconds};
}
constexpr auto InTask = ClockStep::InTask;
constexpr auto OtherThread = ClockStep::OtherThread;

// The sequences never wait on the real clock: on it they only run tasks that are already overdue
// (a timer that fell behind on the virtual clock stays behind after the switch).
const ClockCase kClockCases[] = {
    {"SecondVirtualKeepsTheTime", 1000, {Run(5.5), V(1)}, 1005.5, 5},
    {"SecondVirtualIgnoresALaterStart", 1000, {Run(5.5), V(5000)}, 1005.5, 5},
    {"VirtualAfterRealResumesWhereItWas", 1000, {Run(5.5), R(), V(1)}, 1005.5, 5},
    {"VirtualAfterRealTakesALaterStart", 1000, {Run(5.5), R(), V(2000)}, 2000, 5},
    {"RealAndBackInTask", 1000, {R(InTask), V(1, InTask), Run(3.5)}, 1003.5, 3},
    {"RealAndBackOnOtherThread", 1000, {R(OtherThread), V(1, OtherThread), Run(3.5)}, 1003.5, 3},
    {"VirtualAgainInTask", 1000, {V(5000, InTask), Run(3.5)}, 1003.5, 3},
    {"RealInTaskThenVirtual", 1000, {Sleep(1), R(InTask), Once(), V(1)}, 1001, 1},
    {"VirtualInRealClockTask", 1, {Sleep(4.5), R(), V(1, InTask), Once()}, 5.5, 1},
    {"VirtualOnOtherThreadInRealTask", 1, {Sleep(4.5), R(), V(1, OtherThread), Once()}, 5.5, 1},
    {"VirtualInTaskKeepsRunForWindow", 1, {Sleep(4.5), R(), V(1, InTask), Run(2.25)}, 7.75, 3},
};

class ClockSwitchTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockSwitchTest, TimeNeverGoesBackAndTheTimerKeepsItsInterval) {
    const ClockCase& c = GetParam();
    MainQueue queue;  // a private one, starting on the real clock
    queue.useVirtualClock(c.start);

    std::vector<ClockStep> hook;  // switches for the timer's next run
    bool hookOnOtherThread = false;
    std::vector<double> fires;
    queue.scheduleRepeating(1.0, [&] {
        fires.push_back(queue.now());
        std::vector<ClockStep> steps;
        steps.swap(hook);
        if (hookOnOtherThread) {
            std::thread([&] {
                for (const auto& step : steps) doStep(queue, step);
            }).join();
        } else {
            for (const auto& step : steps) doStep(queue, step);
        }
    });

    for (const auto& step : c.steps) {
        if (step.where == ClockStep::Here) {
            doStep(queue, step);
        } else {
            hook.push_back(step);
            hookOnOtherThread = step.where == ClockStep::OtherThread;
        }
    }
    ASSERT_TRUE(queue.isVirtualClock());
    // Steps on the real clock take a little real time, which the remaining delays lose: a few
    // microseconds, but a loaded machine may preempt the test between two steps. The slack stays
    // below the cases' quarter-second steps.
    constexpr double kSlack = 0.2;
    const double now = queue.now();
    EXPECT_NEAR(now, c.now, kSlack);
    EXPECT_EQ(fires.size(), static_cast<std::size_t>(c.fires));

    // It goes on firing, within one interval and then once a second.
    fires.clear();
    queue.runFor(3.0);
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_GT(fires[0], now);
    EXPECT_LE(fires[0], now + 1.0);
    EXPECT_DOUBLE_EQ(fires[1] - fires[0], 1.0);
    EXPECT_DOUBLE_EQ(fires[2] - fires[1], 1.0);
    EXPECT_GE(queue.now(), now + 3.0);  // virtual time only went forward
}

INSTANTIATE_TEST_SUITE_P(Sequences, ClockSwitchTest, ::testing::ValuesIn(kClockCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace trevano::host
