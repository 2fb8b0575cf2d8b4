// The connection lifecycle of the real backend against the virtual sled.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/RequestType.h"
#include "trevano/Trevano.h"
#include "trevano/host/Log.h"
#include "unit/msr/MSRTestSupport.h"

namespace trevano {
namespace {

using testing::RecordingDelegate;
using Events = std::vector<std::string>;

// The lifecycle events, and the MSR answers and swipes that show which request took what.
class AppDelegate : public RecordingDelegate {
public:
    void msrSerialNumber(const std::string& serial, bool) override {
        events.push_back("serial:" + serial.substr(0, 3));
    }
    void msrPassThroughReturnData(const Bytes&) override { events.emplace_back("pass"); }
    void decoderPassThroughReturnData(const Bytes&) override { events.emplace_back("decoderPass"); }
    void msrStringDataReceived(const std::string& data, bool) override {
        events.push_back("swipe:" + data.substr(0, 6));
    }
};

class LifecycleTest : public testing::HostTest {
protected:
    void start(sim::SledConfig config = {}) {
        sled = std::make_unique<sim::VirtualSled>(config);
        engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
        reader = &sled->msr().emplaceComponent<sim::CardReader>();
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        app = std::make_shared<AppDelegate>();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(2.0);
    }
    void startMSR() {
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.5);
    }
    MSRDataProcessor& msr() { return *MSRDataProcessor::sharedMSRDataProcessor(); }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::ScanEngine* engine = nullptr;
    sim::CardReader* reader = nullptr;
    sim::PMController* pm = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<AppDelegate> app;
};

TEST_F(LifecycleTest, PlugConnectReadyWriteUnplug) {
    start();
    EXPECT_EQ(app->count("trevanoConnected"), 1u);
    for (const std::string& p :
         {decoderProtocolString(), msrProtocolString(), pmProtocolString()}) {
        const ProtocolConnectionStatus status = device->connectProtocol(p);
        EXPECT_TRUE(status == ProtocolConnectionStatusConnected ||
                    status == ProtocolConnectionStatusAlreadyConnected)
            << p;
    }
    queue().runFor(2.0);
    EXPECT_EQ(app->count("decoderReady"), 1u);
    EXPECT_EQ(app->count("msrReady"), 1u);
    EXPECT_TRUE(sled->decoder().isSessionOpen());

    const Bytes command = {0x16, 0x4D, 0x0D, 'R', 'E', 'V', 'I', 'N', 'F', '.'};
    device->getDecoderController()->addToWriteQueue(command, RequestTypeDecoderRevision);
    queue().runFor(0.5);
    EXPECT_EQ(sled->decoder().transcript(), command);

    sled->unplug();
    queue().runFor(0.1);
    EXPECT_EQ(app->count("trevanoDisconnected"), 1u);
    EXPECT_EQ(device->getDecoderController(), nullptr);
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_EQ(device->getPMController(), nullptr);
    EXPECT_EQ(device->getTrevanoName(), "Not Available");
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionUnableToConnectNOAccessary);

    // Plugged again: greeted again and connectable again.
    sled->plug();
    queue().runFor(2.0);
    EXPECT_EQ(app->count("trevanoConnected"), 2u);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
}

// The processors take the firmware revision of the sled that connects, also when another sled
// with other firmware takes its place, and read barcodes in its framing.
TEST_F(LifecycleTest, TheProcessorsTakeTheFirmwareOfEachSledThatConnects) {
    start();
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(1.0);
    EXPECT_EQ(DataProcessor::firmwareRevision(), "1.6.2");
    sled->unplug();
    queue().runFor(0.5);
    EXPECT_EQ(DataProcessor::firmwareRevision(), "Not Available");

    sim::SledConfig config;
    config.firmwareRevision = "1.7.0";
    sled = std::make_unique<sim::VirtualSled>(config);
    engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
    sled->plug();
    queue().runFor(2.0);
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(1.0);
    EXPECT_EQ(DataProcessor::firmwareRevision(), "1.7.0");
    app->events.clear();
    ASSERT_TRUE(engine->scan("4006381333931"));
    queue().runFor(0.5);
    EXPECT_EQ(app->count("barcode:4006381333931"), 1u);
}

