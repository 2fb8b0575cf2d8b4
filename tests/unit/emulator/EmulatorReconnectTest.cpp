// The emulated backend's reopen: its channels never close, so it gives back what is started.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "emulator/TrevanoEmulator.h"
#include "trevano/ProtocolStrings.h"

namespace trevano {
namespace {

// Keeps every report in order, not just the latest, so a second report for one reopen shows in the
// count.
class ReportRecorder : public TrevanoDelegate<ReportRecorder> {
public:
    std::vector<ReconnectResult> results;
    void sledReconnected(const ReconnectResult& result) override { results.push_back(result); }
};

class EmulatorReconnectTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        emulator->addTrevanoDelegate_(recorder);
    }
    // The code travels between two markers in one string, the marker being both prefix and suffix.
    void scripted(const std::string& code) {
        emulator->paserCommands(std::string(EmulatorCommandMarker) + code +
                                std::string(EmulatorCommandMarker));
    }

    std::shared_ptr<ReportRecorder> recorder = std::make_shared<ReportRecorder>();
    // Declared after the recorder and so destroyed before it, while the fixture still holds the
    // delegate.
    std::unique_ptr<TrevanoEmulator> emulator = std::make_unique<TrevanoEmulator>();
};

TEST_F(EmulatorReconnectTest, GivesBackTheStartedChannelsOnceWhileConnected) {
    scripted("02:");
    emulator->startDecoderHardware_();
    emulator->startMSRHardware_();
    queue().runFor(1.5);

    ASSERT_EQ(emulator->reopenChannels_(), ReopenChannelsStarted);
    // Called before the queue runs again, this joins the reopen already under way and brings no
    // report of its own.
    EXPECT_EQ(emulator->reopenChannels_(), ReopenChannelsJoined);
    queue().runFor(0.2);
    EXPECT_TRUE(recorder->results.empty());
    // The report is not there after 0.2 but must be after a further 5.0, a span that also leaves
    // room for an unwanted second one.
    queue().runFor(5.0);
    ASSERT_EQ(recorder->results.size(), 1u);
    EXPECT_EQ(recorder->results[0].back,
              (std::vector<std::string>{decoderProtocolString(), msrProtocolString()}));
    EXPECT_TRUE(recorder->results[0].allBack());
    EXPECT_TRUE(recorder->results[0].sledAttached);
}

TEST_F(EmulatorReconnectTest, WithoutTheEmulatedSledNothingIsBack) {
    scripted("02:");
    emulator->startDecoderHardware_();
    // A stopped channel belongs in neither list, which is why only the decoder is expected below.
    emulator->stopMSRHardware_();
    scripted("03:");
    // The absent sled does not change the return value; it shows in the report, as a reason and a
    // connection status for the channel.
    ASSERT_EQ(emulator->reopenChannels_(), ReopenChannelsStarted);
    queue().runFor(1.0);
    ASSERT_EQ(recorder->results.size(), 1u);
    EXPECT_TRUE(recorder->results[0].back.empty());
    const std::vector<ChannelNotBack> expected = {
        ChannelNotBack{decoderProtocolString(), ChannelNotBackReasonNoSled,
                       ProtocolConnectionUnableToConnectNOAccessary}};
    EXPECT_EQ(recorder->results[0].notBack, expected);
    EXPECT_FALSE(recorder->results[0].sledAttached);
}

}  // namespace
}  // namespace trevano
