// The MSR end to end: the facade and the real backend against the virtual sled's card reader.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BytesText.h"
#include "TestEnvironment.h"
#include "processors/MSRDataProcessor.h"
#include "sim/VirtualSled.h"
#include "sim/msr/CardReader.h"
#include "trevano/LinkCounters.h"
#include "trevano/Trevano.h"
#include "trevano/host/Log.h"
#include "unit/msr/MSRTestSupport.h"

namespace trevano {
namespace {

using testing::textOf;

using test::answer;
using test::MSRRecorder;
using Events = std::vector<std::string>;

// Runs the facade against a simulated reader and records what the delegate hears as strings such
// as "level:2", so a test compares one ordered list and sees wrong content, wrong order and extra
// callbacks alike. The calls on device queue work, and answers appear in app->events after the
// queue has run, which is why the tests call settle() before they check.
class MSREndToEndTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host::Device::setSystemVersion("17.2");
        // The sled owns the card reader, so this pointer is valid as long as the sled member
        // lives. The reader goes in before plug(), so that it is there when the library connects.
        reader = &sled.msr().emplaceComponent<sim::CardReader>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled.plug();
        queue().runFor(2.0);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test runs against
        // an MSR that did not start.
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.5);  // the channel becomes ready and starts writing
    }
    // Lets queued writes go out (one every 0.25 s) and their answers come back.
    void settle(double seconds = 1.0) { queue().runFor(seconds); }
    // For swipes that must be sent. A failed ASSERT returns from this helper alone: settle() is
    // skipped, but the calling test goes on to its own checks.
    void swipe(const sim::TestCard& card, sim::TrackMask readable = sim::kAllTracks) {
        ASSERT_TRUE(reader->swipe(card, readable));
        settle();
    }
    // One swipe is reported twice with the same content, first as text and then as bytes.
    static Events swipeEvents(const std::string& text) { return {"text:" + text, "bytes:" + text}; }

    sim::VirtualSled sled;
    sim::CardReader* reader = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<MSRRecorder> app = std::make_shared<MSRRecorder>();
};

TEST_F(MSREndToEndTest, EveryRequestIsAnsweredThroughItsCallback) {
    device->requestMSRSerialNumber();
    device->requestMSRFirmwareVersion();
    device->requestMSRTrackSettings();
    device->requestMSRSecurityLevel();
    // A command is 0x1B, the operation, the argument count, the arguments, then the XOR of all
    // bytes before it. Here that is 0x1B ^ 0x4E = 0x55; the zero count does not change it.
    const Bytes serialCommand{0x1B, 'N', 0x00, 0x1B ^ 'N'};
    device->msrPassThrough(serialCommand, true);
    settle();
    const Bytes serial = answer('N', "MSR00012345");
    // Answers are paired with requests in the order sent. The typed callbacks get the bare answer,
    // while the pass-through callback gets the same answer with its frame still on.
    EXPECT_EQ(app->events,
              (Events{"serial:" + textOf(serial), "firmware:" + textOf(answer('V', "1.04.2")),
                      "tracks:0", "level:2", "pass:" + textOf(test::framed(serial))}));
    // Each request leaves a record in this queue until its answer arrives; a record left over
    // would be matched with a later answer.
    EXPECT_TRUE(MSRDataProcessor::sharedMSRDataProcessor()->commandQueue().empty());
}

