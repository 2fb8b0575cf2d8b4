#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "FakeSled.h"
#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "backend/Channels.h"
#include "battery/BatteryStatusAdapter.h"
#include "device/TrevanoUtility.h"
#include "processors/MSRDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/Trevano.h"
#include "trevano_testing/ResetForTesting.h"

namespace trevano {
namespace {

using testing::FakeSled;
using testing::HostTest;
using testing::RecordingDelegate;
using testing::sledInfo;

class ConnectionTest : public HostTest {
protected:
    // The cast gives null if the device holds another kind of backend. The fatal assertion in
    // SetUp then makes gtest skip the test body, so no test dereferences a null `real`.
    void SetUp() override {
        HostTest::SetUp();
        device = Trevano::sharedTrevanoDevice();
        real = dynamic_cast<TrevanoReal*>(device->TrevanoM());
        ASSERT_NE(real, nullptr);
    }
    // Lets the backend's start-up tasks run and registers an application delegate.
    std::shared_ptr<RecordingDelegate> listen() {
        // The caller has to keep the returned pointer: registering does not keep the delegate
        // alive, as the test that resets `leaves` and sees its weak pointer expire shows.
        auto d = std::make_shared<RecordingDelegate>();
        device->addTrevanoDelegate(d);
        return d;
    }

    Trevano* device = nullptr;
    // Not owned here. It points at the backend held by `device`, so it must not be used once
    // setTrevanoM() has replaced that backend.
    TrevanoReal* real = nullptr;
};

// The missing accessory is noticed before the protocol name is judged: even "other" gives the
// no-accessory result here, whereas an unknown name with a sled attached gives
// ProtocolConnectionStatusUnableToConnect.
TEST_F(ConnectionTest, WithoutASledEverythingIsNotAvailable) {
    for (const std::string& p :
         {decoderProtocolString(), msrProtocolString(), pmProtocolString(), std::string("other")}) {
        EXPECT_EQ(device->connectProtocol(p), ProtocolConnectionUnableToConnectNOAccessary) << p;
        EXPECT_FALSE(device->isSledProtocolReady(p));
    }
    for (const std::string& field :
         {device->getTrevanoName(), device->getTrevanoModelNumber(),
          device->getTrevanoSerialNumber(), device->getTrevanoFirmwareRevision(),
          device->getTrevanoHardwareRevision(), device->getTrevanoManufacturer()}) {
        EXPECT_EQ(field, "Not Available");
    }
    EXPECT_EQ(TrevanoUtility::getDeviceType(), UNKNOW);
}

// Two accessories are attached, and the one attached first offers just the decoder protocol. The
// identity must come from the second, so taking the first accessory in the list would return
// "Other" and "9.9.9" and fail.
TEST_F(ConnectionTest, IdentityComesFromTheAccessoryThatOffersPM) {
    host::AccessoryInfo other = sledInfo("9.9.9", "Other");
    other.protocolStrings = {decoderProtocolString()};
    FakeSled first(other);
    FakeSled sled;
    EXPECT_EQ(device->getTrevanoName(), "Trevano Sled");
    EXPECT_EQ(device->getTrevanoModelNumber(), "SL100");
    EXPECT_EQ(device->getTrevanoSerialNumber(), "TRV0001234");
    EXPECT_EQ(device->getTrevanoFirmwareRevision(), "1.6.2");
    EXPECT_EQ(device->getTrevanoHardwareRevision(), "2.0");
    EXPECT_EQ(device->getTrevanoManufacturer(), "Trevano Devices");
    EXPECT_EQ(device->getSDKfullVersion(), "3.03.1399 201602171247");
    EXPECT_TRUE(device->isSledProtocolReady(decoderProtocolString()));
    // One extra character is enough to make the protocol unknown, so a prefix match would not do.
    EXPECT_FALSE(device->isSledProtocolReady(decoderProtocolString() + "x"));
}

// The lowest accepted firmware is 1.6.0. A missing component counts as zero, so "1.6" passes, and
// components are compared from the left, so "0.9" fails on 0 < 1 although 9 is greater than 6.
TEST_F(ConnectionTest, FirmwareGate) {
    struct Case {
        const char* firmware;
        ProtocolConnectionStatus status;
    };
    for (const Case& c :
         {Case{"1.5.9", ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware},
          Case{"1.6.0", ProtocolConnectionStatusConnected},
          Case{"1.6", ProtocolConnectionStatusConnected},
          Case{"0.9", ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware}}) {
        // Each round starts from an empty accessory manager, so the firmware being judged is the
        // one of this round's sled.
        host::AccessoryManager::shared().reset();
        FakeSled sled(sledInfo(c.firmware));
        host::LogCapture log;
        EXPECT_EQ(device->connectProtocol(pmProtocolString()), c.status) << c.firmware;
        const bool refused = c.status != ProtocolConnectionStatusConnected;
        // The comparison works both ways: the message must be logged when the sled is refused and
        // must be absent when it connects.
        EXPECT_EQ(log.contains(std::string("The firmware (") + c.firmware +
                               ") on the Trevano sled is too old to work with this SDK. Please "
                               "upgrade to at least version 1.6.0"),
                  refused);
        // The device outlives the round. A PM channel left open would make the next connect answer
        // AlreadyConnected instead of testing the firmware.
        device->disconnectProtocol(pmProtocolString());
    }
}

// The second connect must reuse the channel. The flag is cleared by hand in between, so finding it
// true afterwards proves that the AlreadyConnected path sets it again, and the last check proves
// that the object is still the same one.
TEST_F(ConnectionTest, ConnectingTwiceGivesAlreadyConnectedAndMarksTheChannelConnected) {
    FakeSled sled;
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    auto channel = device->getDecoderController();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->protocolString(), decoderProtocolString());
    EXPECT_DOUBLE_EQ(channel->startUpDelay(), 0.75);
    EXPECT_DOUBLE_EQ(channel->writeDelay(), 0.25);
    channel->setIsConnected(false);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusAlreadyConnected);
    EXPECT_TRUE(channel->isConnected());
    EXPECT_EQ(device->getDecoderController(), channel);
}

