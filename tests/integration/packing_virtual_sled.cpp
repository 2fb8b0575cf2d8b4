// The sled packing its messages (several to a packet, messages starting inside packets): the
// real backend against the virtual sled, and the packings built by hand that the framing allows.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "processors/DecoderDataProcessor.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/Trevano.h"
#include "unit/decoder/DecoderOnSled.h"
#include "unit/decoder/DecoderRecorder.h"

namespace trevano {
namespace {

using testing::DecoderRecorder;
using Events = std::vector<std::string>;

std::string barcode(std::size_t size, char tag) {
    std::string text(1, tag);
    for (std::size_t i = 1; i < size; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

Bytes startOf(std::uint8_t header, std::size_t length) {
    return Bytes{header, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length & 0xFF)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class PackingEndToEnd : public testing::DecoderOnSled {
protected:
    Events raw(const std::vector<std::string>& barcodes) {
        Events out;
        for (const std::string& b : barcodes) {
            out.push_back("barcode:" + b);
            out.push_back("raw:" + b);
        }
        return out;
    }
};

// Barcodes scanned together go out packed; each arrives whole, in order, however the link hands
// the packets over (one read each, joined, or a read split anywhere in the first packets).
TEST_F(PackingEndToEnd, BarcodesScannedTogetherArriveWhole) {
    start();
    const std::vector<std::string> barcodes{barcode(12, 'a'), barcode(600, 'b'), barcode(3, 'c'),
                                            barcode(1200, 'd'), barcode(40, 'e'),
                                            barcode(480, 'f')};
    enum class Link { PerPacket, Joined, Split };
    std::size_t unpacked = 0;  // packets the burst takes, one message to a packet at least
    for (const std::string& b : barcodes) unpacked += 1 + (b.size() + 21 + 3) / 500;
    const std::uint64_t before = sled->decoder().packetsDelivered();
    std::uint64_t bursts = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        for (const Link link : {Link::PerPacket, Link::Joined, Link::Split}) {
            sled->setPacking(seed);
            if (link == Link::Joined) sled->decoder().joinNextPackets(3);
            if (link == Link::Split) sled->decoder().splitNextRead(1 + seed * 37);
            for (const std::string& b : barcodes) ASSERT_TRUE(engine->scan(b));
            queue().runFor(1.0);
            EXPECT_EQ(app->take(), raw(barcodes))
                << "seed " << seed << ", link " << static_cast<int>(link);
            sled->decoder().clearFaults();
            ++bursts;
        }
    }
    // They were packed: fewer packets than one message to a packet would take.
    EXPECT_LT(sled->decoder().packetsDelivered() - before, bursts * unpacked);
    EXPECT_EQ(DecoderDataProcessor::sharedDecoderDataProcessor()->droppedMessageCount(), 0u);
}

// A barcode as the engine sends it with its header on (sim/decoder/ScanEngine.h).
Bytes framedBarcode(const std::string& data) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04zu", data.size());
    Bytes body{'M', 'S', 'G', 'G', 'E', 'T'};
    body.insert(body.end(), digits, digits + 4);
    body.insert(body.end(), {sim::ScanEngine::Code::kCode128, '0', '0', 0x1D});
    body.insert(body.end(), data.begin(), data.end());
    Bytes message{0x16, 0xFE};
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(body.size() >> shift));
    }
    message.push_back('\r');
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Packings built by hand that the framing allows, sent as the sled would, a packet a write.
TEST_F(PackingEndToEnd, HandBuiltPackingsArrive) {
    start();
    const std::string shortOne = barcode(10, 't');
    const std::string longOne = barcode(600 - 21, 'L');  // 600 bytes with its frame
    const std::string tailOne = barcode(116 - 21, 'r');
    const Bytes a = framedBarcode(shortOne);
    const Bytes b = framedBarcode(longOne);
    const Bytes c = framedBarcode(tailOne);
    const std::size_t room = 500 - 3 - a.size() - 3;  // of b, in the first packet
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"a short message and the start of a 600-byte one in a full packet",
         {cat({startOf(0x11, a.size()), a, startOf(0x12, b.size()), slice(b, 0, room)}),
          cat({Bytes{0x22}, slice(b, room, b.size())})},
         {shortOne, longOne}},
        {"packed header bytes 00, FF, 37",
         {cat({startOf(0x11, a.size()), a, startOf(0x00, c.size()), c}),
          cat({startOf(0x11, a.size()), a, startOf(0xFF, c.size()), c}),
          cat({startOf(0x11, a.size()), a, startOf(0x37, c.size()), c})},
         {shortOne, tailOne, shortOne, tailOne, shortOne, tailOne}},
        {"a packet that ends right after the next message's header",
         {cat({startOf(0x11, a.size()), a, startOf(0x12, c.size())}), cat({Bytes{0x22}, c})},
         {shortOne, tailOne}},
    };
    for (const Case& k : cases) {
        for (const Bytes& packet : k.packets) ASSERT_TRUE(sled->decoder().sendRaw(packet));
        queue().runFor(1.0);
        EXPECT_EQ(app->take(), raw(k.delivered)) << k.name;
    }
    EXPECT_EQ(DecoderDataProcessor::sharedDecoderDataProcessor()->droppedMessageCount(), 0u);
}

}  // namespace
}  // namespace trevano