TEST_F(MSREndToEndTest, PassThroughGetsWhatTheReaderAnswers) {
    struct Case {
        const char* name;
        Bytes command;
        std::string answer;  // the whole read
    };
    const std::string refused = "MSR_NAK";
    // Apart from "bad check byte" and the plain text, the refused rows carry a correct check byte,
    // so the refusal comes from the named reason. For "too many arguments": 0x55 ^ 3 = 0x56, and ^
    // 1 ^ 2 ^ 3 leaves 0x56.
    const Case cases[] = {
        {"read command", {0x1B, 'L', 0x00, 0x1B ^ 'L'}, textOf(test::framed(answer('L', "2")))},
        {"bad check byte", {0x1B, 'N', 0x00, 0x00}, refused},
        {"unknown op", {0x1B, 'Q', 0x00, 0x1B ^ 'Q'}, refused},
        {"too many arguments", {0x1B, 'N', 0x03, 1, 2, 3, 0x1B ^ 'N' ^ 3 ^ 1 ^ 2 ^ 3}, refused},
        {"argument count off", {0x1B, 'T', 0x00, 0x1B ^ 'T'}, refused},
        {"bad code", {0x1B, 'T', 0x01, 'x', 0x1B ^ 'T' ^ 1 ^ 'x'}, refused},
        {"bytes that begin no command", {'h', 'e', 'l', 'l', 'o'}, refused},
        {"setting", {0x1B, 'E', 0x00, 0x1B ^ 'E'}, "MSR_ACK"},
    };
    for (const Case& c : cases) {
        app->events.clear();
        const std::size_t sent = reader->sent().size();
        device->msrPassThrough(c.command, true);
        settle();
        EXPECT_EQ(app->events, Events{"pass:" + c.answer}) << c.name;
        // Counted at the reader, so a second answer shows up even if it reached no callback.
        EXPECT_EQ(reader->sent().size(), sent + 1) << c.name << ": one answer";
    }
    // A command that reaches the reader a byte at a time is still carried out.
    host::Session::setOutputWindow(1);
    app->events.clear();
    device->requestMSRSecurityLevel();
    settle();
    // The window is set on the class and not on one session, so it is put back before anything
    // else runs.
    host::Session::setOutputWindow(4096);
    EXPECT_EQ(app->events, Events{"level:2"});
}

TEST_F(MSREndToEndTest, CorruptedCheckByteIsDeliveredAsInvalid) {
    reader->corruptNextAnswer();
    device->requestMSRFirmwareVersion();
    // The same request twice: the first answer is damaged and the second is clean, which shows
    // that the damaged one still used up its own request record.
    device->requestMSRFirmwareVersion();
    settle();
    Bytes corrupted = answer('V', "1.04.2");
    // ~ works on an int, so the cast is needed to get back to one byte: 0x55 becomes 0xAA.
    corrupted.back() = static_cast<std::uint8_t>(~corrupted.back());
    EXPECT_EQ(app->events, (Events{"firmware:" + textOf(corrupted) + " (invalid)",
                                   "firmware:" + textOf(answer('V', "1.04.2"))}));
}

TEST_F(MSREndToEndTest, SettingsAreKeptAndReadBack) {
    for (int s = TrackSelectionAnyTrack; s <= TrackSelectionAnyTrack2or3; ++s) {
        device->setMSRTrackSelection(static_cast<TrackSelection>(s));
        device->requestMSRTrackSettings();
    }
    // Ten settings and ten requests make 20 writes, one every 0.25 s, so about 5 s are needed
    // before the last answer.
    settle(6.0);
    Events expected;
    // Acknowledged settings produce no event, so just the ten read-backs are expected, each
    // showing the selection set right before it.
    for (int s = 0; s <= 9; ++s) expected.push_back("tracks:" + std::to_string(s));
    EXPECT_EQ(app->events, expected);

    app->events.clear();
    device->enableMSRCrypto(DUKPTkeymanagement, EnableAESEncryption);
    device->requestMSRSecurityLevel();
    device->enableMSRCrypto(Fixkeymanagement, EncryptionDisabled);
    device->requestMSRSecurityLevel();
    settle(2.0);
    // The level read back tells whether encryption is on: 3 after enabling it, 2 again after
    // disabling it.
    EXPECT_EQ(app->events, (Events{"level:3", "level:2"}));
    EXPECT_EQ(reader->commandsRefused(), 0u);
}

