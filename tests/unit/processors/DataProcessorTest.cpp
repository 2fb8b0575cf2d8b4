#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CollectingProcessor.h"
#include "processors/DataProcessor.h"
#include "processors/IncomingMessage.h"
#include "trevano/backend/DataRequestInfo.h"

namespace trevano::test {
namespace {

// Makes a read whose first byte is the header under test. The rest follows i * 7 + 1, so
// neighbouring bytes differ and a wrong cut shows up when the chunks are joined again.
Bytes filled(std::size_t size, std::uint8_t first) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    if (size > 0) data[0] = first;
    return data;
}

// A packet that begins a message: header, big-endian length, payload.
Bytes beginPacket(std::uint8_t header, std::uint16_t length, const Bytes& payload) {
    // The length is passed separately from the payload, so a first packet can announce more than
    // it carries: 600 is sent as 02 58 with only 497 bytes behind it.
    Bytes packet;
    packet.reserve(3 + payload.size());
    packet.push_back(header);
    packet.push_back(static_cast<std::uint8_t>(length >> 8));
    packet.push_back(static_cast<std::uint8_t>(length & 0xFF));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// One header byte and no length, so up to 499 payload bytes fit in a 500-byte packet. The older
// framing tests build their first packets with it too, since those have no length either.
Bytes continuationPacket(std::uint8_t header, const Bytes& payload) {
    Bytes packet;
    packet.reserve(1 + payload.size());
    packet.push_back(header);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Counts up from the seed and wraps after 256 values; with seed 3, byte 497 is 244. Lost or
// swapped parts therefore break the comparison.
Bytes payloadOf(std::size_t size, std::uint8_t seed) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(seed + i);
    return payload;
}

class CurrentFraming : public ::testing::Test {
protected:
    // Declared before the processor, so the revision is in place when the processor is built and
    // is removed only after the processor is gone.
    ScopedFirmwareRevision revision{"1.6.0"};
    CollectingProcessor processor;
};

class OlderFraming : public ::testing::Test {
protected:
    // Below 1.2.0, the lowest revision these tests show with the current framing.
    ScopedFirmwareRevision revision{"1.1.9"};
    CollectingProcessor processor;
};

// --- Records ------------------------------------------------------------------------------------

TEST(RequestTypeTest, ValuesAreNumberedInOrder) {
    // Pins the numbers, because inserting a value in the middle would shift all later ones. The
    // queue test below uses the raw numbers 35, 36 and 61.
    EXPECT_EQ(RequestTypeDecoderPassThrough, 0);
    EXPECT_EQ(RequestTypeDecoderSoftwareRevision, 7);
    EXPECT_EQ(RequestTypeDecoderRightOfCenteringWindow, 31);
    EXPECT_EQ(RequestTypeMSRPassThrough, 32);
    EXPECT_EQ(RequestTypeMSRSerialNumber, 35);
    EXPECT_EQ(RequestTypeMSRFrimwareVersion, 36);
    EXPECT_EQ(RequestTypeMSRAllSettings, 40);
    EXPECT_EQ(RequestTypePMPassThrough, 41);
    EXPECT_EQ(RequestYypePMGeneralSettings, 42);
    EXPECT_EQ(RequestTypePMTriggerKeyStatus, 51);
    EXPECT_EQ(RequestTypeBatteryType, 52);
    EXPECT_EQ(RequestTypeLedScheme, 59);
    EXPECT_EQ(RequestTypeNoResponse, 60);
    EXPECT_EQ(RequestTypeUndefined, 61);
    static_assert(sizeof(RequestType) == sizeof(std::int32_t));
}

TEST(DataRequestInfoTest, KeepsItsKind) {
    const DataRequestInfo info(RequestTypeMSRTrackSelection);
    EXPECT_EQ(info.requestType(), RequestTypeMSRTrackSelection);
}

TEST(IncomingMessageTest, CompleteOnceItHoldsTheExpectedSize) {
    IncomingMessage message(4, bytesOf("ab"));
    EXPECT_EQ(message.expectedSize(), 4);
    EXPECT_FALSE(message.isMessageComplete());
    // messageData hands out the message's own buffer; completeness follows from its size at the
    // time of the call, with no separate flag to update.
    message.messageData().push_back('c');
    message.messageData().push_back('d');
    EXPECT_TRUE(message.isMessageComplete());
    EXPECT_EQ(message.messageString(), "abcd");
}

TEST(IncomingMessageTest, ExpectedSizeZeroIsCompleteAtOnce) {
    EXPECT_TRUE(IncomingMessage(0, {}).isMessageComplete());
    // More bytes than expected still count as complete.
    EXPECT_TRUE(IncomingMessage(0, bytesOf("x")).isMessageComplete());
}

TEST(IncomingMessageTest, MessageStringKeepsEveryByte) {
    const IncomingMessage message(3, Bytes{'A', 0x00, 0xFF});
    const std::string text = message.messageString();
    // Checked first because a string built up to the first zero byte would end after "A", and the
    // index accesses below would then be out of range.
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(static_cast<std::uint8_t>(text[1]), 0x00);
    EXPECT_EQ(static_cast<std::uint8_t>(text[2]), 0xFF);
}

// --- Request queue -----------------------------------------------------------------------------

TEST(RequestQueueTest, FirstInFirstOutThenUndefined) {
    CollectingProcessor processor;
    EXPECT_FALSE(processor.isCommandAvailable());
    // An empty queue answers with a value rather than failing, so callers can drain it until
    // RequestTypeUndefined appears.
    EXPECT_EQ(processor.getAndRemoveNextCommand(), RequestTypeUndefined);
    processor.addDataRequestToQueue(static_cast<RequestType>(35));
    processor.addDataRequestToQueue(static_cast<RequestType>(36));
    EXPECT_TRUE(processor.isCommandAvailable());
    EXPECT_EQ(processor.getAndRemoveNextCommand(), 35);
    EXPECT_EQ(processor.getAndRemoveNextCommand(), 36);
    EXPECT_EQ(processor.getAndRemoveNextCommand(), 61);
    EXPECT_FALSE(processor.isCommandAvailable());
}

// --- Message list ------------------------------------------------------------------------------

TEST(MessageListTest, NewestAtFrontOldestTakenFirst) {
    CollectingProcessor processor;
    // Both getters must cope with an empty list, and availability must be false there, since drain
    // loops test it first.
    EXPECT_EQ(processor.getNextMessage(), nullptr);
    EXPECT_EQ(processor.getAndRemoveNextMessage(), nullptr);
    EXPECT_FALSE(processor.isCompleteMessageAvaiable());

    processor.addIncomingMessage(std::make_unique<IncomingMessage>(1, bytesOf("a")));
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(1, bytesOf("b")));
    processor.addIncomingMessage(nullptr);  // ignored
    // The null pointer must not become an entry; later walks over the list would otherwise
    // dereference it.
    ASSERT_EQ(processor.incomingMessage().size(), 2u);
    EXPECT_EQ(processor.incomingMessage().front()->messageString(), "b");
    EXPECT_EQ(processor.getNextMessage()->messageString(), "a");
    EXPECT_EQ(processor.incomingMessage().size(), 2u);  // getNextMessage keeps it
    EXPECT_EQ(processor.getAndRemoveNextMessage()->messageString(), "a");
    EXPECT_EQ(processor.getAndRemoveNextMessage()->messageString(), "b");
    EXPECT_EQ(processor.getAndRemoveNextMessage(), nullptr);
}

TEST(MessageListTest, OnlyTheOldestDecidesAvailability) {
    CollectingProcessor processor;
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(5, bytesOf("ab")));
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(1, bytesOf("c")));
    // The newer message is whole but has to wait: handing it out first would break the order of
    // arrival.
    EXPECT_FALSE(processor.isCompleteMessageAvaiable());
}

