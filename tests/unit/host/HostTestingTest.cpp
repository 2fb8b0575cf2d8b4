#include "host/HostTesting.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "trevano/host/Host.h"

namespace trevano::host {
namespace {

const std::string kProtocol = "com.test.scan";

class RecordingLink : public AccessoryLink {
public:
    void sessionClosed(const std::string& protocol) override { log.push_back("close " + protocol); }
    void received(const std::string&, const std::uint8_t*, std::size_t) override {}
    std::vector<std::string> log;
};

// Everything the host layer holds, set away from its defaults, with the application still
// holding sessions, accessories and tokens when the reset comes.
TEST(HostResetTest, ResetHostReturnsEveryServiceToItsFreshStateAndHeldObjectsStaySafe) {
    resetHostForTesting();
    MainQueue& queue = MainQueue::main();
    queue.useVirtualClock();
    queue.runFor(50.0);

    auto& manager = AccessoryManager::shared();
    manager.registerForLocalNotifications();
    Session::setOutputWindow(2);
    auto link = std::make_shared<RecordingLink>();
    auto accessory = manager.attach(
        AccessoryInfo{"sled", "Trevano", "SL-1", "0001", "1.0", "A", {kProtocol}}, link);
    const unsigned firstID = accessory->connectionID();
    auto session = Session::open(accessory, kProtocol);
    ASSERT_TRUE(session);
    int sessionEvents = 0;
    session->setEventHandler([&](SessionEvent) { ++sessionEvents; });

    int delivered = 0;
    auto& center = NotificationCenter::defaultCenter();
    Observation token = center.observe(AccessoryDidDisconnectNotification,
                                       [&](const Notification&) { ++delivered; });
    int tag = 0;
    center.addObserver(&tag, ApplicationDidEnterBackgroundNotification,
                       [&](const Notification&) { ++delivered; });

    Device::setMachineIdentifier("phone12,1");
    Device::setBatteryLevel(0.5f);
    Device::setBatteryMonitoringEnabled(true);

    std::vector<std::string> customLines;
    Log::setSink([&](const std::string& line) { customLines.push_back(line); });
    std::optional<LogCapture> capture(std::in_place);  // made before the reset, goes after it

    bool taskRan = false;
    queue.postAfter(1.0, [&] { taskRan = true; });
    queue.scheduleRepeating(1.0, [&] { taskRan = true; });
    queue.stop();

    std::thread([] { resetHostForTesting(); }).join();

    // Accessories: nothing attached, the session ended and its link told, no registration.
    EXPECT_TRUE(manager.connectedAccessories().empty());
    EXPECT_FALSE(manager.isRegisteredForLocalNotifications());
    EXPECT_FALSE(session->isOpen());
    EXPECT_FALSE(accessory->isConnected());
    EXPECT_EQ(link->log, (std::vector<std::string>{"close " + kProtocol}));
    // Notifications: no observers of either kind.
    EXPECT_FALSE(token.isActive());
    EXPECT_EQ(center.observerCount(AccessoryDidDisconnectNotification), 0u);
    EXPECT_EQ(center.observerCount(ApplicationDidEnterBackgroundNotification), 0u);
    // Device: defaults.
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(Device::machineIdentifier(), names.machine);
    EXPECT_EQ(Device::batteryLevel(), -1.0f);
    EXPECT_EQ(Device::batteryState(), Device::BatteryStateUnknown);
    EXPECT_FALSE(Device::isBatteryMonitoringEnabled());
    // Queue: empty, real clock, driven from here; the resetting thread was the queue thread.
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_FALSE(queue.isVirtualClock());
    EXPECT_FALSE(queue.isQueueThread());

    // The held capture goes without putting back the custom sink from before the reset.
    capture.reset();
    ::testing::internal::CaptureStderr();
    Log::warning("after the reset");  // the default sink writes warnings
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("after the reset"), std::string::npos);
    EXPECT_TRUE(customLines.empty());

    // The next test starts from scratch; what the old one still holds is harmless.
    queue.useVirtualClock();
    EXPECT_DOUBLE_EQ(queue.now(), 1000.0);
    auto fresh = manager.attach(
        AccessoryInfo{"sled", "Trevano", "SL-1", "0001", "1.0", "A", {kProtocol}}, link);
    EXPECT_GT(fresh->connectionID(), firstID);
    auto newSession = Session::open(fresh, kProtocol);
    ASSERT_TRUE(newSession);
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(newSession->write(bytes, sizeof bytes), 4u);  // the output window is back
    EXPECT_EQ(session->write(bytes, sizeof bytes), 0u);
    EXPECT_FALSE(accessory->deliver(kProtocol, bytes, sizeof bytes));
    session->close();
    session.reset();
    accessory.reset();
    token.reset();
    token = Observation();
    Application::enterBackground();
    queue.run();  // the old stop() is gone: runs the new session's events, then returns
    EXPECT_EQ(sessionEvents, 0);
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(taskRan);

    resetHostForTesting();
}

}  // namespace
}  // namespace trevano::host