// Two different failures share one result: the decoder protocol is known but not offered by this
// sled, while "com.example.other" is offered but is not one the device opens.
TEST_F(ConnectionTest, ProtocolThatNoAccessoryOffersCannotConnect) {
    host::AccessoryInfo info = sledInfo();
    info.protocolStrings = {pmProtocolString(), "com.example.other"};
    FakeSled sled(info);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusUnableToConnect);
    EXPECT_EQ(device->connectProtocol("com.example.other"),
              ProtocolConnectionStatusUnableToConnect);
    EXPECT_EQ(device->getDecoderController(), nullptr);
}

// The foreign session occupies the protocol for the whole test. The device still answers
// Connected, so a caller cannot take that result as proof that getDecoderController() is non-null.
TEST_F(ConnectionTest, SessionAlreadyOpenElsewhereConnectsWithoutKeepingAChannel) {
    FakeSled sled;
    auto foreign = host::Session::open(sled.accessory, decoderProtocolString());
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    EXPECT_EQ(device->getDecoderController(), nullptr);
}

TEST_F(ConnectionTest, DisconnectDropsTheChannelAndClosesItsSession) {
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(pmProtocolString()), ProtocolConnectionStatusConnected);
    // This copy keeps the channel object alive after the device drops it, which lets the test
    // check that the channel was also marked as not connected.
    auto channel = device->getPMController();
    device->disconnectProtocol(pmProtocolString());
    EXPECT_EQ(device->getPMController(), nullptr);
    EXPECT_FALSE(channel->isConnected());
    // Comparing the whole list shows that the session was closed exactly once.
    EXPECT_EQ(sled.link->closed, std::vector<std::string>{pmProtocolString()});
    device->disconnectProtocol(pmProtocolString());  // not connected: nothing happens
    device->disconnectProtocol("com.example.unknown");
}

using Events = std::vector<std::string>;

