// Reopening the channels after an unplug and a plug, end to end against the virtual sled.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Application.h"
#include "trevano/host/Log.h"
#include "trevano_testing/ResetForTesting.h"

namespace trevano {
namespace {

// Records each report whole, and its place among the other events as "reconnected".
class ReconnectApp : public testing::RecordingDelegate {
public:
    std::vector<ReconnectResult> results;
    std::function<void()> onReconnected;

    void sledReconnected(const ReconnectResult& result) override {
        results.push_back(result);
        events.emplace_back("reconnected");
        if (onReconnected) onReconnected();
    }
    void msrStringDataReceived(const std::string& data, bool) override {
        events.push_back("swipe:" + data.substr(0, 6));
    }
    // The position of the first `event`, or the number of events when there is none.
    std::size_t position(const std::string& event) const {
        std::size_t i = 0;
        while (i < events.size() && events[i] != event) ++i;
        return i;
    }
};

ChannelNotBack notBack(const std::string& protocol, ChannelNotBackReason reason,
                       ProtocolConnectionStatus status) {
    return ChannelNotBack{protocol, reason, status};
}

class ReconnectTest : public testing::HostTest {
protected:
    // A sled plugged and greeted, with the decoder and the card reader open and ready; the
    // battery adapter has opened the PM channel.
    void start(sim::SledConfig config = {}) {
        sled = std::make_unique<sim::VirtualSled>(config);
        engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
        reader = &sled->msr().emplaceComponent<sim::CardReader>();
        sled->pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(2.0);
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(2.0);
        ASSERT_NE(device->getPMController(), nullptr);
    }
    // Unplugged after the plug window, plugged again and greeted.
    void replug() {
        sled->unplug();
        queue().runFor(1.0);
        sled->plug();
        queue().runFor(1.5);
    }
    // A fresh SDK and sled for the next case of a test.
    void fresh() {
        sled.reset();
        testing::resetForTesting();
        testing::useTestHost();
        app = std::make_shared<ReconnectApp>();
    }
    bool barcodeFlows() {
        app->events.clear();
        if (!engine->scan("4006381333931")) return false;
        queue().runFor(0.5);
        return app->count("barcode:4006381333931") == 1;
    }
    bool swipeFlows() {
        app->events.clear();
        if (!reader->swipe(sim::testCards()[0])) return false;
        queue().runFor(0.5);
        return app->starting("swipe:").size() == 1;
    }