TEST(FieldsTest, InitialValuesAndSetters) {
    CollectingProcessor processor;
    EXPECT_TRUE(processor.commandQueue().empty());
    EXPECT_TRUE(processor.incomingMessage().empty());
    EXPECT_EQ(processor.messageByteCount(), 0);
    EXPECT_EQ(processor.messageReadByteCount(), 0);
    EXPECT_FALSE(processor.partialMessage());
    processor.setMessageByteCount(7);
    processor.setMessageReadByteCount(3);
    processor.setPartialMessage(true);
    EXPECT_EQ(processor.messageByteCount(), 7);
    EXPECT_EQ(processor.messageReadByteCount(), 3);
    EXPECT_TRUE(processor.partialMessage());
    // Replaces the whole queue; the request set here is the next one taken.
    processor.setCommandQueue({DataRequestInfo(RequestTypeLedScheme)});
    EXPECT_EQ(processor.getAndRemoveNextCommand(), RequestTypeLedScheme);
}

// --- Framing choice ----------------------------------------------------------------------------

TEST(FramingChoiceTest, NoSourceMeansNotAvailableAndOlderFraming) {
    // Clears whatever source might be set, as this test needs the state with none.
    DataProcessor::setFirmwareRevisionSource(nullptr);
    CollectingProcessor processor;
    EXPECT_EQ(DataProcessor::firmwareRevision(), "Not Available");
    EXPECT_TRUE(processor.usesOlderFraming());
}

