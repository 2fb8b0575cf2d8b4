// The connection lifecycle of the real backend against the virtual sled.

#include <gtest/gtest.h>

#include <memory>

#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "trevano/DataRequestInfo.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

using testing::RecordingDelegate;

class LifecycleTest : public testing::HostTest {
protected:
    void start(sim::SledConfig config = {}) {
        sled = std::make_unique<sim::VirtualSled>(config);
        device = Trevano::sharedTrevanoDevice();
        app = std::make_shared<RecordingDelegate>();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(2.0);
    }
    std::unique_ptr<sim::VirtualSled> sled;
    Trevano* device = nullptr;
    std::shared_ptr<RecordingDelegate> app;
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

}  // namespace
}  // namespace trevano