    const std::string& decoder = decoderProtocolString();
    const std::string& msr = msrProtocolString();
    const std::string& pm = pmProtocolString();
    std::unique_ptr<sim::VirtualSled> sled;
    sim::ScanEngine* engine = nullptr;
    sim::CardReader* reader = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<ReconnectApp> app = std::make_shared<ReconnectApp>();
};

TEST_F(ReconnectTest, OneCallBringsBackWhatTheUnplugClosedAndSaysSoOnce) {
    start();
    replug();
    EXPECT_EQ(device->getDecoderController(), nullptr);
    EXPECT_EQ(device->getMSRController(), nullptr);
    app->events.clear();

    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    EXPECT_TRUE(app->results.empty());  // never inside the call
    queue().runFor(ReconnectResult::kReadyDeadline + 10.0);
    ASSERT_EQ(app->results.size(), 1u);
    const ReconnectResult& result = app->results[0];
    EXPECT_EQ(result.back, (std::vector<std::string>{decoder, msr, pm}));
    EXPECT_TRUE(result.allBack());
    EXPECT_TRUE(result.sledAttached);
    // Reported once the channels were ready, after their own callbacks.
    EXPECT_LT(app->position("decoderReady"), app->position("reconnected"));
    EXPECT_LT(app->position("msrReady"), app->position("reconnected"));
    EXPECT_TRUE(device->isDecoderRunning());
    EXPECT_TRUE(device->isMSRRunning());
    EXPECT_TRUE(barcodeFlows());
    EXPECT_TRUE(swipeFlows());
}

// With the setting on, the replug alone brings back what the unplug closed, after the greeting,
// and says so once; a channel the application stopped itself stays closed. Off (the default),
// nothing is reopened.
TEST_F(ReconnectTest, TheSettingReopensAfterAReplugOnItsOwn) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        fresh();
        EXPECT_FALSE(Trevano::sharedTrevanoDevice()->reopensChannelsAfterReplug());
        Trevano::sharedTrevanoDevice()->setReopenChannelsAfterReplug(on);
        start();
        EXPECT_EQ(device->reopensChannelsAfterReplug(), on);
        device->stopMSRHardware();
        queue().runFor(2.0);
        app->events.clear();
        replug();
        queue().runFor(ReconnectResult::kReadyDeadline + 1.0);
        EXPECT_EQ(device->channelState(msr), ChannelState::Closed);
        if (!on) {
            EXPECT_TRUE(app->results.empty());
            EXPECT_EQ(device->channelState(decoder), ChannelState::Closed);
            continue;
        }
        ASSERT_EQ(app->results.size(), 1u);
        EXPECT_EQ(app->results[0].back, (std::vector<std::string>{decoder, pm}));
        EXPECT_TRUE(app->results[0].notBack.empty());
        EXPECT_LT(app->position("trevanoConnected"), app->position("reconnected"));
        EXPECT_EQ(device->channelState(decoder), ChannelState::Ready);
        EXPECT_TRUE(barcodeFlows());
        // A second replug: the same again.
        replug();
        queue().runFor(ReconnectResult::kReadyDeadline + 1.0);
        EXPECT_EQ(app->results.size(), 2u);
        EXPECT_TRUE(barcodeFlows());
    }
}

// A channel closed another way before it was ready (the application went to the background) is
// not back, as Closed,, and the report still comes once.
TEST_F(ReconnectTest, AChannelClosedBeforeItIsReadyIsListedAsClosed) {
    start();
    replug();
    app->events.clear();
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    host::Application::enterBackground();
    queue().runFor(ReconnectResult::kReadyDeadline + 10.0);
    ASSERT_EQ(app->results.size(), 1u);
    const ReconnectResult& result = app->results[0];
    // The background closes the card reader's channel only.
    ASSERT_EQ(result.notBack.size(), 1u);
    EXPECT_EQ(result.notBack[0].protocol, msr);
    EXPECT_EQ(result.notBack[0].reason, ChannelNotBackReasonClosed);
    EXPECT_EQ(result.back, (std::vector<std::string>{decoder, pm}));
    EXPECT_FALSE(result.allBack());
    EXPECT_TRUE(result.sledAttached);
}

