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

}  // namespace
}  // namespace trevano::host