TEST_F(LifecycleTest, OldFirmwareIsRefusedOnEveryProtocol) {
    sim::SledConfig config;
    config.firmwareRevision = "1.5.9";
    start(config);
    for (const std::string& p :
         {decoderProtocolString(), msrProtocolString(), pmProtocolString()}) {
        EXPECT_EQ(device->connectProtocol(p),
                  ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware);
    }
}

TEST_F(LifecycleTest, UnplugInTheMiddleOfATransferLeavesNothingBehind) {
    start();
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(1.0);
    sled->unplugAfterPackets(1);
    sled->decoder().sendMessage(Bytes(1200, 'x'));  // three packets; only the first arrives
    queue().runFor(2.0);
    EXPECT_FALSE(sled->isPlugged());
    EXPECT_EQ(app->count("trevanoDisconnected"), 1u);
    EXPECT_EQ(device->getDecoderController(), nullptr);
}

TEST_F(LifecycleTest, SecondModelIsRecognised) {
    sim::SledConfig config;
    config.model = sim::SledModel::Second;
    start(config);
    EXPECT_EQ(device->getTrevanoModelNumber(), "SL200");
    EXPECT_EQ(app->count("trevanoConnected"), 1u);  // "Trevano SL200" passes the name test
}

// An unplug inside the window after a plug is not reported, but the channel it killed must not
// pass for open: the next connect replaces it and barcodes flow again.
TEST_F(LifecycleTest, ChannelKilledDuringTheSuppressionWindowIsReplaced) {
    start();
    sled->unplug();
    queue().runFor(0.1);
    sled->plug();
    queue().runFor(0.1);
    ASSERT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(0.2);
    sled->unplug();  // within the window: no trevanoDisconnected
    queue().runFor(0.2);
    sled->plug();  // still within it, and after it
    queue().runFor(2.0);
    EXPECT_EQ(app->count("trevanoDisconnected"), 1u);
    EXPECT_EQ(app->count("closed:decoder:0"), 1u);  // the killed channel, as unplugged

    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(1.0);
    ASSERT_TRUE(engine->scan("4006381333931"));
    queue().runFor(0.5);
    EXPECT_EQ(app->count("barcode:4006381333931"), 1u);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusAlreadyConnected);
}

TEST_F(LifecycleTest, SledAttachedBeforeAnyoneListenedIsAnnounced) {
    sled = std::make_unique<sim::VirtualSled>();
    sled->pm().emplaceComponent<sim::PMController>();
    sled->plug();
    device = Trevano::sharedTrevanoDevice();
    app = std::make_shared<AppDelegate>();
    device->addTrevanoDelegate(app);
    queue().runFor(0.9);
    EXPECT_EQ(app->count("trevanoConnected"), 0u);
    queue().runFor(3.0);
    EXPECT_EQ(app->count("trevanoConnected"), 1u);
}

// Unplugged right after a swipe: the reader is gone, so the close and trevanoDisconnected come at
// once, and the thread is never held.
TEST_F(LifecycleTest, UnplugRightAfterASwipeClosesAtOnce) {
    start();
    startMSR();
    ASSERT_TRUE(reader->swipe(sim::testCards()[0]));
    queue().runFor(0.1);
    ASSERT_EQ(app->starting("swipe:").size(), 1u);
    const double before = queue().now();
    sled->unplug();
    queue().runOnce();
    queue().runOnce();
    EXPECT_LT(queue().now() - before, 0.01);
    EXPECT_EQ(app->count("trevanoDisconnected"), 1u);
    EXPECT_EQ(app->count("closed:msr:0"), 1u);
    EXPECT_EQ(device->getMSRController(), nullptr);
}