// What did not come back is listed with the connect's status: the guards of the application's
// own start apply.
TEST_F(ReconnectTest, ChannelsThatCannotBeReopenedAreListedWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(sim::SledConfig&)> changeOnReplug;
        bool plugAgain;
        std::vector<std::string> back;
        std::vector<ChannelNotBack> notBack;
        bool attached;
    };
    const std::string& d = decoderProtocolString();
    const std::string& m = msrProtocolString();
    const std::string& p = pmProtocolString();
    const Case cases[] = {
        {"the sled no longer offers the card reader",
         [](sim::SledConfig& c) { c.offersMSR = false; },
         true,
         {d, p},
         {notBack(m, ChannelNotBackReasonRefused, ProtocolConnectionStatusUnableToConnect)},
         true},
        {"firmware too old",
         [](sim::SledConfig& c) { c.firmwareRevision = "1.5.9"; },
         true,
         {},
         {notBack(d, ChannelNotBackReasonRefused,
                  ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware),
          notBack(m, ChannelNotBackReasonRefused,
                  ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware),
          notBack(p, ChannelNotBackReasonRefused,
                  ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware)},
         true},
        {"no sled attached",
         [](sim::SledConfig&) {},
         false,
         {},
         {notBack(d, ChannelNotBackReasonNoSled, ProtocolConnectionUnableToConnectNOAccessary),
          notBack(m, ChannelNotBackReasonNoSled, ProtocolConnectionUnableToConnectNOAccessary),
          notBack(p, ChannelNotBackReasonNoSled, ProtocolConnectionUnableToConnectNOAccessary)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        start();
        sled->unplug();
        queue().runFor(1.0);
        c.changeOnReplug(sled->config());
        if (c.plugAgain) {
            sled->plug();
            queue().runFor(1.5);
        }
        host::LogCapture log;
        ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
        queue().runFor(2.0);
        ASSERT_EQ(app->results.size(), 1u);
        EXPECT_EQ(app->results[0].back, c.back);
        EXPECT_EQ(app->results[0].notBack, c.notBack);
        EXPECT_EQ(app->results[0].sledAttached, c.attached);
        queue().runFor(ReconnectResult::kReadyDeadline + 1.0);
        EXPECT_EQ(app->results.size(), 1u);
    }
}

// Unplugged while the reopen waits for the channels: what was ready before is back, the rest is
// not, and the one report still comes, also when the unplug is inside the plug window and so is
// not reported itself.
TEST_F(ReconnectTest, UnplugDuringTheReopenListsTheRestAsNotBack) {
    struct Case {
        const char* name;
        double reopenAfterPlug;
        double unplugAfterReopen;
        std::vector<std::string> back;
        std::vector<std::string> unplugged;
        std::size_t disconnectedReports;
    };
    const std::string& d = decoderProtocolString();
    const std::string& m = msrProtocolString();
    const std::string& p = pmProtocolString();
    // The decoder is ready 0.75 s after its connect, the card reader 1 s, the PM channel at once.
    const Case cases[] = {
        {"after the decoder was ready", 1.5, 0.9, {d, p}, {m}, 1},
        {"inside the plug window", 0.0, 0.5, {p}, {d, m}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        start();
        sled->unplug();
        queue().runFor(1.0);
        sled->plug();
        queue().runFor(c.reopenAfterPlug);
        app->events.clear();
        ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
        sled->unplugAfter(c.unplugAfterReopen);
        queue().runFor(ReconnectResult::kReadyDeadline + 5.0);

        ASSERT_EQ(app->results.size(), 1u);
        const ReconnectResult& result = app->results[0];
        EXPECT_EQ(result.back, c.back);
        std::vector<ChannelNotBack> expected;
        for (const std::string& protocol : c.unplugged) {
            expected.push_back(notBack(protocol, ChannelNotBackReasonUnplugged,
                                       ProtocolConnectionStatusConnected));
        }
        EXPECT_EQ(result.notBack, expected);
        EXPECT_FALSE(result.sledAttached);
        EXPECT_EQ(app->count("trevanoDisconnected"), c.disconnectedReports);
        EXPECT_LT(app->position("closed:msr:0"), app->position("reconnected"));
        if (c.disconnectedReports > 0) {
            EXPECT_LT(app->position("trevanoDisconnected"), app->position("reconnected"));
        }
    }
}

// Each call is answered by exactly one report: a call while one runs joins it, a call after it
// (also from inside the report) starts a new one.
TEST_F(ReconnectTest, EveryCallIsAnsweredByExactlyOneReport) {
    start();
    replug();
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runFor(0.5);
    EXPECT_EQ(device->reopenChannels(), ReopenChannelsJoined);
    EXPECT_EQ(device->reopenChannels(), ReopenChannelsJoined);
    queue().runFor(2.0);
    ASSERT_EQ(app->results.size(), 1u);
    EXPECT_TRUE(app->results[0].allBack());

    // Nothing lost since: nothing to reopen, an empty report at once.
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runOnce();
    ASSERT_EQ(app->results.size(), 2u);
    EXPECT_TRUE(app->results[1].back.empty());
    EXPECT_TRUE(app->results[1].notBack.empty());

    // A second loss, and a call from inside the report: a reopen of its own.
    replug();
    std::vector<ReopenChannelsStatus> fromInside;
    app->onReconnected = [&] {
        if (fromInside.empty()) fromInside.push_back(device->reopenChannels());
    };
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runFor(ReconnectResult::kReadyDeadline + 10.0);
    EXPECT_EQ(fromInside, std::vector<ReopenChannelsStatus>{ReopenChannelsStarted});
    ASSERT_EQ(app->results.size(), 4u);
    EXPECT_EQ(app->results[2].back, (std::vector<std::string>{decoder, msr, pm}));
    EXPECT_TRUE(app->results[3].back.empty());  // reopened already by the one before
    EXPECT_TRUE(app->results[3].notBack.empty());
}

// A channel the application stopped is not reopened, also when it stopped it after the loss; one
// that the background closed is.
TEST_F(ReconnectTest, OnlyChannelsTheApplicationDidNotCloseItselfAreReopened) {
    start();
    device->stopDecoderHardware();
    host::Application::enterBackground();  // closes the card reader and the PM channel
    queue().runFor(0.1);
    host::Application::enterForeground();  // reopens the PM channel, not the card reader
    queue().runFor(1.0);
    ASSERT_EQ(device->getDecoderController(), nullptr);
    ASSERT_EQ(device->getMSRController(), nullptr);

    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runFor(2.0);
    ASSERT_EQ(app->results.size(), 1u);
    EXPECT_EQ(app->results[0].back, (std::vector<std::string>{msr, pm}));
    EXPECT_TRUE(app->results[0].notBack.empty());
    EXPECT_EQ(device->getDecoderController(), nullptr);
    EXPECT_TRUE(swipeFlows());

    // Stopped while it was lost: the application no longer wants it either.
    replug();
    device->stopMSRHardware();
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runFor(2.0);
    ASSERT_EQ(app->results.size(), 2u);
    EXPECT_EQ(app->results[1].back, std::vector<std::string>{pm});
    EXPECT_TRUE(app->results[1].notBack.empty());
    EXPECT_FALSE(device->isDecoderRunning());
    EXPECT_FALSE(device->isMSRRunning());
}

// A card-reader stop that waits for the end of its guard is overtaken by the unplug: the
// application still stopped it.
TEST_F(ReconnectTest, AStopOvertakenByTheUnplugIsStillAStop) {
    start();
    ASSERT_TRUE(reader->swipe(sim::testCards()[0]));
    queue().runFor(0.1);
    device->stopMSRHardware();  // waits for the guard
    ASSERT_NE(device->getMSRController(), nullptr);
    replug();
    ASSERT_EQ(app->count("closed:msr:0"), 1u);
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runFor(2.0);
    ASSERT_EQ(app->results.size(), 1u);
    EXPECT_EQ(app->results[0].back, (std::vector<std::string>{decoder, pm}));
    EXPECT_TRUE(app->results[0].notBack.empty());
    EXPECT_EQ(device->getMSRController(), nullptr);
}

// A channel not back stays remembered: the next reopen tries it again.
TEST_F(ReconnectTest, AChannelNotBackIsTriedAgainByTheNextReopen) {
    start();
    sled->unplug();
    queue().runFor(1.0);
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runOnce();
    ASSERT_EQ(app->results.size(), 1u);
    EXPECT_EQ(app->results[0].notBack.size(), 3u);

    sled->plug();
    queue().runFor(1.5);
    ASSERT_EQ(device->reopenChannels(), ReopenChannelsStarted);
    queue().runFor(2.0);
    ASSERT_EQ(app->results.size(), 2u);
    EXPECT_EQ(app->results[1].back, (std::vector<std::string>{decoder, msr, pm}));
    EXPECT_TRUE(swipeFlows());
}

}  // namespace
}  // namespace trevano
