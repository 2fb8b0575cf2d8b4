// What an application can ask about the sled at any moment, and what a delegate that comes late
// hears, end to end against the virtual sled.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

class StateApp : public testing::RecordingDelegate {
public:
    std::vector<BatteryState> states;
    void batteryStateChanged(const BatteryState& state) override {
        states.push_back(state);
        events.emplace_back("battery");
    }
};

class SledStateTest : public testing::HostTest {
protected:
    // A sled attached before the facade is made, as an application that starts with the sled on
    // finds it.
    void attach(sim::SledConfig config = {}) {
        sled = std::make_unique<sim::VirtualSled>(config);
        sled->decoder().emplaceComponent<sim::ScanEngine>();
        reader = &sled->msr().emplaceComponent<sim::CardReader>();
        sled->pm().emplaceComponent<sim::PMController>();
        sled->plug();
        device = Trevano::sharedTrevanoDevice();
    }
    std::shared_ptr<StateApp> listen() {
        auto app = std::make_shared<StateApp>();
        device->addTrevanoDelegate(app);
        return app;
    }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::CardReader* reader = nullptr;
    Trevano* device = nullptr;
};

// However long after the facade the application's delegate comes, it hears of the attached sled
// exactly once.
class LateDelegateGap : public SledStateTest, public ::testing::WithParamInterface<double> {};

TEST_P(LateDelegateGap, HearsTrevanoConnectedOnce) {
    attach();
    queue().runFor(GetParam());
    auto app = listen();
    queue().runFor(5.0);
    EXPECT_EQ(app->count("trevanoConnected"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Gaps, LateDelegateGap, ::testing::Values(0.0, 0.5, 0.99, 1.0, 1.5, 30.0));

TEST_F(SledStateTest, LateDelegateCatchesUpAloneAndStateIsReadable) {
    attach();
    auto early = listen();
    EXPECT_EQ(device->attachedSled(),
              (SledIdentity{device->getTrevanoName(), device->getTrevanoModelNumber(),
                            device->getTrevanoSerialNumber(), device->getTrevanoFirmwareRevision(),
                            device->getTrevanoHardwareRevision(),
                            device->getTrevanoManufacturer()}));
    queue().runFor(60.0);
    ASSERT_FALSE(early->states.empty());
    const BatteryState settled = device->batteryState();
    EXPECT_EQ(settled, early->states.back());
    ASSERT_TRUE(settled.percent && settled.voltage);
    // The battery adapter opened the PM channel; nothing else is open.
    EXPECT_EQ(device->channelState(pmProtocolString()), ChannelState::Ready);
    EXPECT_EQ(device->channelState(decoderProtocolString()), ChannelState::Closed);
    EXPECT_EQ(device->channelState("com.example.none"), ChannelState::Closed);

    // The late one hears the greeting and the battery state, in that order, for itself; a
    // second registration of it, and the early delegate, hear nothing again.
    early->events.clear();
    auto late = listen();
    device->addTrevanoDelegate(late);
    EXPECT_TRUE(late->events.empty());  // never inside the call
    queue().runFor(1.0);
    EXPECT_EQ(late->events, (std::vector<std::string>{"trevanoConnected", "battery"}));
    EXPECT_EQ(late->states, std::vector<BatteryState>{settled});
    EXPECT_TRUE(early->events.empty());

    // Removed before the queue ran its catch-up: nothing comes.
    auto gone = std::make_shared<StateApp>();
    device->addTrevanoDelegate(gone);
    device->removeTrevanoDelegate(gone);
    queue().runFor(1.0);
    EXPECT_TRUE(gone->events.empty());

    // Channel states through an open and a guarded stop.
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    EXPECT_EQ(device->channelState(decoderProtocolString()), ChannelState::Opening);
    ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
    queue().runFor(1.5);
    EXPECT_EQ(device->channelState(decoderProtocolString()), ChannelState::Ready);
    EXPECT_EQ(device->channelState(msrProtocolString()), ChannelState::Ready);
    ASSERT_TRUE(reader->swipe(sim::testCards()[0]));
    queue().runFor(0.2);
    device->stopMSRHardware();  // the reader's guard holds the close a moment
    EXPECT_EQ(device->channelState(msrProtocolString()), ChannelState::Closing);
    queue().runFor(1.5);
    EXPECT_EQ(device->channelState(msrProtocolString()), ChannelState::Closed);

    // Unplugged: nothing attached, every channel closed, nothing known of the battery; a delegate
    // that comes now hears nothing.
    sled->unplug();
    queue().runFor(0.5);
    EXPECT_EQ(device->attachedSled(), std::nullopt);
    for (const std::string* p : {&decoderProtocolString(), &msrProtocolString(),
                                 &pmProtocolString()}) {
        EXPECT_EQ(device->channelState(*p), ChannelState::Closed) << *p;
    }
    EXPECT_EQ(device->batteryState(), BatteryState{});
    auto afterUnplug = listen();
    queue().runFor(2.0);
    EXPECT_TRUE(afterUnplug->events.empty());
}

// A delegate that comes after the battery was read but before the greeting hears the state for
// itself and the greeting with the others: each once.
TEST_F(SledStateTest, DelegateBeforeTheGreetingHearsEachOnce) {
    attach();
    queue().runFor(0.5);
    ASSERT_NE(device->batteryState(), BatteryState{});
    auto app = listen();
    queue().runFor(30.0);
    EXPECT_EQ(app->count("trevanoConnected"), 1u);
    EXPECT_EQ(app->states, std::vector<BatteryState>{device->batteryState()});
}

}  // namespace
}  // namespace trevano