TEST_F(MSREndToEndTest, RefusedSettingChangesNothingAndDoesNotTakeAnotherRequestsAnswer) {
    device->setMSRTrackSelection(TrackSelectionRequire2);
    device->setMSRTrackSelection(TrackSelectionUndefined);  // refused with MSR_NAK
    // Queued right behind the refused setting: the MSR_NAK has to use up the setting's record, or
    // it would be taken for the serial number.
    device->requestMSRSerialNumber();
    // This acts on the simulated reader at once, while the device calls around it queue commands;
    // those still waiting are handled at level 4.
    reader->setFactorySecurityLevel('4');
    device->enableMSRCrypto(Fixkeymanagement, EncryptionDisabled);  // refused at level 4
    device->requestMSRTrackSettings();
    settle(2.0);
    EXPECT_EQ(reader->commandsRefused(), 2u);
    // The reader keeps the selection as a character. It is still the one from the first, accepted
    // setting.
    EXPECT_EQ(reader->trackSelection(), '2');
    EXPECT_EQ(app->events, (Events{"serial:" + textOf(answer('N', "MSR00012345")), "tracks:2"}));
}

TEST_F(MSREndToEndTest, SwipeOfEveryTrackCombinationIsDeliveredAsTextAndBytes) {
    const sim::TestCard& card = sim::testCards()[0];
    for (int s = TrackSelectionAnyTrack; s <= TrackSelectionAnyTrack2or3; ++s) {
        device->setMSRTrackSelection(static_cast<TrackSelection>(s));
        settle();
        // Starts at 1 because 0 would mean that no track was read.
        for (sim::TrackMask readable = 1; readable <= sim::kAllTracks; ++readable) {
            // What the selection lets through, per the format's description.
            sim::TrackMask sent = 0;
            if (s == 0) sent = readable;
            // Selections 1 to 7 are themselves masks of required tracks, and one missing track
            // blocks the whole swipe. With s = 3, readable 7 gives 7 & 3 = 3 and sends 3; readable
            // 5 gives 1, so nothing is sent.
            if (s >= 1 && s <= 7) sent = (readable & s) == static_cast<unsigned>(s) ? s : 0;
            // Selections 8 and 9 need just one track of their pair, so whatever was read of the
            // two is sent.
            if (s == 8) sent = readable & (sim::kTrack1 | sim::kTrack2);
            if (s == 9) sent = readable & (sim::kTrack2 | sim::kTrack3);

            app->events.clear();
            // Calls the reader directly, since the fixture's swipe() would fail the test on the
            // swipes that are meant to send nothing.
            const bool swiped = reader->swipe(card, readable);
            settle();
            EXPECT_EQ(swiped, sent != 0) << "selection " << s << ", read " << readable;
            if (sent == 0) {
                EXPECT_TRUE(app->events.empty());
                continue;
            }
            std::string text;
            if (sent & sim::kTrack1) text += card.track1();
            if (sent & sim::kTrack2) text += card.track2();
            if (sent & sim::kTrack3) text += card.track3();
            // One CR ends the whole swipe, not each track.
            text += "\r";
            EXPECT_EQ(app->events, swipeEvents(text)) << "selection " << s << ", read " << readable;
        }
    }
}

TEST_F(MSREndToEndTest, TestCardsAreLuhnValidAndReadInFull) {
    for (const sim::TestCard& card : sim::testCards()) {
        EXPECT_TRUE(sim::isLuhnValid(card.number)) << card.number;
        app->events.clear();
        swipe(card);
        EXPECT_EQ(app->events, swipeEvents(card.track1() + card.track2() + card.track3() + "\r"));
    }
    // The Luhn sum of 4111111111111111 is 30, a multiple of 10; ending in 2 makes it 31, which
    // fails.
    EXPECT_FALSE(sim::isLuhnValid("4111111111111112"));
    EXPECT_EQ(sim::withLuhnCheckDigit("411111111111111"), "4111111111111111");
}

TEST_F(MSREndToEndTest, EncryptedSwipeIsAnOpaqueBlock) {
    device->enableMSRCrypto(DUKPTkeymanagement, EnableTDESEncryption);
    settle();
    const sim::TestCard& card = sim::testCards()[1];
    swipe(card);
    ASSERT_EQ(app->events.size(), 2u);
    // Drops the five characters of "text:".
    const std::string block = app->events[0].substr(5);
    EXPECT_EQ(app->events[1], "bytes:" + block);
    // Six leading bytes, at least one 8-byte cipher block, ten more bytes and the end byte. It is
    // an ASSERT because the indexing below relies on this size.
    ASSERT_GE(block.size(), 6u + 8u + 10u + 1u);
    EXPECT_EQ(block.front(), '\x02');
    EXPECT_EQ(block.back(), '\x03');
    EXPECT_EQ(block.substr(1, 3), "T17");  // TDES, DUKPT, tracks 1 to 3
    // Big-endian length of the encrypted part. The casts matter where char is signed, as a byte
    // from 0x80 up would turn negative. Bytes 00 98 give 152 = 19 * 8, and a block of 6 + 152 + 10
    // + 1 = 169 bytes.
    const std::size_t length =
        (static_cast<unsigned char>(block[4]) << 8) | static_cast<unsigned char>(block[5]);
    EXPECT_EQ(length % 8, 0u);
    EXPECT_EQ(block.size(), 6u + length + 10u + 1u);
    EXPECT_EQ(block.find(card.number), std::string::npos);
}