// A stop asked for right after a swipe lets the reader finish, then closes and reports it;
// meanwhile the main queue keeps running.
TEST_F(LifecycleTest, StopRightAfterASwipeClosesWhenTheGuardEnds) {
    start();
    startMSR();
    ASSERT_TRUE(reader->swipe(sim::testCards()[0]));
    queue().runFor(0.3);
    bool ranMeanwhile = false;
    queue().postAfter(0.2, [&] { ranMeanwhile = true; });
    const double before = queue().now();
    device->stopMSRHardware();
    EXPECT_DOUBLE_EQ(queue().now(), before);
    EXPECT_FALSE(device->isMSRRunning());
    device->requestMSRSerialNumber();                 // dropped: the channel is closing
    ASSERT_TRUE(reader->swipe(sim::testCards()[1]));  // still heard while the guard lasts
    queue().runFor(0.5);
    EXPECT_TRUE(ranMeanwhile);
    EXPECT_EQ(app->starting("swipe:").size(), 2u);
    EXPECT_EQ(app->count("closed:msr:3"), 0u);
    queue().runFor(1.0);
    EXPECT_EQ(app->count("closed:msr:3"), 1u);
    EXPECT_EQ(device->getMSRController(), nullptr);
    EXPECT_TRUE(app->starting("serial:").empty());
    EXPECT_TRUE(msr().commandQueue().empty());
}

// The reader never answers: each record ends at its deadline with one log line and a report.
TEST_F(LifecycleTest, UnansweredRequestEndsAtItsDeadline) {
    start();
    startMSR();
    sled->msr().setComponent(nullptr);  // a silent reader
    host::LogCapture log;
    device->requestMSRSerialNumber();  // written at the queue's next turn
    queue().runFor(DataProcessor::kAnswerDeadline - 0.1);
    EXPECT_EQ(msr().commandQueue().size(), 1u);
    EXPECT_TRUE(app->starting("unanswered:").empty());
    queue().runFor(0.2);
    EXPECT_EQ(app->starting("unanswered:"),
              Events{"unanswered:" + std::to_string(RequestTypeMSRSerialNumber) + ":0"});
    EXPECT_TRUE(msr().commandQueue().empty());
    EXPECT_EQ(log.count("requestMSRSerialNumber: no answer within 5 s"), 1u);
}

// The clock starts when the request leaves the phone: requests waiting behind others in the
// write queue do not run out of time before the reader has seen them.
TEST_F(LifecycleTest, DeadlinesStartWhenTheRequestIsWritten) {
    start();
    startMSR();
    for (int i = 0; i < 40; ++i) device->requestMSRSerialNumber();  // 10 s of writes
    queue().runFor(15.0);
    EXPECT_EQ(app->starting("serial:").size(), 40u);
    EXPECT_TRUE(app->starting("unanswered:").empty());
}

// Unanswered requests for a virtual hour: records, assembled messages, pending writes and
// scheduled tasks stay flat.
TEST_F(LifecycleTest, MemoryStaysFlatWhileRequestsGoUnanswered) {
    start();
    startMSR();
    sled->msr().setComponent(nullptr);
    host::LogCapture log;  // keeps the hour's log lines off the test output
    std::size_t most = 0, mostMessages = 0, mostWrites = 0, mostTasks = 0;
    for (int second = 0; second < 3600; ++second) {
        device->requestMSRSerialNumber();
        device->requestMSRFirmwareVersion();
        queue().runFor(1.0);
        if (second % 60 == 0) log.clear();
        most = std::max(most, msr().commandQueue().size());
        mostMessages = std::max(mostMessages, msr().incomingMessage().size());
        mostWrites = std::max(mostWrites, device->getMSRController()->pendingWriteCount());
        mostTasks = std::max(mostTasks, queue().pendingCount());
    }
    EXPECT_LE(most, 14u);  // five seconds' worth of two requests a second, plus one in flight
    EXPECT_LE(mostMessages, 1u);
    EXPECT_LE(mostWrites, 2u);
    EXPECT_LE(mostTasks, 32u);
    EXPECT_EQ(app->starting("unanswered:").size(), 7200u - msr().commandQueue().size());
}