TEST(FramingChoiceTest, FollowsTheRevisionText) {
    std::string revision = "1.1.9";
    int calls = 0;
    DataProcessor::setFirmwareRevisionSource([&] {
        ++calls;
        return revision;
    });
    CollectingProcessor processor;
    EXPECT_TRUE(processor.usesOlderFraming());
    // The text is read when the source is installed and at each refresh, never per use: a
    // change of the text counts only once it is handed over.
    revision = "1.2.0";
    EXPECT_TRUE(processor.usesOlderFraming());
    DataProcessor::refreshFirmwareRevision();
    EXPECT_FALSE(processor.usesOlderFraming());
    EXPECT_EQ(DataProcessor::firmwareRevision(), "1.2.0");
    revision = "1.10";
    DataProcessor::refreshFirmwareRevision();
    EXPECT_FALSE(processor.usesOlderFraming());
    revision = "0(emulator)";
    DataProcessor::refreshFirmwareRevision();
    EXPECT_TRUE(processor.usesOlderFraming());
    EXPECT_TRUE(processor.usesOlderFraming());
    EXPECT_EQ(calls, 4);
    DataProcessor::setFirmwareRevisionSource(nullptr);
}

// --- Cutting into chunks, older framing (no revision source: "Not Available") -------------------

TEST(ChunkingTest, MultiPacketReadIsCutInto500ByteChunks) {
    CollectingProcessor processor;
    // 0x13 is packet 1 of 3. 1200 bytes give 500, 500 and 200, and each cut falls where the next
    // packet's header is expected.
    const Bytes read = filled(1200, 0x13);
    const std::vector<Bytes> chunks = processor.getMessageChunksFromData(read);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 500u);
    EXPECT_EQ(chunks[1].size(), 500u);
    EXPECT_EQ(chunks[2].size(), 200u);
    EXPECT_EQ(concat({chunks[0], chunks[1], chunks[2]}), read);
}

TEST(ChunkingTest, SinglePacketReadIsOneChunkWhateverItsLength) {
    CollectingProcessor processor;
    // With a total of 1 there is no later packet header to cut at, so even 70000 bytes stay
    // together; size 1 is a header alone.
    for (const std::size_t size : {1u, 3u, 500u, 1200u, 70000u}) {
        const Bytes read = filled(size, 0x11);
        const std::vector<Bytes> chunks = processor.getMessageChunksFromData(read);
        ASSERT_EQ(chunks.size(), 1u) << size;
        EXPECT_EQ(chunks[0], read);
    }
    // Total packets 0 counts like 1.
    EXPECT_EQ(processor.getMessageChunksFromData(filled(1200, 0x10)).size(), 1u);
}

TEST(ChunkingTest, PacketNumberZeroOrEmptyReadYieldsNothing) {
    CollectingProcessor processor;
    // A high half of 0 is no valid packet number, whatever the total in the low half says.
    EXPECT_TRUE(processor.getMessageChunksFromData(filled(1200, 0x0F)).empty());
    EXPECT_TRUE(processor.getMessageChunksFromData(filled(5, 0x00)).empty());
    EXPECT_TRUE(processor.getMessageChunksFromData({}).empty());
}

TEST(ChunkingTest, ExactMultipleOf500HasNoEmptyTail) {
    CollectingProcessor processor;
    const std::vector<Bytes> chunks = processor.getMessageChunksFromData(filled(1000, 0x12));
    // 1000 / 500 leaves no remainder, and an empty third chunk would reach the loader without a
    // header.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].size(), 500u);
}

