/*
 * Checks how a virtual sled turns messages into the byte chunks that a phone reads, and how its
 * firmware revision selects the format. From 1.2.0 on, the first packet carries the message length
 * and short messages may share a packet; older firmware does neither. A packet holds at most 500
 * bytes, headers included. The firmware and extra protocols are set before plug(), the phone
 * connects before anything is sent, and drain() delivers the data before the reads are compared.
 */
#include "sim/Framing.h"

#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace trevano::sim {
namespace {

using testing::bytesOf;
using testing::cat;
using testing::pattern;
using testing::Phone;
using testing::SimTest;
using testing::slice;

TEST(RevisionTest, ComparesLeadingDigitsOfEachComponent) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // A component without leading digits counts as zero, so "1.x.5" equals "1.0.5" and the empty
    // string is below "1.2.0". Text after the digits is ignored: "1.3rc1" wins with 3 > 2 before
    // the last component matters. Very long numbers must stay large instead of wrapping round.
    const Case cases[] = {
        {"1.2.0", "1.2.0", 0},      {"1.2", "1.2.0", 0},       {"1.1.9", "1.2.0", -1},
        {"1.10.0", "1.2.0", 1},     {"1.2.0beta", "1.2.0", 0}, {"1.3rc1", "1.2.9", 1},
        {"", "1.2.0", -1},          {"2", "1.9.9", 1},         {"01.02", "1.2", 0},
        {"1.x.5", "1.0.5", 0},      {"1.2.0.1", "1.2.0", 1},   {"1.99999999999999999999", "1.2", 1},
        {"1.4294967300", "1.5", 1},  // 429496730 * 10 wraps to 4 in 32 bits
    };
    for (const Case& c : cases) {
        const int result = compareRevisions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so the test relies on its sign and not on its size.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(sendsMessageLength("1.2.0"));
    EXPECT_FALSE(sendsMessageLength("1.1.9"));
}

// What the phone reads, byte for byte, for messages sent by a sled of a given firmware.
struct FramingCase {
    const char* name;
    const char* firmware;
    std::vector<Bytes> messages;  // one sendMessages call
    // One entry for each chunk the phone receives, so the packet boundaries are compared as well
    // as the bytes.
    std::vector<Bytes> reads;
};

std::vector<FramingCase> framingCases() {
    // 600 bytes need two packets. The length takes two bytes, high byte first: 0x02, 0x58 is 2 *
    // 256 + 88 = 600.
    const Bytes m600 = pattern(600);
    // The largest message that fits one packet with a length: 3 header bytes + 497 = 500.
    const Bytes m497 = pattern(497);
    const Bytes m300 = pattern(300, 7);
    // The first byte of a packet holds its number in the high half and the packet count in the low
    // half, so 0x12 and 0x22 are packets 1 and 2 of 2. Two 300-byte messages take 303 bytes each,
    // and 606 exceeds 500, so they travel separately. Without a length the header is one byte,
    // which leaves room for 499.
    return {
        {"short", "1.6.2", {bytesOf("ABC")}, {cat({{0x11, 0x00, 0x03}, bytesOf("ABC")})}},
        {"empty", "1.6.2", {Bytes{}}, {{0x11, 0x00, 0x00}}},
        {"fills one packet", "1.6.2", {m497}, {cat({{0x11, 0x01, 0xF1}, m497})}},
        {"600 bytes",
         "1.6.2",
         {m600},
         {cat({{0x12, 0x02, 0x58}, slice(m600, 0, 497)}), cat({{0x22}, slice(m600, 497, 600)})}},
        {"two share a packet",
         "1.6.2",
         {bytesOf("AB"), bytesOf("XYZ")},
         {cat({{0x11, 0x00, 0x02}, bytesOf("AB"), {0x11, 0x00, 0x03}, bytesOf("XYZ")})}},
        {"second does not fit",
         "1.6.2",
         {m300, m300},
         {cat({{0x11, 0x01, 0x2C}, m300}), cat({{0x11, 0x01, 0x2C}, m300})}},
        {"long one never shares",
         "1.6.2",
         {bytesOf("A"), m600, bytesOf("B"), bytesOf("C")},
         {cat({{0x11, 0x00, 0x01}, bytesOf("A")}), cat({{0x12, 0x02, 0x58}, slice(m600, 0, 497)}),
          cat({{0x22}, slice(m600, 497, 600)}),
          cat({{0x11, 0x00, 0x01}, bytesOf("B"), {0x11, 0x00, 0x01}, bytesOf("C")})}},
        {"1.2.0 has the length", "1.2.0", {bytesOf("A")}, {{0x11, 0x00, 0x01, 'A'}}},
        {"older: short", "1.1.9", {bytesOf("ABC")}, {cat({{0x11}, bytesOf("ABC")})}},
        {"older: 600 bytes",
         "1.1.9",
         {m600},
         {cat({{0x12}, slice(m600, 0, 499)}), cat({{0x22}, slice(m600, 499, 600)})}},
        {"older: never shares",
         "1.1.9",
         {bytesOf("AB"), bytesOf("XYZ")},
         {cat({{0x11}, bytesOf("AB")}), cat({{0x11}, bytesOf("XYZ")})}},
    };
}

TEST_F(SimTest, MessagesAreFramedAsTheSledSendsThem) {
    for (const FramingCase& c : framingCases()) {
        SCOPED_TRACE(c.name);
        host::AccessoryManager::shared().reset();
        VirtualSled sled;
        // Set before plug(), so the sled is attached with the firmware of this case.
        sled.config().firmwareRevision = c.firmware;
        ASSERT_TRUE(sled.plug());
        Phone phone(sled.accessory(), sled.decoder().protocolString());
        ASSERT_TRUE(sled.decoder().sendMessages(c.messages));
        drain();
        EXPECT_EQ(phone.reads, c.reads);
    }
}

// The packet count has to fit in four bits, which limits a message to 15 packets. That is 15 * 500
// = 7500 bytes less 15 header bytes, so 7485 for old firmware, and two less, 7483, when the length
// is sent.
TEST_F(SimTest, AMessageTakesAtMostFifteenPackets) {
    for (const char* firmware : {"1.6.2", "1.0.0"}) {
        SCOPED_TRACE(firmware);
        host::AccessoryManager::shared().reset();
        VirtualSled sled;
        sled.config().firmwareRevision = firmware;
        sled.plug();
        Phone phone(sled.accessory(), sled.msr().protocolString());
        const bool withLength = sled.sendsMessageLength();
        const std::size_t largest = maxMessageSize(withLength);
        EXPECT_EQ(largest, withLength ? 7483U : 7485U);

        // Refused whole, also as part of a batch: nothing at all goes out.
        EXPECT_FALSE(sled.msr().sendMessage(pattern(largest + 1)));
        // The short message would fit by itself, but one oversized member stops the whole batch
        // before the first byte is sent.
        EXPECT_FALSE(sled.msr().sendMessages({bytesOf("ok"), pattern(largest + 1)}));
        drain();
        EXPECT_TRUE(phone.reads.empty());

        const Bytes message = pattern(largest);
        ASSERT_TRUE(sled.msr().sendMessage(message));
        drain();
        ASSERT_EQ(phone.reads.size(), 15U);
        Bytes payload;
        for (std::size_t i = 0; i < 15; ++i) {
            const Bytes& read = phone.reads[i];
            EXPECT_EQ(read.size(), 500U) << i;  // exactly full, the last one too
            // Packet numbers start at 1, so the first byte runs from 0x1F for the first packet to
            // 0xFF for the fifteenth.
            EXPECT_EQ(read[0], ((i + 1) << 4) | 15) << i;
            // Only the first packet carries the two length bytes; the others have just the one
            // header byte to strip.
            const std::size_t skip = (i == 0 && withLength) ? 3 : 1;
            payload.insert(payload.end(), read.begin() + static_cast<std::ptrdiff_t>(skip),
                           read.end());
        }
        if (withLength) {
            // 0x1D, 0x3B is 29 * 256 + 59 = 7483, the length of the whole message and not of the
            // first packet's share.
            EXPECT_EQ(slice(phone.reads[0], 1, 3), (Bytes{0x1D, 0x3B}));
        }
        EXPECT_EQ(payload, message);
    }
}

// These protocols add no header and do not join messages: the batch of two arrives as two reads.
// An empty raw send is refused, unlike an empty message on the decoder protocol, which goes out as
// a bare header.
TEST_F(SimTest, PmAndExtraProtocolsSendBytesAsGiven) {
    VirtualSled sled;
    sled.config().extraProtocols = {"com.example.other"};
    sled.plug();
    Phone pm(sled.accessory(), sled.pm().protocolString());
    Phone other(sled.accessory(), "com.example.other");
    const Bytes packet = {0x03, 0x06, 0x00, 0xF7};
    EXPECT_TRUE(sled.pm().sendMessage(packet));
    EXPECT_TRUE(sled.pm().sendMessages({{0x01}, {0x02, 0x03}}));
    ASSERT_NE(sled.endpoint("com.example.other"), nullptr);
    EXPECT_TRUE(sled.endpoint("com.example.other")->sendRaw(bytesOf("hi")));
    EXPECT_FALSE(sled.pm().sendRaw({}));
    drain();
    EXPECT_EQ(pm.reads, (std::vector<Bytes>{packet, {0x01}, {0x02, 0x03}}));
    EXPECT_EQ(other.reads, (std::vector<Bytes>{bytesOf("hi")}));
}

// The MSR protocol frames what goes through sendMessage(), but sendRaw() skips that step, so the
// phone sees the text without a header byte in front.
TEST_F(SimTest, RawBytesGoOutUnframedOnAPacketProtocol) {
    VirtualSled sled;
    sled.plug();
    Phone phone(sled.accessory(), sled.msr().protocolString());
    EXPECT_TRUE(sled.msr().sendRaw(bytesOf("MSR_ACK")));
    drain();
    EXPECT_EQ(phone.reads, (std::vector<Bytes>{bytesOf("MSR_ACK")}));
}

}  // namespace
}  // namespace trevano::sim