TEST_F(LifecycleTest, TooManyAwaitedRequestsAreRefusedAndReported) {
    start();
    startMSR();
    sled->msr().setComponent(nullptr);
    host::LogCapture log;
    const std::size_t bound = DataProcessor::kMaxAwaitedRequests;
    for (std::size_t i = 0; i < bound + 6; ++i) device->requestMSRSecurityLevel();
    EXPECT_EQ(msr().commandQueue().size(), bound);
    EXPECT_EQ(device->getMSRController()->pendingWriteCount(), bound);  // the refused are not sent
    EXPECT_EQ(app->starting("unanswered:").size(), 6u);
    EXPECT_EQ(app->count("unanswered:" + std::to_string(RequestTypeMSRSecurityLevel) + ":4"), 6u);
    EXPECT_EQ(log.count("requests await answers already"), 6u);
}

// Closing the channel, for any reason, ends what it awaited and drops what it held back; the next
// channel starts fresh.
TEST_F(LifecycleTest, ClosingAChannelEndsItsRequestsForEveryReason) {
    start();
    struct Case {
        const char* name;
        std::function<void()> close;
        const char* closed;
        bool replug;
    };
    const Case cases[] = {
        {"stop", [this] { device->stopMSRHardware(); }, "closed:msr:3", false},
        {"background", [] { host::Application::enterBackground(); }, "closed:msr:2", false},
        {"unplug", [this] { sled->unplug(); }, "closed:msr:0", true},
    };
    const std::string pass = std::to_string(RequestTypeMSRPassThrough);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMSR();
        sled->msr().setComponent(nullptr);  // nothing is answered
        device->msrPassThrough(Bytes{0x1B, 'N', 0x00, 0x1B ^ 'N'}, true);
        queue().runFor(1.5);
        app->events.clear();
        c.close();
        queue().runFor(1.5);
        EXPECT_EQ(app->starting("unanswered:"), Events{"unanswered:" + pass + ":1"});
        EXPECT_EQ(app->count(c.closed), 1u);
        EXPECT_TRUE(msr().commandQueue().empty());

        // Reopened: a serial number goes to its own callback, not to the old pass-through.
        if (c.replug) {
            sled->plug();
            queue().runFor(2.0);
        }
        host::Application::enterForeground();
        reader = &sled->msr().emplaceComponent<sim::CardReader>();
        startMSR();
        app->events.clear();
        device->requestMSRSerialNumber();
        queue().runFor(1.0);
        EXPECT_EQ(app->starting("serial:"), Events{"serial:RN:"});
        EXPECT_EQ(app->count("pass"), 0u);
        device->stopMSRHardware();
        queue().runFor(2.0);
    }
}

// A pass-through that awaited its answer when the decoder channel closed does not make the next
// channel deliver the answer of a pass-through that awaits none.
TEST_F(LifecycleTest, DecoderPassThroughAwaitedOnAClosedChannelIsForgotten) {
    start();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    queue().runFor(1.0);
    sled->decoder().setComponent(nullptr);  // the answer never comes
    const Bytes query = {0x16, 0x4D, 0x0D, 'R', 'E', 'V', '_', 'W', 'A', '?', '!'};
    device->decoderPassThrough(query, true);
    queue().runFor(0.5);
    device->stopDecoderHardware();
    engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    queue().runFor(1.0);
    device->decoderPassThrough(query, false);
    queue().runFor(1.0);
    EXPECT_EQ(app->count("decoderPass"), 0u);
    device->decoderPassThrough(query, true);  // one that awaits its answer gets it
    queue().runFor(1.0);
    EXPECT_EQ(app->count("decoderPass"), 1u);
}

TEST_F(LifecycleTest, UnplugsWithARequestInFlightLeaveNoRecords) {
    start();
    sled->msr().setComponent(nullptr);  // the answers would come after the unplug
    host::LogCapture log;
    for (int round = 0; round < 100; ++round) {
        startMSR();
        device->requestMSRSerialNumber();
        device->msrPassThrough(Bytes{0x1B, 'V', 0x00, 0x1B ^ 'V'}, true);
        queue().runFor(0.1);  // the first is written, the second waits
        ASSERT_EQ(msr().commandQueue().size(), 2u);
        sled->unplug();
        queue().runFor(0.1);
        ASSERT_TRUE(msr().commandQueue().empty()) << round;
        sled->plug();
        queue().runFor(2.0);
    }
}