// --- Current framing ---------------------------------------------------------------------------

TEST_F(CurrentFraming, OneSinglePacketMessage) {
    processor.loadIncomingMessagesFromDataChunk(beginPacket(0x11, 5, bytesOf("hello")));
    ASSERT_EQ(processor.incomingMessage().size(), 1u);
    const IncomingMessage& message = *processor.getNextMessage();
    EXPECT_EQ(message.expectedSize(), 5);
    EXPECT_TRUE(message.isMessageComplete());
    EXPECT_EQ(message.messageString(), "hello");
    EXPECT_FALSE(processor.partialMessage());
}

TEST_F(CurrentFraming, SixHundredBytesInTwoPackets) {
    const Bytes payload = payloadOf(600, 3);
    // A 500-byte first packet gives 1 byte to the header and 2 to the length, which leaves 497;
    // the other 103 travel in the second packet.
    const Bytes first(payload.begin(), payload.begin() + 497);
    const Bytes second(payload.begin() + 497, payload.end());
    processor.loadIncomingMessagesFromDataChunk(beginPacket(0x12, 600, first));
    ASSERT_EQ(processor.incomingMessage().size(), 1u);
    EXPECT_EQ(processor.getNextMessage()->expectedSize(), 600);
    EXPECT_EQ(processor.getNextMessage()->messageData().size(), 497u);
    EXPECT_FALSE(processor.isCompleteMessageAvaiable());
    // While bytes are due, the processor remembers both the announced size and the bytes held, and
    // uses them to place the next continuation.
    EXPECT_TRUE(processor.partialMessage());
    EXPECT_EQ(processor.messageByteCount(), 600);
    EXPECT_EQ(processor.messageReadByteCount(), 497);

    processor.loadIncomingMessagesFromDataChunk(continuationPacket(0x22, second));
    ASSERT_EQ(processor.incomingMessage().size(), 1u);
    EXPECT_EQ(processor.getNextMessage()->messageData(), payload);
    EXPECT_TRUE(processor.isCompleteMessageAvaiable());
    // Nothing more is due.
    EXPECT_FALSE(processor.partialMessage());
    // The count keeps its final value after completion; only partialMessage tells whether more is
    // expected.
    EXPECT_EQ(processor.messageReadByteCount(), 600);
}

TEST_F(CurrentFraming, SixHundredBytesThroughProcessesData) {
    const Bytes payload = payloadOf(600, 9);
    const Bytes read =
        concat({beginPacket(0x12, 600, Bytes(payload.begin(), payload.begin() + 497)),
                continuationPacket(0x22, Bytes(payload.begin() + 497, payload.end()))});
    // 600 payload bytes, 3 bytes of first header and length, and 1 continuation header.
    ASSERT_EQ(read.size(), 604u);
    processor.feed(read);  // cut at 500: both packets in one read
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageData(), payload);
}

TEST_F(CurrentFraming, TwoWholeMessagesInOneChunk) {
    processor.loadIncomingMessagesFromDataChunk(
        concat({beginPacket(0x11, 3, bytesOf("abc")), beginPacket(0x11, 2, bytesOf("de"))}));
    // The loader has to go on after the first message's 3 + 3 bytes and read a new header there.
    ASSERT_EQ(processor.incomingMessage().size(), 2u);
    EXPECT_EQ(processor.incomingMessage().back()->messageString(), "abc");  // oldest
    EXPECT_EQ(processor.incomingMessage().front()->messageString(), "de");
    EXPECT_EQ(processor.getAndRemoveNextMessage()->expectedSize(), 3);
    EXPECT_EQ(processor.getAndRemoveNextMessage()->expectedSize(), 2);
}

TEST_F(CurrentFraming, MessageThatContinuesAfterAnotherInTheSameRead) {
    // "abc" whole, then a 600-byte message starting in this read and ending in the next.
    const Bytes long600 = payloadOf(600, 2);
    processor.feed(concat({beginPacket(0x11, 3, bytesOf("abc")),
                           beginPacket(0x12, 600, Bytes(long600.begin(), long600.begin() + 497))}));
    // The long message is still incomplete, so the drain loop must stop after "abc" and leave it
    // in the processor until the next read.
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageString(), "abc");
    processor.feed(continuationPacket(0x22, Bytes(long600.begin() + 497, long600.end())));
    ASSERT_EQ(processor.messages.size(), 2u);
    EXPECT_EQ(processor.messages[1]->messageData(), long600);
}

