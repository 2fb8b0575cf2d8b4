#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeSled.h"
#include "TestEnvironment.h"
#include "trevano/RequestType.h"
#include "trevano/backend/ProtocolController.h"

namespace trevano {
namespace {

using testing::FakeSled;
using testing::HostTest;

class ProtocolControllerTest : public HostTest {
protected:
    // The accessory and protocol must be set before openSession(), which works on them. The result
    // is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::shared_ptr<ProtocolController> open(double startUpDelay = 0.75, double writeDelay = 0.25) {
        auto channel = ProtocolController::initWithDelays(startUpDelay, writeDelay);
        channel->setIsConnected(true);
        channel->setupControllerForAccessory(sled.accessory, decoderProtocolString());
        EXPECT_EQ(channel->openSession(), SessionOpenSuccessfully);
        return channel;
    }
    // Records the sender of every `name` broadcast.
    void observe(const char* name) {
        // Registered under `this`, the key that TearDown uses to remove it. The callback writes to
        // `senders`, so it must not run after the fixture is gone.
        host::NotificationCenter::defaultCenter().addObserver(
            this, name, [this](const host::Notification& note) { senders.push_back(note.sender); });
    }
    // The fixture dies with its test: its observations must not outlive it.
    void TearDown() override { host::NotificationCenter::defaultCenter().removeObserver(this); }
    FakeSled sled;
    // Holds strong references, so a channel that has broadcast stays alive at least until the
    // fixture is destroyed.
    std::vector<std::shared_ptr<host::Object>> senders;
};

// Checks both sides of the 0.75 s delay: nothing at 0.74 s and exactly one broadcast at 0.76 s,
// sent by the channel itself.
TEST_F(ProtocolControllerTest, ReadyIsPostedOnceTheStartUpDelayHasPassed) {
    observe(SledProtocolReadyNotification);
    auto channel = open(0.75);
    EXPECT_EQ(channel->protocolString(), decoderProtocolString());
    queue().runFor(0.74);
    EXPECT_TRUE(senders.empty());
    queue().runFor(0.02);
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], channel);
}

// The first channel stays open to the end of the test, which is what makes the second attempt
// collide. A protocol that the sled does not offer gets a different result.
TEST_F(ProtocolControllerTest, SecondSessionOnTheSameProtocolIsRefused) {
    auto channel = open();
    auto second = ProtocolController::initWithDelays(0.0, 0.25);
    second->setupControllerForAccessory(sled.accessory, decoderProtocolString());
    EXPECT_EQ(second->openSession(), SessionAlreadyExisting);
    auto wrong = ProtocolController::initWithDelays(0.0, 0.25);
    wrong->setupControllerForAccessory(sled.accessory, "com.example.none");
    EXPECT_EQ(wrong->openSession(), SessionFailNoProtocal);
}

TEST_F(ProtocolControllerTest, MessagesGoWholeInOrderPacedByTheWriteDelayOnceStarted) {
    // With 7 bytes per write the 20-byte message needs at least three, yet the link must record it
    // as one whole message.
    host::Session::setOutputWindow(7);  // every message needs several stream writes
    auto channel = open(0.0, 0.25);
    const Bytes first(20, 0xA1), second(3, 0xB2), third(30, 0xC3);
    channel->addToWriteQueue(first, RequestTypeDecoderGeneralSetting);
    channel->addToWriteQueue(second, RequestTypeDecoderRevision);
    queue().runFor(5.0);
    EXPECT_TRUE(sled.link->writes.empty());  // nothing before the queue is started

    const double start = queue().now();
    channel->ExcuteCommandQueue();
    // Added after the start, it still takes its place behind the waiting two: the messages go at
    // 0, 0.25 and 0.5 s.
    channel->addToWriteQueue(third, RequestTypeNoResponse);
    queue().runFor(2.0);
    ASSERT_EQ(sled.link->writes.size(), 3u);
    EXPECT_EQ(sled.link->writes[0].bytes, first);
    EXPECT_EQ(sled.link->writes[1].bytes, second);
    EXPECT_EQ(sled.link->writes[2].bytes, third);
    EXPECT_DOUBLE_EQ(sled.link->writes[0].time, start);
    EXPECT_DOUBLE_EQ(sled.link->writes[1].time, start + 0.25);
    EXPECT_DOUBLE_EQ(sled.link->writes[2].time, start + 0.5);

    // After a quiet spell a new message goes at once.
    queue().runFor(10.0);
    // The write delay is a minimum gap between messages, not a fixed beat, so after ten idle
    // seconds nothing is left to wait for.
    const double later = queue().now();
    channel->addToWriteQueue(second, RequestTypeNoResponse);
    queue().runFor(0.01);
    ASSERT_EQ(sled.link->writes.size(), 4u);
    EXPECT_DOUBLE_EQ(sled.link->writes[3].time, later);
}

TEST_F(ProtocolControllerTest, ArrivingBytesAreBroadcastAndReadOnDemand) {
    auto channel = open();
    observe(AccessoryDataReceivedNotification);
    sled.accessory->deliver(decoderProtocolString(), Bytes{1, 2, 3});
    sled.accessory->deliver(decoderProtocolString(), Bytes{4});
    queue().runOnce();
    // Nobody read after the first broadcast, so the second sees all four bytes.
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(channel->readBytesAvailable(), 4u);
    EXPECT_EQ(channel->readData(2), (Bytes{1, 2}));
    // Asking for more than is buffered returns the two bytes that are left.
    EXPECT_EQ(channel->readData(10), (Bytes{3, 4}));
    EXPECT_EQ(channel->readBytesAvailable(), 0u);
}

TEST_F(ProtocolControllerTest, ClosedChannelWritesAndReadsNothing) {
    auto channel = open(0.0);
    channel->ExcuteCommandQueue();
    channel->closeSession();
    // The queue was started before the close, so the closed session is what holds this message
    // back.
    channel->addToWriteQueue(Bytes{1}, RequestTypeNoResponse);
    queue().runFor(1.0);
    EXPECT_TRUE(sled.link->writes.empty());
    EXPECT_EQ(channel->readBytesAvailable(), 0u);
    EXPECT_TRUE(channel->readData(5).empty());
    // The protocol can be opened again.
    EXPECT_NE(open(), nullptr);
}

}  // namespace
}  // namespace trevano