// The close guard keeps a swipe whole without holding the thread: the channel stops taking
// requests at once and closes (and says so) one second after the last MSR activity.
TEST_F(ConnectionTest, MSRCloseWaitsForTheGuardWithoutHoldingTheThread) {
    // With the connect at 0 s, the disconnect comes at 0.5 s, the channel is still there at 0.99 s
    // and it is gone at 1.01 s. The guard counts from the last activity, here the connect, and not
    // from the disconnect call, which would put the close at 1.5 s.
    auto d = listen();
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(0.5);
    const double before = queue().now();
    device->disconnectProtocol(msrProtocolString());
    // An unchanged clock shows that the call did not wait for the guard inside itself.
    EXPECT_DOUBLE_EQ(queue().now(), before);
    EXPECT_FALSE(device->isMSRRunning());
    EXPECT_TRUE(real->pendingMSRShutdown_());
    queue().runFor(0.49);
    // The channel object stays reachable while the close is pending, although isMSRRunning() is
    // already false. The two answers differ on purpose during this time.
    EXPECT_NE(device->getMSRController(), nullptr);
    EXPECT_TRUE(d->starting("closed:").empty());
    queue().runFor(0.02);  // one second after the connect
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_FALSE(real->pendingMSRShutdown_());
    EXPECT_EQ(d->starting("closed:"), Events{"closed:msr:3"});
    EXPECT_EQ(sled.link->closed, std::vector<std::string>{msrProtocolString()});

    // Long after the last activity the close is immediate.
    ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
    // 1.5 s is more than the one-second guard, so the close below has nothing left to wait for and
    // the getter is null without another queue run.
    queue().runFor(1.5);
    device->disconnectProtocol(msrProtocolString());
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_EQ(d->starting("closed:").size(), 2u);
}

// The close asked for at 0.5 s is due at 1 s, and the connect at 0.7 s must call it off. Running
// on to 3.7 s would expose a delayed task that still closed the channel the application believes
// it has kept.
TEST_F(ConnectionTest, ConnectDuringAPendingMSRCloseKeepsTheOpenChannel) {
    auto d = listen();
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
    auto channel = device->getMSRController();
    queue().runFor(0.5);
    device->disconnectProtocol(msrProtocolString());
    queue().runFor(0.2);
    EXPECT_EQ(device->connectProtocol(msrProtocolString()),
              ProtocolConnectionStatusAlreadyConnected);
    EXPECT_TRUE(device->isMSRRunning());
    EXPECT_FALSE(real->pendingMSRShutdown_());
    queue().runFor(3.0);
    EXPECT_EQ(device->getMSRController(), channel);
    EXPECT_TRUE(sled.link->closed.empty());
    EXPECT_TRUE(d->starting("closed:").empty());
}

TEST_F(ConnectionTest, SecondMSRCloseDuringACloseReturnsAtOnce) {
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
    // The flag is set by hand, with no close task behind it. If the disconnect ignored the flag,
    // it would start a close of its own.
    real->setPendingMSRShutdown_(true);  // as while another close sleeps
    const double before = queue().now();
    device->disconnectProtocol(msrProtocolString());
    EXPECT_DOUBLE_EQ(queue().now(), before);
    EXPECT_NE(device->getMSRController(), nullptr);
    // Put back because the flag belongs to the shared device's backend and no task will clear it.
    real->setPendingMSRShutdown_(false);
}

// Going to the background treats the channels differently: MSR and PM close, and the decoder keeps
// the same channel object throughout. Coming back reopens PM alone, so an application that wants
// MSR again has to connect it itself.
TEST_F(ConnectionTest, BackgroundClosesMSRAndPMThenForegroundReopensPM) {
    FakeSled sled;
    for (const std::string& p :
         {decoderProtocolString(), msrProtocolString(), pmProtocolString()}) {
        ASSERT_EQ(device->connectProtocol(p), ProtocolConnectionStatusConnected);
    }
    auto decoder = device->getDecoderController();
    listen();  // the first registration makes the backend observe the application
    // Two seconds take the MSR channel past its one-second guard, so the background close is
    // immediate and can be checked without running the queue.
    queue().runFor(2.0);
    host::Application::enterBackground();
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_EQ(device->getPMController(), nullptr);
    EXPECT_EQ(device->getDecoderController(), decoder);
    host::Application::enterForeground();
    EXPECT_NE(device->getPMController(), nullptr);
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_EQ(device->getDecoderController(), decoder);
}