TEST_F(CurrentFraming, LastPacketFollowedByAnotherMessageInTheSameChunk) {
    const Bytes long600 = payloadOf(600, 4);
    processor.loadIncomingMessagesFromDataChunk(
        beginPacket(0x12, 600, Bytes(long600.begin(), long600.begin() + 497)));
    // 103 bytes are still due, so the loader takes exactly those after the header; whatever
    // follows is parsed as a new start packet and not appended.
    processor.loadIncomingMessagesFromDataChunk(
        concat({continuationPacket(0x22, Bytes(long600.begin() + 497, long600.end())),
                beginPacket(0x11, 2, bytesOf("xy"))}));
    ASSERT_EQ(processor.incomingMessage().size(), 2u);
    EXPECT_EQ(processor.getAndRemoveNextMessage()->messageData(), long600);
    EXPECT_EQ(processor.getAndRemoveNextMessage()->messageString(), "xy");
}

TEST_F(CurrentFraming, ContinuationGoesToTheMessageItContinues) {
    const Bytes long600 = payloadOf(600, 6);
    processor.loadIncomingMessagesFromDataChunk(beginPacket(0x11, 1, bytesOf("x")));
    processor.loadIncomingMessagesFromDataChunk(
        beginPacket(0x12, 600, Bytes(long600.begin(), long600.begin() + 497)));
    // The complete "x" has not been taken and sits at the back as the oldest entry. The
    // continuation must go to the front one, or "x" would grow to 104 bytes.
    processor.loadIncomingMessagesFromDataChunk(
        continuationPacket(0x22, Bytes(long600.begin() + 497, long600.end())));
    ASSERT_EQ(processor.incomingMessage().size(), 2u);
    EXPECT_EQ(processor.incomingMessage().back()->messageString(), "x");
    EXPECT_EQ(processor.incomingMessage().front()->messageData(), long600);
}

TEST_F(CurrentFraming, MiddlePacketsAccumulate) {
    const Bytes payload = payloadOf(1200, 1);
    processor.loadIncomingMessagesFromDataChunk(
        beginPacket(0x13, 1200, Bytes(payload.begin(), payload.begin() + 497)));
    processor.loadIncomingMessagesFromDataChunk(
        continuationPacket(0x23, Bytes(payload.begin() + 497, payload.begin() + 996)));
    // 497 + 499 = 996; the last packet brings the remaining 204.
    EXPECT_EQ(processor.messageReadByteCount(), 996);
    EXPECT_FALSE(processor.isCompleteMessageAvaiable());
    processor.loadIncomingMessagesFromDataChunk(
        continuationPacket(0x33, Bytes(payload.begin() + 996, payload.end())));
    ASSERT_TRUE(processor.isCompleteMessageAvaiable());
    EXPECT_EQ(processor.getNextMessage()->messageData(), payload);
}

TEST_F(CurrentFraming, ZeroLengthMessageIsEmptyAndComplete) {
    processor.feed(Bytes{0x11, 0x00, 0x00});
    // An empty message still takes up its 3 header bytes, so the loader must step over them to
    // find "z" in the same read.
    processor.feed(concat({Bytes{0x11, 0x00, 0x00}, beginPacket(0x11, 1, bytesOf("z"))}));
    ASSERT_EQ(processor.messages.size(), 3u);
    EXPECT_EQ(processor.messages[0]->expectedSize(), 0);
    EXPECT_TRUE(processor.messages[0]->messageData().empty());
    EXPECT_TRUE(processor.messages[1]->messageData().empty());
    EXPECT_EQ(processor.messages[2]->messageString(), "z");
}