// A swipe held back behind a short answer belongs to the channel it came on: after an unplug it is
// gone, and a swipe after the replug is the only one delivered.
TEST_F(LifecycleTest, SwipeHeldBackBehindAShortAnswerDoesNotOutliveItsChannel) {
    start();
    startMSR();
    const std::string old = ";4111111111111111=25121010000000000000?\r";
    device->requestMSRSerialNumber();
    sled->msr().setComponent(nullptr);  // the test plays the reader
    queue().runFor(0.5);
    ASSERT_TRUE(sled->msr().sendRaw(test::framed({test::bytesOf("RN"), test::bytesOf(old)})));
    queue().runFor(0.5);
    app->events.clear();
    sled->unplug();
    queue().runFor(3600.0);
    sled->plug();
    queue().runFor(2.0);
    reader = &sled->msr().emplaceComponent<sim::CardReader>();
    startMSR();
    ASSERT_TRUE(reader->swipe(sim::testCards()[1]));
    queue().runFor(0.5);
    const Events swipes = app->starting("swipe:");
    ASSERT_EQ(swipes.size(), 1u);
    EXPECT_NE(swipes[0], "swipe:" + old.substr(0, 6));
}

TEST_F(LifecycleTest, RefusedSettingsAreLoggedOnceAndReported) {
    start();
    startMSR();
    for (const std::string& p : {decoderProtocolString(), pmProtocolString()}) {
        const ProtocolConnectionStatus status = device->connectProtocol(p);
        ASSERT_TRUE(status == ProtocolConnectionStatusConnected ||
                    status == ProtocolConnectionStatusAlreadyConnected);
    }
    queue().runFor(2.0);
    app->events.clear();
    host::LogCapture log;

    // The card reader refuses a track selection it has no code for.
    device->setMSRTrackSelection(TrackSelectionUndefined);
    queue().runFor(1.0);
    EXPECT_EQ(app->starting("refused:"), Events{"refused:msr:setMSRTrackSelection"});
    EXPECT_EQ(app->starting("unanswered:"),
              Events{"unanswered:" + std::to_string(RequestTypeMSRGeneralSetting) + ":2"});
    EXPECT_EQ(log.count("received MSR_NAK for setMSRTrackSelection"), 1u);
    EXPECT_EQ(log.lines().size(), 1u);

    // The PM controller refuses a HID record.
    app->events.clear();
    log.clear();
    pm->refuseNextHIDSetting();
    device->setHIDTimeout(300);
    queue().runFor(1.0);
    EXPECT_EQ(app->starting("refused:"), Events{"refused:pm:setHIDdata"});
    EXPECT_EQ(log.count("refused the HID setting"), 1u);

    // The scan engine's echo of a refused value (NAK) and of an unknown mnemonic (ENQ): each is
    // reported by name, and the answer behind it is still read.
    app->events.clear();
    log.clear();
    ASSERT_TRUE(sled->decoder().sendMessage(test::bytesOf("BEPLVL9\x15;XYZABC1\x05;BEPBEP1\x06")));
    queue().runFor(0.5);
    EXPECT_EQ(app->starting("refused:"),
              (Events{"refused:decoder:BEPLVL", "refused:decoder:XYZABC"}));
    EXPECT_EQ(log.count("the decoder refused 2 settings: BEPLVL, XYZABC"), 1u);
    EXPECT_FALSE(log.contains("BEPLVL9"));
}

TEST_F(LifecycleTest, BatteryNotificationTimeIsClampedNotTruncated) {
    sim::SledConfig config;
    config.model = sim::SledModel::Second;
    start(config);
    ASSERT_NE(device->getPMController(), nullptr);
    host::LogCapture log;
    device->setBatteryNotificationTime(300);
    queue().runFor(1.0);
    EXPECT_DOUBLE_EQ(pm->notificationPeriod(), 255.0);
    EXPECT_TRUE(log.contains("300 s is outside 0 to 255 s; 255 s is sent"));
}

}  // namespace
}  // namespace trevano