// The name decides about the greeting and nothing else. "XSL9" is greeted without the word
// Trevano, while a lower-case "sled" is not enough, and the battery adapter is set up in all four
// cases.
TEST_F(ConnectionTest, ConnectNotificationGreetsOnlySledsWithAMatchingName) {
    struct Case {
        const char* name;
        bool greeted;
    };
    for (const Case& c : {Case{"Trevano Sled", true}, Case{"XSL9", true}, Case{"sled", false},
                          Case{"Scanner", false}}) {
        // Registered before the sled is built, so the backend is already observing when the plug
        // happens.
        auto d = listen();
        FakeSled sled(sledInfo("1.6.2", c.name));
        queue().runFor(1.5);
        EXPECT_EQ(d->count("trevanoConnected"), c.greeted ? 1u : 0u) << c.name;
        // The adapter was initialised either way: it follows the sled from now on.
        auto adapter = real->batteryStatusAdapter_();
        ASSERT_NE(adapter, nullptr);
        // Looks for the adapter by address among the registered delegate nodes, which is what
        // shows that it registered itself.
        EXPECT_TRUE(
            std::any_of(real->delegateNodeArray_()->begin(), real->delegateNodeArray_()->end(),
                        [&](const DelegateNodePointer& n) { return n->holds(adapter.get()); }));
        device->removeTrevanoDelegate(d);
        sled.unplug();
        // Lets the unplug and the one-second window after a connect pass, so the next round's plug
        // is not ignored.
        queue().runFor(1.5);
    }
}

// The plugs come at 0 s and 0.5 s, so the second falls inside the one-second window opened by the
// first. The long run afterwards shows that it is dropped and not merely delayed.
TEST_F(ConnectionTest, SecondConnectWithinASecondIsIgnored) {
    auto d = listen();
    FakeSled first;
    queue().runFor(0.5);
    FakeSled second(sledInfo("1.6.2", "Trevano Two"));
    queue().runFor(3.0);
    EXPECT_EQ(d->count("trevanoConnected"), 1u);

    // An unplug inside the window after a connect is ignored too.
    FakeSled third;
    // At 3.5 s the third plug is outside the earlier window and opens a new one. The unplug
    // follows 0.1 s later, inside that window, so no disconnect is announced.
    queue().runFor(0.1);
    third.unplug();
    queue().runFor(0.1);
    EXPECT_EQ(d->count("trevanoDisconnected"), 0u);
}

class GreetingTimes : public TrevanoDelegate<GreetingTimes> {
public:
    std::vector<double> greetedAt;
    int unplugs = 0;
    void trevanoConnected() override { greetedAt.push_back(host::MainQueue::main().now()); }
    void trevanoDisconnected() override { ++unplugs; }
};