// A start header counts only with a length its packet total can carry: a packet holds 500
// bytes, a message at most 15 packets. One that does not fit is no message; what follows is.
TEST_F(CurrentFraming, LengthMustFitThePacketTotal) {
    // With n packets the length must lie above what n - 1 packets can hold: 1 packet up to 497, 2
    // from 498 to 996, 3 from 997, and 15 up to 497 + 14 * 499 = 7483. A total of 0 counts as 1.
    // Too short is refused as well as too long, hence 0x12 with 497 is no message.
    struct Case {
        std::uint8_t header;
        std::uint16_t length;
        bool fits;
    };
    const Case cases[] = {
        {0x11, 0, true},       {0x11, 497, true},  {0x11, 498, false},  {0x10, 5, true},
        {0x12, 497, false},    {0x12, 498, true},  {0x12, 996, true},   {0x12, 997, false},
        {0x13, 997, true},     {0x1F, 7483, true}, {0x1F, 7484, false}, {0x1F, 0xFFFF, false},
        {0x11, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        // The bytes as such a header would have them: 497 in the first packet, 499 in each later
        // one, each with the header's packet total.
        const Bytes payload = payloadOf(c.length, 'a');
        const std::size_t first = std::min<std::size_t>(payload.size(), 497);
        Bytes stream =
            beginPacket(c.header, c.length, Bytes(payload.begin(), payload.begin() + first));
        unsigned number = 2;
        // Each further packet takes up to 499 bytes. For lengths beyond 15 packets the number no
        // longer fits in four bits and the cast drops the excess, so packet 16 gets number 0.
        for (std::size_t at = first; at < payload.size(); at += 499, ++number) {
            const std::size_t end = std::min<std::size_t>(at + 499, payload.size());
            stream =
                concat({stream, continuationPacket(
                                    static_cast<std::uint8_t>((number << 4) | (c.header & 0x0F)),
                                    Bytes(payload.begin() + at, payload.begin() + end))});
        }
        // This message must be found even after a refused one. The refused payload offers no false
        // start in runs such as 11 12 13, which would claim 0x1213 = 4627 bytes from a single
        // packet.
        stream = concat({stream, beginPacket(0x11, 4, bytesOf("next"))});
        CollectingProcessor fresh;
        fresh.feed(stream);
        const std::string label = std::to_string(c.header) + "/" + std::to_string(c.length);
        // ASSERT, because back() and the index access below need at least one message.
        ASSERT_EQ(fresh.messages.size(), c.fits ? 2u : 1u) << label;
        EXPECT_EQ(fresh.messages.back()->messageString(), "next") << label;
        if (c.fits) {
            EXPECT_EQ(fresh.messages[0]->messageData(), payload) << label;
        }
    }
}

// --- Older framing -----------------------------------------------------------------------------

TEST_F(OlderFraming, FirstPacketMakesMessageLaterPacketsAppend) {
    // The payload starts directly after the single header byte. The expected size is 0 because
    // nothing in the packet announces one.
    processor.loadIncomingMessagesFromDataChunk(continuationPacket(0x12, bytesOf("first")));
    ASSERT_EQ(processor.incomingMessage().size(), 1u);
    EXPECT_EQ(processor.getNextMessage()->expectedSize(), 0);
    EXPECT_EQ(processor.getNextMessage()->messageString(), "first");
    processor.loadIncomingMessagesFromDataChunk(continuationPacket(0x22, bytesOf("second")));
    // The second packet extends the existing message instead of adding another; this works only
    // while the first is still in the list.
    ASSERT_EQ(processor.incomingMessage().size(), 1u);
    EXPECT_EQ(processor.getNextMessage()->messageString(), "firstsecond");
}

TEST_F(OlderFraming, NoLengthFieldIsRead) {
    // In the current framing FF FF would be a length; here both bytes are ordinary payload.
    processor.feed(Bytes{0x11, 0xFF, 0xFF, 'a'});
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageData(), (Bytes{0xFF, 0xFF, 'a'}));
}

TEST_F(OlderFraming, HeaderOnlyChunkMakesAnEmptyMessage) {
    // A header with nothing behind it still counts as a first packet, whereas the current framing
    // drops such a chunk.
    processor.feed(Bytes{0x11});
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_TRUE(processor.messages[0]->messageData().empty());
}

TEST_F(OlderFraming, DrainedMessageLeavesContinuationNothingToAppendTo) {
    // Expected size 0 is complete at once, so a draining processor takes the first packet
    // before its continuation arrives; the continuation then has no message and is dropped.
    processor.feed(continuationPacket(0x12, bytesOf("first")));
    processor.feed(continuationPacket(0x22, bytesOf("second")));
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageString(), "first");
    EXPECT_TRUE(processor.incomingMessage().empty());
}

