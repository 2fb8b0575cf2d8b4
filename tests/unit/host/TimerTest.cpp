#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "trevano/host/HandlerSlot.h"
#include "trevano/host/MainQueue.h"

namespace trevano::host {
namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue.resetForTesting();
        queue.useVirtualClock(1000.0);
    }
    void TearDown() override { queue.resetForTesting(); }

    MainQueue& queue = MainQueue::main();
    int runs = 0;
};

TEST_F(TimerTest, RunsOnceWhileHeldAndCancelsWhenDestroyedOrReplaced) {
    Timer kept = queue.after(1.0, [this] { ++runs; });
    {
        Timer dropped = queue.after(1.0, [this] { runs += 100; });
    }
    Timer replaced = queue.after(1.0, [this] { runs += 10; });
    EXPECT_TRUE(replaced.isActive());
    replaced = queue.after(2.0, [this] { runs += 1000; });  // cancels the earlier task
    EXPECT_EQ(queue.pendingCount(), 2u);

    queue.runFor(1.0);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(kept.isActive());  // a one-shot task that has run
    EXPECT_TRUE(replaced.isActive());

    Timer moved = std::move(replaced);  // the task follows the token
    EXPECT_FALSE(replaced.isActive());
    replaced.reset();  // a moved-from token cancels nothing
    queue.runFor(1.0);
    EXPECT_EQ(runs, 1001);
}

TEST_F(TimerTest, RepeatingTimerStopsWhenItsOwnerGoesInsideItsTask) {
    struct Owner {
        Timer tick;
    };
    auto owner = std::make_unique<Owner>();
    owner->tick = queue.every(1.0, [this, &owner] {
        if (++runs == 2) owner.reset();  // the task destroys its own token
    });
    queue.runFor(5.0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(TimerTest, OutlivesAResetOfTheQueueWithoutCancellingNewerWork) {
    std::optional<Timer> old = queue.after(1.0, [this] { runs += 100; });
    queue.resetForTesting();
    queue.useVirtualClock(1000.0);
    EXPECT_FALSE(old->isActive());
    Timer fresh = queue.after(1.0, [this] { ++runs; });
    old.reset();  // its id is gone; the newer task stays
    queue.runFor(1.0);
    EXPECT_EQ(runs, 1);
}

TEST(TimerQueueTest, OutlivesItsQueueAndCancelsFromAnotherThread) {
    std::optional<Timer> orphan;
    {
        MainQueue local;
        orphan = local.after(1.0, [] {});
        Timer crossing = local.after(1.0, [] {});
        std::thread([&crossing] { crossing.reset(); }).join();
        EXPECT_EQ(local.pendingCount(), 1u);
    }
    EXPECT_FALSE(orphan->isActive());
    orphan.reset();  // the queue is gone: nothing to cancel
}

// A deadline moves only earlier while its timer waits; once it has run, any deadline arms it.
TEST_F(TimerTest, ADeadlineRunsAtTheEarliestArmedAndArmsAgainOnceItHasRun) {
    Deadline deadline;
    double ranAt = 0.0;
    const auto record = [this, &ranAt] {
        ++runs;
        ranAt = queue.now();
    };
    deadline.armAt(1005.0, record);
    deadline.armAt(1009.0, [this] { runs += 100; });  // later: the waiting timer stays
    deadline.armAt(1002.0, record);                   // earlier: it replaces the waiting one
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.runFor(10.0);
    EXPECT_EQ(runs, 1);
    EXPECT_DOUBLE_EQ(ranAt, 1002.0);

    deadline.armAt(1020.0, record);  // has run: a later deadline arms it again
    EXPECT_TRUE(deadline.isActive());
    deadline.reset();
    queue.runFor(20.0);
    EXPECT_EQ(runs, 1);
}

// A handler slot's token removes only its own handler, also from inside a call of it, and
// outlives the slot.
TEST(HandlerSlotTest, TokenRemovesOnlyItsOwnHandlerAndOutlivesTheSlot) {
    std::vector<int> calls;
    auto slot = std::make_unique<HandlerSlot<void(int)>>();
    HandlerSlot<void(int)>::Token first = slot->set([&](int v) { calls.push_back(v); });
    (*slot)(1);
    HandlerSlot<void(int)>::Token second = slot->set([&](int v) { calls.push_back(10 * v); });
    first.reset();  // replaced already: removes nothing
    EXPECT_TRUE(second.isActive());
    (*slot)(2);

    // The handler drops its own token while it runs: the call finishes, the next finds none.
    second = slot->set([&](int v) {
        second.reset();
        calls.push_back(100 * v);
    });
    (*slot)(3);
    (*slot)(4);
    EXPECT_FALSE(static_cast<bool>(*slot));
    EXPECT_EQ(calls, (std::vector<int>{1, 20, 300}));

    HandlerSlot<void(int)>::Token last = slot->set([&](int v) { calls.push_back(v); });
    slot.reset();
    EXPECT_FALSE(last.isActive());
    last.reset();  // the slot is gone: nothing to remove, no crash
}

}  // namespace
}  // namespace trevano::host