// Each plug that gets through is greeted one second after it, also while an earlier plug's
// greeting is still on its way (here the application has cut the plug window short, and the
// first delegate's greeting stands for the plug it missed); a reported unplug cancels them all.
TEST_F(ConnectionTest, EachPlugHasItsOwnGreeting) {
    struct Case {
        const char* what;
        bool firstDelegateGreets;  // else the first plug comes after the registration
        bool unplugBeforeTheGreetings;
        std::vector<double> greetedAt;
    };
    const Case cases[] = {
        {"two plugs", false, false, {1.0, 1.5}},
        {"first delegate, then a plug", true, false, {1.0, 1.5}},
        {"two plugs, then an unplug", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::resetForTesting();
        testing::useTestHost();
        device = Trevano::sharedTrevanoDevice();
        auto d = std::make_shared<GreetingTimes>();
        // Unknown models: the battery adapter registers no delegate of its own.
        const host::AccessoryInfo sled = sledInfo("1.6.2", "Trevano Sled", "XX9");
        std::optional<FakeSled> first;
        if (c.firstDelegateGreets) first.emplace(sled);
        queue().runFor(0.1);
        const double t0 = queue().now();
        device->addTrevanoDelegate(d);
        if (!c.firstDelegateGreets) first.emplace(sled);
        queue().runFor(0.05);                                // the plug is heard
        device->suppressConnectionEventsWithDuration(0.05);  // and its window ends early
        queue().runFor(0.45);
        FakeSled second(sledInfo("1.6.2", "Trevano Two", "XX9"));
        queue().runFor(0.05);
        device->suppressConnectionEventsWithDuration(0.05);
        if (c.unplugBeforeTheGreetings) {
            queue().runFor(0.25);
            first->unplug();
        }
        queue().runFor(2.0);
        ASSERT_EQ(d->greetedAt.size(), c.greetedAt.size());
        for (std::size_t i = 0; i < c.greetedAt.size(); ++i) {
            EXPECT_NEAR(d->greetedAt[i] - t0, c.greetedAt[i], 1e-9) << i;
        }
        EXPECT_EQ(d->unplugs, c.unplugBeforeTheGreetings ? 1 : 0);
    }
}

TEST_F(ConnectionTest, UnplugClosesTheChannelsThenSaysDisconnected) {
    auto d = listen();
    FakeSled sled;
    // Passes the one-second window after the plug, in which the unplug below would be ignored.
    queue().runFor(2.0);
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    sled.unplug();
    queue().runFor(0.1);
    EXPECT_EQ(d->count("trevanoDisconnected"), 1u);
    EXPECT_EQ(device->getDecoderController(), nullptr);
    EXPECT_EQ(device->getPMController(), nullptr);
}

// Before the first registration nothing is observed; a sled attached by then is announced once,
// on the schedule of a plug.
TEST_F(ConnectionTest, SledAttachedBeforeTheFirstRegistrationIsAnnouncedOnce) {
    // An unknown model: the adapter does not register itself, nobody else does either.
    FakeSled sled(sledInfo("1.6.2", "Trevano Sled", "XX9"));
    queue().runFor(2.0);
    EXPECT_EQ(host::NotificationCenter::defaultCenter().observerCount(
                  host::AccessoryDidConnectNotification),
              0u);
    auto d = std::make_shared<RecordingDelegate>();
    device->addTrevanoDelegate(d);
    EXPECT_EQ(host::NotificationCenter::defaultCenter().observerCount(
                  host::AccessoryDidConnectNotification),
              1u);
    queue().runFor(0.99);
    EXPECT_EQ(d->count("trevanoConnected"), 0u);
    queue().runFor(0.02);
    EXPECT_EQ(d->count("trevanoConnected"), 1u);
    // A delegate that comes after the announcement hears it for itself; the first not again.
    auto later = listen();
    queue().runFor(2.0);
    EXPECT_EQ(d->count("trevanoConnected"), 1u);
    EXPECT_EQ(later->count("trevanoConnected"), 1u);
}

// The registration schedules an announcement for 1 s, but the sled leaves at 0.5 s. Another sled
// arrives at 0.6 s and is greeted on its own schedule. If the first announcement were still
// pending, the delegate would hear trevanoConnected twice.
TEST_F(ConnectionTest, UnplugBeforeTheAnnouncementLeavesNothingToAnnounce) {
    FakeSled sled(sledInfo("1.6.2", "Trevano Sled", "XX9"));
    auto first = listen();
    queue().runFor(0.5);
    sled.unplug();
    queue().runFor(0.1);
    FakeSled back(sledInfo("1.6.2", "Trevano Sled", "XX9"));  // the plug's own greeting only
    queue().runFor(3.0);
    EXPECT_EQ(first->starting("trevano"), (Events{"trevanoDisconnected", "trevanoConnected"}));
}

TEST_F(ConnectionTest, ReadyBroadcastsAndTheirTiming) {
    auto d = listen();
    FakeSled sled;
    queue().runFor(2.0);
    // Drops the events of the plug itself, so the counts below belong to the connects made by this
    // test.
    d->events.clear();
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    // The decoder channel has a start-up delay of 0.75 s, so the broadcast must fall between 0.7 s
    // and 0.8 s.
    queue().runFor(0.7);
    EXPECT_EQ(d->count("decoderReady"), 0u);
    queue().runFor(0.1);
    EXPECT_EQ(d->count("decoderReady"), 1u);

    // Makes sure that the next connect opens a new channel: with one still open it would return
    // AlreadyConnected and no new start-up would follow.
    device->disconnectProtocol(pmProtocolString());
    ASSERT_EQ(device->connectProtocol(pmProtocolString()), ProtocolConnectionStatusConnected);
    auto pm = device->getPMController();
    pm->addToWriteQueue(Bytes{0x03, 0x01, 0xFC}, static_cast<RequestType>(60));
    queue().runOnce();  // the channel reports ready at once (start-up delay 0) ...
    queue().runOnce();  // ... and its queue starts right after the handler
    EXPECT_TRUE(pm->isReadyExeCommand());
    // The PM channel itself is ready at once, but delegates hear of it between 0.7 s and 0.8 s
    // later. Commands can therefore be on their way before pmReady arrives.
    queue().runFor(0.7);
    EXPECT_EQ(d->count("pmReady"), 0u);
    queue().runFor(0.1);
    EXPECT_EQ(d->count("pmReady"), 1u);
}

// One delegate is released 0.1 s after the connect, while the broadcast is still waiting. The
// delayed task must neither keep it alive nor call it, and the remaining delegate must still be
// told once.
TEST_F(ConnectionTest, PMReadyGoesOnlyToDelegatesStillAliveAfterTheDelay) {
    auto stays = listen();
    auto leaves = listen();
    FakeSled sled;
    queue().runFor(2.0);
    device->disconnectProtocol(pmProtocolString());
    stays->events.clear();
    leaves->events.clear();
    ASSERT_EQ(device->connectProtocol(pmProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(0.1);
    std::weak_ptr<RecordingDelegate> watch = leaves;
    leaves.reset();
    queue().runFor(1.0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(stays->count("pmReady"), 1u);
}

// The queue does not run between the shutoff and the checks, so the results hold as soon as the
// call returns, even for an MSR channel opened a moment before. PM stays open.
TEST_F(ConnectionTest, LowBatteryShutoffClosesMSRAndDecoderButKeepsPM) {
    FakeSled sled;
    for (const std::string& p :
         {decoderProtocolString(), msrProtocolString(), pmProtocolString()}) {
        ASSERT_EQ(device->connectProtocol(p), ProtocolConnectionStatusConnected);
    }
    real->lowBatteryShutoff();
    EXPECT_EQ(device->getDecoderController(), nullptr);
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_NE(device->getPMController(), nullptr);
}

TEST_F(ConnectionTest, BytesAreReadOnceAndMSRBytesCountAsActivity) {
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
    // Registered before the bytes arrive, because the first registration is what makes the backend
    // observe notifications.
    listen();
    // Puts five seconds between the connect and the delivery, so a later swipe time can come from
    // the arriving bytes alone.
    queue().runFor(5.0);
    const double before = real->msrLastSwipeTime_();
    ASSERT_TRUE(sled.accessory->deliver(msrProtocolString(), Bytes{0x11, 0x00, 0x01, 0x41}));
    queue().runFor(0.01);
    EXPECT_GT(real->msrLastSwipeTime_(), before);
    // Zero bytes left means that the backend has already taken them from the channel, so a second
    // reader would find nothing.
    EXPECT_EQ(device->getMSRController()->readBytesAvailable(), 0u);
}

// Delays come from the application as any double: each path clamps before it converts, so the
// three timed starts and the suppression window agree on extreme input.
TEST_F(ConnectionTest, TimedStartsAndSuppressionClampExtremeDelays) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double delay;
        // True if the action must have happened within the first second of queue time.
        bool atOnce;
    };
    // Zero, negative values, NaN and minus infinity all count as no delay. 1e300 and plus infinity
    // must stay long delays and not turn into short ones when converted. Ten seconds is the
    // ordinary value that is still waiting after one second.
    const Case cases[] = {{"zero", 0.0, true},         {"negative", -5.0, true},
                          {"NaN", std::nan(""), true}, {"-inf", -kInf, true},
                          {"huge", 1e300, false},      {"+inf", kInf, false},
                          {"ten seconds", 10.0, false}};
    struct TimedStart {
        std::string protocol;
        std::function<void(double)> start;
    };
    const TimedStart starts[] = {
        {decoderProtocolString(), [this](double d) { device->startDecoderHardware(d); }},
        {msrProtocolString(), [this](double d) { device->startMSRHardware(d); }},
        {pmProtocolString(), [this](double d) { device->startPMHardware(d); }}};
    queue().runFor(0.1);  // the backend's start-up, before any sled is there
    for (const Case& c : cases) {
        for (const TimedStart& timed : starts) {
            const std::string& protocol = timed.protocol;
            SCOPED_TRACE(std::string(c.name) + " " + protocol);
            timed.start(c.delay);  // no sled yet: the start waits for its delay
            FakeSled sled;
            queue().runFor(1.0);
            EXPECT_TRUE(device->isSledProtocolReady(protocol));
            // Counts the openings of this one protocol. A start without delay has to open it
            // exactly once, and a long one not at all, although the protocol is ready in both
            // cases.
            const bool opened =
                std::count(sled.link->opened.begin(), sled.link->opened.end(), protocol) == 1;
            EXPECT_EQ(opened, c.atOnce);
            device->disconnectProtocol(protocol);
            sled.unplug();
            // Removes starts that are still waiting, such as the ten-second one, which could
            // otherwise open a channel in a later round.
            queue().clear();
            queue().runFor(2.0);
        }
        device->suppressConnectionEventsWithDuration(c.delay);
        // The flag goes up inside the call for every delay, even zero or negative. Taking it down
        // is left to the queue.
        EXPECT_TRUE(real->suppressConnectionEvents_()) << c.name;
        queue().runFor(1.0);
        EXPECT_EQ(real->suppressConnectionEvents_(), !c.atOnce) << c.name;
        queue().clear();
        // Clearing the queue also removed the task that would have ended a long suppression, so
        // the flag is lowered by hand.
        real->setSuppressConnectionEvents_(false);
    }
}

// A backend owns what it hears: one made after another starts with fresh processors and
// follows the notifications itself, although the first one has gone.
TEST_F(ConnectionTest, ASecondBackendStartsFreshAndHearsThePlug) {
    // The delegate has no other owner. It is registered for the sake of the first backend, which
    // starts observing with its first registration.
    device->addTrevanoDelegate(std::make_shared<RecordingDelegate>());
    // Leaves a request in the shared processor, so an empty queue later proves that the new
    // backend did not take over the old state.
    MSRDataProcessor::sharedMSRDataProcessor()->addDataRequestToQueue(RequestTypeMSRSerialNumber);
    device->setTrevanoM(nullptr);  // the first backend and its observations go

    auto second = std::make_unique<TrevanoReal>();
    EXPECT_TRUE(MSRDataProcessor::sharedMSRDataProcessor()->commandQueue().empty());
    auto d = std::make_shared<RecordingDelegate>();
    // The second backend belongs to this test and is not installed in `device`, so the delegate is
    // registered on it directly.
    second->addTrevanoDelegate_(d);
    FakeSled sled;
    queue().runFor(1.5);
    EXPECT_EQ(d->count("trevanoConnected"), 1u);
}

// A channel the application still holds outlives the backend that opened it: the end of its
// session afterwards reaches no handler of the backend that is gone.
TEST_F(ConnectionTest, AChannelHeldPastItsBackendEndsWithoutCallingIt) {
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    const std::shared_ptr<ProtocolController> held = device->getDecoderController();
    ASSERT_NE(held, nullptr);
    device->setTrevanoM(nullptr);
    EXPECT_TRUE(held->isSessionOpen());
    sled.unplug();  // the system ends the session
    queue().runFor(0.5);
    EXPECT_FALSE(held->isSessionOpen());
}

// A protocol string is matched to its channel under the vendor prefix in force, and only whole.
TEST(ChannelMatching, FollowsTheVendorPrefixAndTakesWholeStringsOnly) {
    for (const char* prefix : {DefaultVendorPrefix, "com.other"}) {
        setVendorPrefix(prefix);
        for (ChannelKind kind : kChannelKinds) {
            EXPECT_EQ(channelOfProtocol(protocolStringOf(kind)), kind) << prefix;
        }
        EXPECT_EQ(protocolStringOf(ChannelKind::MSR), std::string(prefix) + MSRProtocolSuffix);
    }
    for (const std::string& none :
         {std::string(DefaultVendorPrefix) + PMProtocolSuffix, std::string(PMProtocolSuffix),
          std::string("com.other") + PMProtocolSuffix + "x", std::string()}) {
        EXPECT_EQ(channelOfProtocol(none), std::nullopt) << none;
    }
    setVendorPrefix(DefaultVendorPrefix);
}

// The channel map is the backend's published view of its channels: one set from outside becomes
// what the backend works on, and its own opens and closes show in the map.
TEST_F(ConnectionTest, AChannelMapSetFromOutsideIsWhatTheBackendWorksOn) {
    auto d = listen();
    FakeSled sled;
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
    EXPECT_EQ(real->protocolControllers_()->size(), 2u);
    const auto decoder = real->getDecoderController_();

    real->setProtocolControllers_(std::make_shared<ProtocolControllerMap>(
        ProtocolControllerMap{{decoderProtocolString(), decoder}}));
    EXPECT_EQ(real->getDecoderController_(), decoder);
    EXPECT_EQ(real->getMSRController_(), nullptr);
    EXPECT_FALSE(device->isMSRRunning());
    device->disconnectProtocol(decoderProtocolString());
    EXPECT_EQ(d->starting("closed:"), Events{"closed:decoder:3"});
    EXPECT_TRUE(real->protocolControllers_()->empty());

    real->setProtocolControllers_(nullptr);
    ASSERT_EQ(device->connectProtocol(pmProtocolString()), ProtocolConnectionStatusConnected);
    ASSERT_NE(real->protocolControllers_(), nullptr);
    EXPECT_EQ(real->protocolControllers_()->at(pmProtocolString()), real->getPMController_());
}

}  // namespace
}  // namespace trevano