TEST_F(MSREndToEndTest, AcknowledgementJoinedToASwipe) {
    // The acknowledgement of the next setting is held back until a swipe, so both packets are
    // counted after "before" is taken.
    reader->joinNextAcknowledgementToSwipe();
    device->enableMSRReader();
    settle();
    EXPECT_TRUE(app->events.empty());
    const std::uint64_t before = sled.msr().packetsDelivered();
    swipe(sim::testCards()[0], sim::kTrack2);
    EXPECT_EQ(sled.msr().packetsDelivered(), before + 2);  // two packets ...
    ASSERT_EQ(reader->sent().size(), 2u);                  // ... the acknowledgement first
    EXPECT_EQ(textOf(reader->sent()[0]), "MSR_ACK");
    // The acknowledgement must neither appear as an event nor end up in the card text.
    EXPECT_EQ(app->events, swipeEvents(sim::testCards()[0].track2() + "\r"));
}

TEST_F(MSREndToEndTest, TwoSwipesInOneReadAreBothDelivered) {
    const sim::TestCard& first = sim::testCards()[0];
    const sim::TestCard& second = sim::testCards()[1];
    const std::string a = first.track1() + first.track2() + first.track3() + "\r";
    const std::string b = second.track1() + second.track2() + second.track3() + "\r";
    ASSERT_TRUE(reader->swipeTwiceInOneRead(first, second));
    settle();
    // Both events of the first swipe come before those of the second.
    Events both = swipeEvents(a);
    for (const std::string& e : swipeEvents(b)) both.push_back(e);
    EXPECT_EQ(app->events, both);

    // Nothing waits behind them: the next answer comes with its own read.
    app->events.clear();
    device->requestMSRSerialNumber();
    settle();
    ASSERT_EQ(app->events.size(), 1u);
    EXPECT_EQ(app->events[0], "serial:" + textOf(answer('N', "MSR00012345")));
}

TEST_F(MSREndToEndTest, AnswersArrivingWhileACloseIsPending) {
    auto* real = device->TrevanoM();
    device->requestMSRSerialNumber();
    // The close begins before the answer is read: requests made now are dropped, the answer
    // still reaches its callback.
    ASSERT_TRUE(queue().runUntil([&] { return !sled.msr().transcript().empty(); }, 1.0));
    // Set by hand so that the session stays open. It must come after the serial command has gone
    // out, or that request would be dropped too.
    real->setPendingMSRShutdown_(true);
    device->requestMSRFirmwareVersion();
    settle();
    // No real close follows here, so the flag is cleared for the requests further down.
    real->setPendingMSRShutdown_(false);
    EXPECT_EQ(app->events, Events{"serial:" + textOf(answer('N', "MSR00012345"))});
    EXPECT_TRUE(MSRDataProcessor::sharedMSRDataProcessor()->commandQueue().empty());
    // One command without arguments is four bytes; a second one would make it eight.
    EXPECT_EQ(sled.msr().transcript().size(), 4u);  // the firmware request never went out

    // A close that ends the session before the answer is read loses that answer; its record
    // must not shift the pairing once the MSR runs again.
    app->events.clear();
    // The wait below ends as soon as the transcript has content, so the earlier bytes must go
    // first or it would end before the new command is written.
    sled.msr().clearTranscript();
    device->requestMSRSerialNumber();
    ASSERT_TRUE(queue().runUntil([&] { return !sled.msr().transcript().empty(); }, 1.0));
    device->stopMSRHardware();
    EXPECT_FALSE(device->isMSRRunning());
    settle();
    EXPECT_TRUE(app->events.empty());
    ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
    queue().runFor(1.5);
    // Deliberately not the serial number first: a stale serial record would then claim the track
    // settings' answer.
    device->requestMSRTrackSettings();
    device->requestMSRSerialNumber();
    settle();
    EXPECT_EQ(app->events, (Events{"tracks:0", "serial:" + textOf(answer('N', "MSR00012345"))}));
}

