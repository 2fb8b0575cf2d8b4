/*
 * Drives the MSR operations through the shared device against a fake sled and looks at two
 * results: the records placed in the processor's command queue and the bytes that reach the sled's
 * link. Records are checked straight after a call, writes after the queue has been run. Operations
 * expected to send something need startMSR first. One table of operations serves both the sending
 * and the dropping test; the other tests cover the running state and timed starts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeSled.h"
#include "TestEnvironment.h"
#include "commands/MSRCommands.h"
#include "processors/MSRDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

using testing::FakeSled;

class MSROperationsTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        device = Trevano::sharedTrevanoDevice();
        real = dynamic_cast<TrevanoReal*>(device->TrevanoM());
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // to use a null real.
        ASSERT_NE(real, nullptr);
        queue().runFor(0.0);  // the backend's start-up tasks
    }
    // Connects the MSR and lets its channel become ready, so that writes go out.
    void startMSR() {
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.5);
        // Drops whatever was written while connecting, so that later checks see only the writes of
        // the operation under test.
        sled->link->writes.clear();
    }
    // Reduces the queued records to their request types, in queue order; tests compare nothing
    // else of a record.
    std::vector<RequestType> records() const {
        std::vector<RequestType> kinds;
        for (const DataRequestInfo& info : processor->commandQueue()) {
            kinds.push_back(info.requestType());
        }
        return kinds;
    }
    std::vector<Bytes> msrWrites() const {
        std::vector<Bytes> writes;
        for (const auto& w : sled->link->writes) {
            if (w.protocol == msrProtocolString()) writes.push_back(w.bytes);
        }
        return writes;
    }

    // Held by pointer so that a test can replace an unplugged sled. Assignment builds the new sled
    // before destroying the old one.
    std::unique_ptr<FakeSled> sled = std::make_unique<FakeSled>();
    Trevano* device = nullptr;
    TrevanoReal* real = nullptr;
    MSRDataProcessor* processor = MSRDataProcessor::sharedMSRDataProcessor();
};

struct Operation {
    const char* name;
    std::function<void(Trevano&)> call;
    std::vector<RequestType> record;
    Bytes message;
};

std::vector<Operation> operations() {
    return {
        {"enableMSRReader",
         [](Trevano& d) { d.enableMSRReader(); },
         {RequestTypeMSRGeneralSetting},
         MSRCommands::enableMSRMessage()},
        {"disableMSRReader",
         [](Trevano& d) { d.disableMSRReader(); },
         {RequestTypeMSRGeneralSetting},
         MSRCommands::disableMSRMessage()},
        {"setMSRTrackSelection",
         [](Trevano& d) { d.setMSRTrackSelection(TrackSelectionRequire2and3); },
         {RequestTypeMSRGeneralSetting},
         MSRCommands::trackSelectionMessage(TrackSelectionRequire2and3)},
        {"requestMSRSerialNumber",
         [](Trevano& d) { d.requestMSRSerialNumber(); },
         {RequestTypeMSRSerialNumber},
         MSRCommands::serialNumberMessage()},
        {"requestMSRFirmwareVersion",
         [](Trevano& d) { d.requestMSRFirmwareVersion(); },
         {RequestTypeMSRFrimwareVersion},
         MSRCommands::firmwareVersionMessage()},
        {"requestMSRTrackSettings",
         [](Trevano& d) { d.requestMSRTrackSettings(); },
         {RequestTypeMSRTrackSelection},
         MSRCommands::reviewTrackSelectionSettingsMessage()},
        {"requestMSRSecurityLevel",
         [](Trevano& d) { d.requestMSRSecurityLevel(); },
         {RequestTypeMSRSecurityLevel},
         MSRCommands::reviewSecurityLevelMessage()},
        {"msrPassThrough expecting data",
         [](Trevano& d) {
             // A whole message with its checksum: 1B ^ 58 ^ 00 = 43. Both pass-through rows expect
             // their bytes unchanged, with no framing added.
             d.msrPassThrough(Bytes{0x1B, 'X', 0x00, 0x43}, true);
         },
         {RequestTypeMSRPassThrough},
         Bytes{0x1B, 'X', 0x00, 0x43}},
        {"msrPassThrough not expecting data",
         [](Trevano& d) {
             d.msrPassThrough(Bytes{'r', 'a', 'w'}, false);
         },
         {},
         Bytes{'r', 'a', 'w'}},
        {"enableMSRCrypto",
         [](Trevano& d) { d.enableMSRCrypto(DUKPTkeymanagement, EnableTDESEncryption); },
         {RequestTypeEnableCrypto},
         MSRCommands::enableMSRCryptoMessage(DUKPTkeymanagement, EnableTDESEncryption)},
    };
}

TEST_F(MSROperationsTest, EachRequestPlacesItsRecordAndWritesItsMessage) {
    startMSR();
    for (const Operation& op : operations()) {
        // Results left from the previous row would otherwise be counted with this one's and break
        // the exact comparisons.
        processor->commandQueue().clear();
        sled->link->writes.clear();
        op.call(*device);
        EXPECT_EQ(records(), op.record) << op.name;
        queue().runFor(0.5);
        EXPECT_EQ(msrWrites(), std::vector<Bytes>{op.message}) << op.name;
    }
}

// Records are checked after each call, writes once per state after a full second, so a delayed
// write is caught as well.
TEST_F(MSROperationsTest, RequestsAreDroppedWhileTheMSRIsNotRunningOrClosing) {
    const auto dropsEverything = [&](const char* state) {
        for (const Operation& op : operations()) {
            op.call(*device);
            EXPECT_TRUE(records().empty()) << state << ": " << op.name;
        }
        queue().runFor(1.0);
        EXPECT_TRUE(msrWrites().empty()) << state;
    };
    dropsEverything("never connected");

    startMSR();
    real->setPendingMSRShutdown_(true);
    dropsEverything("closing");
    // Put back before the next state, so that a drop there has a single cause.
    real->setPendingMSRShutdown_(false);

    device->getMSRController()->setIsConnected(false);
    dropsEverything("channel not connected");
    device->getMSRController()->setIsConnected(true);

    device->stopMSRHardware();
    dropsEverything("stopped");
}

// Asking for data makes no difference when there is nothing to send: a record would wait for the
// answer to a message that never went out.
TEST_F(MSROperationsTest, EmptyPassThroughAwaitsNoAnswer) {
    startMSR();
    device->msrPassThrough(Bytes{}, true);
    EXPECT_TRUE(records().empty());
    queue().runFor(0.5);
    EXPECT_TRUE(msrWrites().empty());
}

TEST_F(MSROperationsTest, RunningFollowsTheChannel) {
    EXPECT_FALSE(device->isMSRRunning());
    startMSR();
    EXPECT_TRUE(device->isMSRRunning());
    // The controller still exists here, yet the device counts as not running; after the stop
    // below, the controller is gone too.
    device->getMSRController()->setIsConnected(false);
    EXPECT_FALSE(device->isMSRRunning());
    device->getMSRController()->setIsConnected(true);
    queue().runFor(2.0);  // past the close guard
    device->stopMSRHardware();
    EXPECT_FALSE(device->isMSRRunning());
    EXPECT_EQ(device->getMSRController(), nullptr);
}

TEST_F(MSROperationsTest, TimedStartConnectsAtOnceWhenTheProtocolIsOffered) {
    device->startMSRHardware(2.5);
    // The queue has not been run since the call, so the connection must be made inside it, without
    // waiting the 2.5 seconds.
    EXPECT_NE(device->getMSRController(), nullptr);
}

TEST_F(MSROperationsTest, TimedStartTriesOnceAfterTheTimeoutWhateverTheReadinessThen) {
    sled->unplug();
    queue().runFor(0.0);
    device->startMSRHardware(2.5);
    queue().runFor(1.0);
    sled = std::make_unique<FakeSled>();  // offered again, but the start waits for its time
    // 1.0 + 1.49 = 2.49 seconds since the start, just short of the 2.5 asked for; the next 0.01
    // reaches it.
    queue().runFor(1.49);
    EXPECT_EQ(device->getMSRController(), nullptr);
    queue().runFor(0.01);
    EXPECT_NE(device->getMSRController(), nullptr);

    // The delayed try is not repeated: with no sled at its time, nothing connects later.
    queue().runFor(2.0);
    device->stopMSRHardware();
    sled->unplug();
    queue().runFor(0.0);
    device->startMSRHardware(1.0);
    // The single try falls due here, while no sled is present, so the sled created next stays
    // unconnected.
    queue().runFor(1.0);
    sled = std::make_unique<FakeSled>();
    queue().runFor(5.0);
    EXPECT_EQ(device->getMSRController(), nullptr);
}

}  // namespace
}  // namespace trevano