// --- Unsafe input ------------------------------------------------------------------------------

TEST_F(CurrentFraming, BeginningChunkShorterThanThreeBytesIsDropped) {
    // The length sits in the second and third bytes, so reading it from a shorter chunk would run
    // past the end. The call with no bytes lacks even the header.
    processor.loadIncomingMessagesFromDataChunk(Bytes{0x11});
    processor.loadIncomingMessagesFromDataChunk(Bytes{0x11, 0x00});
    processor.loadIncomingMessagesFromDataChunk(Bytes{});
    EXPECT_TRUE(processor.incomingMessage().empty());
    EXPECT_FALSE(processor.partialMessage());
    // Shows that the dropped pieces leave no state behind that would disturb the next message.
    processor.feed(beginPacket(0x11, 2, bytesOf("ok")));
    ASSERT_EQ(processor.messages.size(), 1u);
}

TEST_F(CurrentFraming, ShortLastPacketIsDroppedAndTheMessageGivenUp) {
    const Bytes long600 = payloadOf(600, 8);
    // Straight into the loader: the last packet lacks bytes, so the message is given up.
    processor.loadIncomingMessagesFromDataChunk(
        beginPacket(0x12, 600, Bytes(long600.begin(), long600.begin() + 497)));
    // Only 53 of the 103 bytes due. Nothing can follow a last packet, so when it is handed to the
    // loader short, the message can never be completed.
    processor.loadIncomingMessagesFromDataChunk(
        continuationPacket(0x22, Bytes(long600.begin() + 497, long600.begin() + 550)));
    EXPECT_TRUE(processor.incomingMessage().empty());
    EXPECT_FALSE(processor.partialMessage());
    EXPECT_EQ(processor.droppedMessageCount(), 1u);

    // Through processesData the short packet waits for its bytes; a read that begins with a
    // whole packet of its own ends the wait.
    processor.feed(beginPacket(0x12, 600, Bytes(long600.begin(), long600.begin() + 497)));
    processor.feed(continuationPacket(0x22, Bytes(long600.begin() + 497, long600.begin() + 550)));
    // Unlike the direct call above, feed holds the short packet back, since the rest may arrive
    // with the next read.
    EXPECT_TRUE(processor.messages.empty());
    processor.feed(beginPacket(0x11, 2, bytesOf("ok")));
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageString(), "ok");
    // The counter runs over the processor's lifetime: one drop from the direct call, one from the
    // wait that ended.
    EXPECT_EQ(processor.droppedMessageCount(), 2u);
}

TEST_F(CurrentFraming, BytesTooFewForTheNextHeaderAreDroppedFromAChunk) {
    for (const Bytes& tail : {Bytes{0x11}, Bytes{0x11, 0x00}}) {
        CollectingProcessor fresh;
        fresh.loadIncomingMessagesFromDataChunk(
            concat({beginPacket(0x11, 2, bytesOf("ab")), tail}));
        ASSERT_EQ(fresh.incomingMessage().size(), 1u);
        EXPECT_EQ(fresh.getNextMessage()->messageString(), "ab");
        // The one or two leftover bytes cannot hold a start header with its length; they are
        // counted as skipped, and the message before them is kept.
        EXPECT_EQ(fresh.skippedByteCount(), tail.size());
    }
}

TEST_F(CurrentFraming, ContinuationWithNoMessageIsDropped) {
    // Builds a state in which a message seems to be under way (100 due, 10 held) while the list is
    // empty. The 90 bytes would fit the counts exactly, yet there is no entry to append them to.
    processor.setPartialMessage(true);
    processor.setMessageByteCount(100);
    processor.setMessageReadByteCount(10);
    processor.loadIncomingMessagesFromDataChunk(continuationPacket(0x22, payloadOf(90, 0)));
    // Set again for a second try with a middle packet, which must be dropped in the same way.
    processor.setPartialMessage(true);
    processor.loadIncomingMessagesFromDataChunk(continuationPacket(0x23, payloadOf(20, 0)));
    EXPECT_TRUE(processor.incomingMessage().empty());
    EXPECT_FALSE(processor.partialMessage());
}