// A swipe damaged on the way while answers are awaited reaches no answer's callback and takes
// no request record: the answers after it are paired as before.
TEST_F(MSREndToEndTest, DamagedSwipeWhileARequestWaits) {
    const sim::TestCard& card = sim::testCards()[0];
    // Builds the message without sending it, to learn its length. From here on the name hides the
    // fixture's swipe(), hence the calls through reader.
    const Bytes swipe = *reader->swipeMessage(card);
    device->requestMSRSerialNumber();
    // The packet has three bytes before the message, and the message ends with the sentinel and
    // CR, so the sentinel is at size - 2. For a 40-byte message that is index 41. The mask is
    // XORed in.
    sled.msr().corruptPacket(3 + swipe.size() - 2, 0x01);  // its end sentinel
    ASSERT_TRUE(reader->swipe(card));
    device->msrPassThrough(Bytes{0x1B, 'V', 0x00, 0x1B ^ 'V'}, true);
    settle();
    const Bytes serial = answer('N', "MSR00012345");
    const Bytes firmware = answer('V', "1.04.2");
    EXPECT_EQ(app->events,
              (Events{"serial:" + textOf(serial), "pass:" + textOf(test::framed(firmware))}));
    EXPECT_EQ(linkCounters().msrDroppedMessages, 1u);  // what the application can read
}

TEST_F(MSREndToEndTest, NoCardDataReachesTheLog) {
    host::LogCapture log;
    for (int round = 0; round < 5; ++round) {
        for (int s = TrackSelectionAnyTrack; s <= TrackSelectionAnyTrack2or3; ++s) {
            device->setMSRTrackSelection(static_cast<TrackSelection>(s));
            settle();
            for (const sim::TestCard& card : sim::testCards()) reader->swipe(card);
            settle();
        }
    }
    device->enableMSRCrypto(DUKPTkeymanagement, EnableAESEncryption);
    settle();
    for (const sim::TestCard& card : sim::testCards()) swipe(card);
    // Back to plain data on all tracks, because the damaged swipe below is recognised by its
    // missing CR.
    device->enableMSRCrypto(Fixkeymanagement, EncryptionDisabled);
    device->setMSRTrackSelection(TrackSelectionAnyTrack);
    settle();
    // A swipe that lost its final CR is dropped as damaged; the log shows only its length.
    MSRDataProcessor::sharedMSRDataProcessor()->addDataRequestToQueue(RequestTypeMSRGeneralSetting);
    const sim::TestCard& card = sim::testCards()[0];
    const Bytes swipe = *reader->swipeMessage(card);
    sled.msr().corruptPacket(3 + swipe.size() - 1, 0x0D);  // CR becomes 0
    ASSERT_TRUE(reader->swipe(card));
    settle();
    // Makes sure the drop was really logged, so that the scan below covers that line as well.
    ASSERT_TRUE(log.contains("Dropped card data damaged on the way (" +
                             std::to_string(swipe.size()) + " bytes)"));
    // Guards against a scan that passes because little happened: 5 rounds of 10 selections give 50
    // swipes, or 100 events, for each card.
    EXPECT_GT(app->events.size(), 300u);

    for (const std::string& line : log.lines()) {
        for (const sim::TestCard& c : sim::testCards()) {
            // The first six and last four digits are searched for separately, so a number that is
            // masked in the middle fails too.
            EXPECT_EQ(line.find(c.number.substr(0, 6)), std::string::npos) << line;
            EXPECT_EQ(line.find(c.number.substr(c.number.size() - 4)), std::string::npos) << line;
            EXPECT_EQ(line.find(c.name), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace trevano
