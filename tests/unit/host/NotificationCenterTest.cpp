#include "trevano/host/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trevano::host {
namespace {

constexpr const char* kName = "TestNotification";

class NotificationCenterTest : public ::testing::Test {
protected:
    // Registers observer `tag` for kName, recording its tag on delivery.
    void observe(const int& tag, const Object* sender = nullptr) {
        center.addObserver(
            &tag, kName, [this, &tag](const Notification&) { calls.push_back(tag); }, sender);
    }

    NotificationCenter center;  // a private one: nothing outlives the test
    std::vector<int> calls;
    const int a = 1, b = 2, c = 3;
};

TEST(NotificationCenterSingletonTest, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST_F(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrderWithPayload) {
    observe(b);
    observe(a);
    observe(c);
    std::shared_ptr<Object> seenSender;
    int seenInfo = 0;
    center.addObserver(&seenInfo, kName, [&](const Notification& n) {
        seenSender = n.sender;
        seenInfo = std::any_cast<int>(n.userInfo);
    });
    center.addObserver(&a, "OtherNotification",
                       [this](const Notification&) { calls.push_back(99); });

    auto sender = std::make_shared<Object>();
    center.post(kName, sender, 42);

    EXPECT_EQ(calls, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(seenSender, sender);
    EXPECT_EQ(seenInfo, 42);
    EXPECT_EQ(center.observerCount(kName), 4u);
}

TEST_F(NotificationCenterTest, RemovingOneObserverLeavesTheOthers) {
    observe(a);
    observe(b);
    observe(c);
    center.addObserver(&b, "OtherNotification",
                       [this](const Notification&) { calls.push_back(20); });

    center.removeObserver(&b, kName);
    center.post(kName);
    center.post("OtherNotification");
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 20}));

    calls.clear();
    center.removeObserver(&a);
    center.removeObserver(&b);
    center.post(kName);
    center.post("OtherNotification");
    EXPECT_EQ(calls, (std::vector<int>{3}));
    EXPECT_EQ(center.observerCount(kName), 1u);
    EXPECT_EQ(center.observerCount("OtherNotification"), 0u);
}

TEST_F(NotificationCenterTest, RemovalAndAdditionDuringDeliveryAffectOnlyLaterObservers) {
    const int late = 4;
    center.addObserver(&a, kName, [&](const Notification&) {
        calls.push_back(a);
        center.removeObserver(&a);  // itself
        center.removeObserver(&b);  // an observer not yet called
        observe(late);              // added during delivery: not called this time
    });
    observe(b);
    observe(c);

    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));

    calls.clear();
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{3, 4}));
}

// A handler that posts: the inner delivery has observers of its own, and the outer one carries
// on with its remaining observers, post after post.
TEST_F(NotificationCenterTest, APostFromInsideAHandlerLeavesTheOuterDeliveryWhole) {
    std::vector<std::string> order;
    center.addObserver(this, "outer", [&](const Notification&) {
        order.push_back("A");
        center.post("inner");
    });
    center.addObserver(this, "outer", [&](const Notification&) { order.push_back("B"); });
    center.addObserver(this, "inner", [&](const Notification&) { order.push_back("C"); });
    center.addObserver(this, "inner", [&](const Notification&) { order.push_back("D"); });
    for (int i = 0; i < 3; ++i) center.post("outer");
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C", "D", "B", "A", "C", "D", "B", "A", "C",
                                               "D", "B"}));
}

TEST_F(NotificationCenterTest, SenderFilterComparesTheSendersAddress) {
    auto first = std::make_shared<Object>();
    auto second = std::make_shared<Object>();
    observe(a, first.get());
    observe(b, second.get());
    observe(c);

    center.post(kName, first);
    center.post(kName, second);
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 2, 3, 3}));
}

// ---- Observation tokens

// Records `tag` on every delivery of kName from `center`, for as long as the token lives.
Observation watch(NotificationCenter& center, std::vector<int>& calls, int tag) {
    return center.observe(kName, [&calls, tag](const Notification&) { calls.push_back(tag); });
}

TEST_F(NotificationCenterTest, ATokenRemovesExactlyItsRegistrationWhenItGoes) {
    observe(a);  // by identity, alongside
    auto first = watch(center, calls, 10);
    {
        auto second = watch(center, calls, 20);
        center.post(kName);
        EXPECT_EQ(calls, (std::vector<int>{1, 10, 20}));
        EXPECT_EQ(center.observerCount(kName), 3u);
    }
    calls.clear();
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{1, 10}));

    // Removal by identity never touches a token's registration, not even for a null observer.
    center.removeObserver(nullptr);
    center.removeObserver(&a);
    Observation moved = std::move(first);
    EXPECT_FALSE(first.isActive());
    first.reset();  // a moved-from token removes nothing
    EXPECT_TRUE(moved.isActive());
    calls.clear();
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{10}));

    moved.reset();
    moved.reset();
    EXPECT_FALSE(moved.isActive());
    EXPECT_EQ(center.observerCount(kName), 0u);
}

TEST_F(NotificationCenterTest, MoveAssigningATokenRemovesTheRegistrationItHeld) {
    auto token = watch(center, calls, 10);
    auto other = watch(center, calls, 20);
    token = std::move(other);
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{20}));
    EXPECT_EQ(center.observerCount(kName), 1u);

    token = Observation();
    EXPECT_EQ(center.observerCount(kName), 0u);
}

TEST_F(NotificationCenterTest, TokensOutliveAResetOrTheCenter) {
    auto token = watch(center, calls, 10);
    observe(a);
    center.resetForTesting();
    EXPECT_FALSE(token.isActive());
    EXPECT_EQ(center.observerCount(kName), 0u);

    auto later = watch(center, calls, 20);  // made after the reset: the old token leaves it alone
    token.reset();
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{20}));

    Observation survivor;
    {
        NotificationCenter shortLived;
        survivor = watch(shortLived, calls, 30);
        EXPECT_TRUE(survivor.isActive());
    }
    EXPECT_FALSE(survivor.isActive());
    survivor.reset();  // the center is gone: nothing to do, nothing to crash on
}

TEST_F(NotificationCenterTest, ATokenResetDuringDeliveryStopsLaterCalls) {
    Observation second;
    Observation self;
    self = center.observe(kName, [&](const Notification&) {
        calls.push_back(1);
        self.reset();    // itself, while its handler runs
        second.reset();  // one not yet called in this delivery
    });
    second = watch(center, calls, 2);
    auto third = watch(center, calls, 3);

    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    calls.clear();
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{3}));

    // A reset from a handler: the rest of that delivery is skipped too.
    auto resetter = center.observe(kName, [&](const Notification&) { center.resetForTesting(); });
    auto last = watch(center, calls, 4);
    calls.clear();
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{3}));
}

}  // namespace
}  // namespace trevano::host