TEST_F(OlderFraming, ContinuationWithNoMessageIsDropped) {
    // Here nothing was drained beforehand; the list is empty from the start.
    processor.loadIncomingMessagesFromDataChunk(continuationPacket(0x22, bytesOf("lost")));
    EXPECT_TRUE(processor.incomingMessage().empty());
}

TEST_F(CurrentFraming, CountsSetFromOutsideDoNotMakeAContinuation) {
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(5, bytesOf("abcde")));
    processor.setPartialMessage(true);
    // More bytes read than expected would make the remainder 5 - 10 = -5, and as an unsigned size
    // that would be huge. The finished message must not take the new bytes, and the partial state
    // is cleared.
    processor.setMessageByteCount(5);
    processor.setMessageReadByteCount(10);
    processor.loadIncomingMessagesFromDataChunk(Bytes{0x22, 'x', 'y'});
    ASSERT_EQ(processor.incomingMessage().size(), 1u);
    EXPECT_EQ(processor.getNextMessage()->messageString(), "abcde");
    EXPECT_FALSE(processor.partialMessage());
}

// --- Lost-packet mend --------------------------------------------------------------------------

TEST_F(CurrentFraming, LostMiddlePacketDoesNotBlockTheNextMessage) {
    const Bytes lost = payloadOf(1200, 1);
    processor.feed(beginPacket(0x13, 1200, Bytes(lost.begin(), lost.begin() + 497)));
    // Packet 0x23 is lost; the last packet cannot complete the message.
    processor.feed(continuationPacket(0x33, Bytes(lost.begin() + 996, lost.end())));
    processor.feed(beginPacket(0x11, 4, bytesOf("good")));
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageString(), "good");
    // Without the mend, the incomplete message would remain the oldest entry and keep everything
    // after it from being handed out.
    EXPECT_TRUE(processor.incomingMessage().empty());
}

TEST_F(CurrentFraming, LostLastPacketDoesNotBlockTheNextMessage) {
    processor.feed(beginPacket(0x12, 600, payloadOf(497, 0)));
    // Packet 0x22 is lost.
    processor.feed(beginPacket(0x11, 4, bytesOf("good")));
    // The new start packet is the sign that the old message will get no more bytes; it is dropped
    // at that moment.
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageString(), "good");
    EXPECT_EQ(processor.droppedMessageCount(), 1u);
    // And the channel goes on working: a multi-packet message after it assembles.
    const Bytes payload = payloadOf(600, 4);
    processor.feed(concat({beginPacket(0x12, 600, Bytes(payload.begin(), payload.begin() + 497)),
                           continuationPacket(0x22, Bytes(payload.begin() + 497, payload.end()))}));
    ASSERT_EQ(processor.messages.size(), 2u);
    EXPECT_EQ(processor.messages[1]->messageData(), payload);
}

TEST_F(CurrentFraming, MendKeepsCompleteMessagesInOrder) {
    // Without draining: an incomplete stale message, then a complete one, then a new message.
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(9, bytesOf("stale")));
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(2, bytesOf("ok")));
    EXPECT_FALSE(processor.isCompleteMessageAvaiable());
    processor.loadIncomingMessagesFromDataChunk(beginPacket(0x11, 3, bytesOf("new")));
    // Only the incomplete entry goes: "ok" keeps its place ahead of "new", so the order of arrival
    // still holds.
    ASSERT_EQ(processor.incomingMessage().size(), 2u);
    EXPECT_EQ(processor.getAndRemoveNextMessage()->messageString(), "ok");
    EXPECT_EQ(processor.getAndRemoveNextMessage()->messageString(), "new");
}

TEST_F(OlderFraming, NewMessageDropsStaleIncompleteOne) {
    // Messages built by the older framing expect 0 bytes and are complete at once, so the
    // incomplete one has to be put in by hand.
    processor.addIncomingMessage(std::make_unique<IncomingMessage>(9, bytesOf("stale")));
    processor.feed(continuationPacket(0x11, bytesOf("fresh")));
    ASSERT_EQ(processor.messages.size(), 1u);
    EXPECT_EQ(processor.messages[0]->messageString(), "fresh");
    EXPECT_EQ(processor.droppedMessageCount(), 1u);
}

}  // namespace
}  // namespace trevano::test
