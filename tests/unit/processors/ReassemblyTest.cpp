// Messages framed the way the sled frames them (sim/Framing, written from the wire format) must
// come back exactly however the link cuts, joins or loses the bytes; damage must never come back
// as a message.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CollectingProcessor.h"
#include "processors/DataProcessor.h"
#include "sim/Framing.h"

namespace trevano::test {
namespace {

Bytes repeated(std::size_t size, char c) {
    return Bytes(size, static_cast<std::uint8_t>(c));
}

// A text-like message: printable bytes that never look like a packet header.
Bytes printable(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(' ' + (seed + i * 7) % 95);
    return bytes;
}

std::vector<Bytes> packetsOf(const std::vector<Bytes>& messages) {
    return *sim::packMessages(messages, true);
}

Bytes joined(const std::vector<Bytes>& packets) {
    Bytes all;
    for (const Bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// With `waitEnds`, what is held back after the last read is then cut as when its wait runs out.
std::vector<Bytes> deliveredBy(const std::vector<Bytes>& reads, bool waitEnds = false) {
    ScopedFirmwareRevision revision("1.6.2");
    CollectingProcessor processor;
    for (const Bytes& read : reads) processor.feed(read);
    if (waitEnds) processor.endHeldBackWait();
    std::vector<Bytes> delivered;
    for (const auto& message : processor.messages) delivered.push_back(message->messageData());
    return delivered;
}

struct Pair {
    const char* name;
    Bytes first;
    Bytes second;
    bool framedBytes = false;  // a payload that holds well-framed packets
};

// Single- and multi-packet messages in every order, at the packet-size edges.
std::vector<Pair> pairs() {
    return {
        {"short then 600-byte barcode", printable(5, 1), printable(600, 2)},
        {"600 then short", printable(600, 3), printable(5, 4)},
        {"short then three packets", printable(1, 5), printable(1200, 6)},
        {"two then three packets", printable(600, 7), printable(1200, 8)},
        {"largest single, smallest double", printable(497, 9), printable(498, 10)},
        {"double ending on a packet edge", printable(996, 11), printable(997, 12)},
        {"empty and one byte", Bytes{}, Bytes{'x'}},
        {"bytes that look like framing", Bytes{0x11, 0x00, 0x02, 0x12, 0x22},
         Bytes{0x22, 0x12, 0x02, 0x58, 0x11}, true},
        {"largest message", printable(sim::maxMessageSize(true), 13), printable(3, 14)},
    };
}

TEST(ReassemblyTest, JoinedReadsAreCutAtEachPacketsOwnHeader) {
    for (const Pair& pair : pairs()) {
        const std::vector<Bytes> sent{pair.first, pair.second};
        const std::vector<Bytes> packets = packetsOf(sent);
        EXPECT_EQ(deliveredBy({joined(packets)}), sent) << pair.name;  // all in one read
        EXPECT_EQ(deliveredBy(packets), sent) << pair.name;            // a read per packet
    }
    // Three short messages sharing one packet, then a long one, all in one read.
    const std::vector<Bytes> sent{printable(2, 1), printable(3, 2), printable(4, 3),
                                  printable(1500, 4)};
    EXPECT_EQ(deliveredBy({joined(packetsOf(sent))}), sent);
}

TEST(ReassemblyTest, AReadCutAtAnyBytePositionIsPutTogether) {
    for (const Pair& pair : pairs()) {
        if (pair.first.size() + pair.second.size() > 3000) continue;  // the edges suffice
        if (pair.framedBytes) continue;  // see ASplitWhoseRestIsWholePacketsIsTakenForThem
        const std::vector<Bytes> sent{pair.first, pair.second};
        const Bytes stream = joined(packetsOf(sent));
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            ASSERT_EQ(deliveredBy({slice(stream, 0, cut), slice(stream, cut, stream.size())}), sent)
                << pair.name << ", cut before byte " << cut;
        }
    }
}

// The one split the framing cannot tell from damage: the second read is whole packets on its
// own (here the first message's payload is itself a framed message), and it would also complete
// the kept packet. The read is taken for its packets: that is right when a changed length ended
// where the sled's next write ended, the likelier case (docs/data-integrity.md). Text never
// looks like this, and the same bytes joined or cut elsewhere come through.
TEST(ReassemblyTest, ASplitWhoseRestIsWholePacketsIsTakenForThem) {
    const Bytes framedPayload{0x11, 0x00, 0x02, 'a', 'b'};
    const std::vector<Bytes> sent{framedPayload};
    const Bytes stream = joined(packetsOf(sent));
    EXPECT_EQ(deliveredBy({slice(stream, 0, 3), slice(stream, 3, stream.size())}),
              std::vector<Bytes>{bytesOf("ab")});
    EXPECT_EQ(deliveredBy({stream}), sent);
    EXPECT_EQ(deliveredBy({slice(stream, 0, 4), slice(stream, 4, stream.size())}), sent);
}

TEST(ReassemblyTest, AByteStreamOneByteAtATime) {
    const std::vector<Bytes> sent{printable(5, 1), printable(1200, 2), Bytes{}, printable(600, 3)};
    const Bytes stream = joined(packetsOf(sent));
    std::vector<Bytes> reads;
    for (std::uint8_t byte : stream) reads.push_back(Bytes{byte});
    EXPECT_EQ(deliveredBy(reads), sent);
}

// How the link hands over what is left of the packets: one read each, all joined, or a byte at
// a time.
enum class Reads { PerPacket, Joined, Bytewise };

std::vector<Bytes> readsOf(const std::vector<Bytes>& packets, Reads how) {
    if (how == Reads::PerPacket) return packets;
    const Bytes stream = joined(packets);
    if (how == Reads::Joined) return {stream};
    std::vector<Bytes> reads;
    for (std::uint8_t byte : stream) reads.push_back(Bytes{byte});
    return reads;
}

// Whether `delivered` is `sent` less some of the messages at `mayLose`, in order, each exact.
bool sentLessSome(const std::vector<Bytes>& delivered, const std::vector<Bytes>& sent,
                  const std::vector<std::size_t>& mayLose) {
    std::size_t next = 0;
    for (std::size_t m = 0; m < sent.size(); ++m) {
        if (next < delivered.size() && delivered[next] == sent[m]) {
            ++next;
        } else if (std::find(mayLose.begin(), mayLose.end(), m) == mayLose.end()) {
            return false;
        }
    }
    return next == delivered.size();
}

struct LossCase {
    const char* name;
    std::vector<Bytes> messages;
    std::vector<std::size_t> lostPackets;  // indexes into the packets of all messages
    std::vector<std::size_t> damaged;      // the messages those packets belong to
    bool splice;                           // a lost packet leaves another message's in its place
};

// Messages after the damage come through, at once when each packet is its own read; when the
// damage shares reads with them, once enough further bytes show where the damage ends.
TEST(ReassemblyTest, LostPacketsCostOnlyTheirMessages) {
    const Bytes a = repeated(600, 'a');   // two packets
    const Bytes b = repeated(621, 'b');   // two packets; its last is longer than a's
    const Bytes c = repeated(1200, 'c');  // three packets
    const Bytes next = printable(4, 9);
    const LossCase cases[] = {
        {"lost middle packet, then a new message", {c, next}, {1}, {0}, false},
        {"lost last packet, then a new message", {a, next}, {1}, {0}, false},
        {"lost first packet, then a new message", {c, next}, {0}, {0}, false},
        // A loses its second packet and B its first: B's last packet must not complete A.
        {"spliced", {a, b, next}, {1, 2}, {0, 1}, true},
        {"spliced, the other way", {b, a, next}, {1, 2}, {0, 1}, true},
        {"middle packet of the first of two", {c, a, next}, {1}, {0}, false},
    };
    const std::vector<Bytes> later{printable(200, 1), printable(200, 2), printable(200, 3)};
    for (const LossCase& loss : cases) {
        std::vector<Bytes> sent = loss.messages;
        sent.insert(sent.end(), later.begin(), later.end());
        std::vector<Bytes> packets;
        const std::vector<Bytes> all = packetsOf(sent);
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (std::find(loss.lostPackets.begin(), loss.lostPackets.end(), i) ==
                loss.lostPackets.end())
                packets.push_back(all[i]);
        }
        std::vector<Bytes> expected;
        for (std::size_t m = 0; m < sent.size(); ++m) {
            if (std::find(loss.damaged.begin(), loss.damaged.end(), m) == loss.damaged.end())
                expected.push_back(sent[m]);
        }
        // A read a byte at a time ends exactly where any packet could: a splice then shows
        // nowhere (see docs/data-integrity.md).
        for (const Reads how : {Reads::PerPacket, Reads::Joined, Reads::Bytewise}) {
            if (loss.splice && how == Reads::Bytewise) continue;
            EXPECT_EQ(deliveredBy(readsOf(packets, how)), expected)
                << loss.name << ", reads " << static_cast<int>(how);
        }
    }
}

// One changed byte in a packet's header (header byte or length) costs at most the message it
// belongs to: the others come through exactly, and the damaged one is either dropped or, when
// the change left its framing valid (0x11 read as 0x10), delivered exactly. When the damaged
// packet shares a read with the message before it, that one may be lost too: a packet that
// runs on into a header that cannot be read is taken for one with a changed length.
TEST(ReassemblyTest, AChangedHeaderByteCostsOnlyItsMessage) {
    const std::vector<Bytes> sent{printable(5, 1), printable(1200, 2), printable(40, 3),
                                  printable(600, 4)};
    const std::vector<Bytes> packets = packetsOf(sent);
    std::vector<std::size_t> owner;  // the message each packet belongs to
    for (std::size_t m = 0; m < sent.size(); ++m) {
        for (std::size_t k = 0; k < sim::framePackets(sent[m], true)->size(); ++k)
            owner.push_back(m);
    }
    ASSERT_EQ(owner.size(), packets.size());
    for (std::size_t p = 0; p < packets.size(); ++p) {
        const std::size_t headerSize = (packets[p][0] >> 4) == 1 ? 3 : 1;
        for (std::size_t at = 0; at < headerSize; ++at) {
            for (const std::uint8_t mask : {0x01, 0x02, 0x10, 0x20, 0x80, 0xFF}) {
                std::vector<Bytes> damaged = packets;
                damaged[p][at] ^= mask;
                const std::size_t m = owner[p];
                const std::vector<std::size_t> own{m};
                const std::vector<std::size_t> withPrevious{m == 0 ? m : m - 1, m};
                EXPECT_TRUE(sentLessSome(deliveredBy(damaged), sent, own))
                    << "packet " << p << ", byte " << at << ", mask " << int{mask};
                EXPECT_TRUE(sentLessSome(deliveredBy({joined(damaged)}), sent, withPrevious))
                    << "joined, packet " << p << ", byte " << at << ", mask " << int{mask};
            }
        }
    }
}

// Packings that a sled may send, built by hand: messages packed after one another in a packet,
// their header bytes not examined, and a message that starts inside a packet and goes on in the
// next. Each read is checked for what it delivers, as well as the reads joined.
TEST(ReassemblyTest, EveryPackingTheFramingAllowsArrives) {
    const Bytes ten = printable(10, 1);
    const Bytes long600 = printable(600, 2);
    const Bytes five = printable(5, 3);
    const Bytes seven = printable(7, 4);
    const Bytes tail116 = printable(116, 5);
    const Bytes long500 = printable(500, 6);
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<std::vector<Bytes>> afterEachRead;
        // Joined, the bytes read as well as a message cut one byte after its end: the last one
        // waits for more bytes or the deadline (HeldBackDeadlineTest).
        bool joinedWaits = false;
    };
    const Case cases[] = {
        {"a 500-byte packet holds a short message and the start of a 600-byte one",
         {cat({startOf(0x11, 10), ten, startOf(0x12, 600), slice(long600, 0, 484)}),
          cat({Bytes{0x22}, slice(long600, 484, 600)})},
         {{ten}, {long600}}},
        {"packed header byte 00",
         {cat({startOf(0x11, 5), five, startOf(0x00, 7), seven})},
         {{five, seven}}},
        {"packed header byte FF",
         {cat({startOf(0x11, 5), five, startOf(0xFF, 7), seven})},
         {{five, seven}}},
        {"packed header byte 37",
         {cat({startOf(0x11, 5), five, startOf(0x37, 7), seven})},
         {{five, seven}}},
        {"a packet ends right after the next message's header",
         {cat({startOf(0x11, 10), ten, startOf(0x12, 116)}), cat({Bytes{0x22}, tail116})},
         {{ten}, {tail116}},
         true},
        {"the same with three packets",
         {cat({startOf(0x11, 10), ten, startOf(0x13, 600)}),
          cat({Bytes{0x23}, slice(long600, 0, 499)}), cat({Bytes{0x33}, slice(long600, 499, 600)})},
         {{ten}, {}, {long600}}},
        {"several packed, the last going on in the next packet",
         {cat({startOf(0x11, 5), five, startOf(0x11, 7), seven, startOf(0x12, 600),
               slice(long600, 0, 500 - 18 - 3)}),
          cat({Bytes{0x22}, slice(long600, 479, 600), startOf(0x00, 5), five})},
         {{five, seven}, {long600, five}}},
        // Read with its bytes, the header 22 would be the packed message's first byte and the
        // rest a packed one-byte message; the next packet tells.
        {"packed with none of its bytes, its next packet a read of its own",
         {cat({startOf(0x11, 10), ten, startOf(0x00, 3)}),
          cat({Bytes{0x22, 0x30, 0x3D, 0x4A}, startOf(0x00, 500)}),
          cat({Bytes{0x23}, slice(long500, 0, 499)}), cat({Bytes{0x33}, slice(long500, 499, 500)})},
         {{ten}, {}, {Bytes{0x30, 0x3D, 0x4A}}, {long500}}},
        // Read with its bytes, 4C could begin a packed header: it waits, then a whole packet
        // ends the wait and the kept bytes are read on their own.
        {"packed with none of its bytes and its next packet in one read, a whole packet after",
         {cat({startOf(0x11, 10), ten, startOf(0x12, 3), Bytes{0x22, 0x32, 0x3F, 0x4C}}),
          cat({startOf(0x11, 5), five})},
         {{ten}, {Bytes{0x32, 0x3F, 0x4C}, five}}},
    };
    for (const Case& c : cases) {
        ScopedFirmwareRevision revision("1.6.2");
        CollectingProcessor processor;
        std::vector<Bytes> expected;
        for (std::size_t r = 0; r < c.reads.size(); ++r) {
            processor.feed(c.reads[r]);
            expected.insert(expected.end(), c.afterEachRead[r].begin(), c.afterEachRead[r].end());
            std::vector<Bytes> delivered;
            for (const auto& message : processor.messages) delivered.push_back(message->messageData());
            EXPECT_EQ(delivered, expected) << c.name << ", after read " << r;
        }
        EXPECT_EQ(processor.droppedMessageCount(), 0u) << c.name;
        if (c.joinedWaits) expected.pop_back();
        EXPECT_EQ(deliveredBy({joined(c.reads)}), expected) << c.name << ", joined";
    }
}

std::vector<Bytes> packedStreamOf(const std::vector<Bytes>& messages, std::uint32_t seed) {
    std::mt19937 random(seed);
    return *sim::packStream(messages, [&] { return static_cast<std::uint32_t>(random()); });
}

// The sled's packing (sim::packStream, seeded): every message arrives exactly, whether the
// packets come one read each, all joined, or in two reads cut before any byte. Some joins and
// cuts read as well in two ways until more bytes come (docs/data-integrity.md): the last
// message may wait then, so the wait is let run out after the last read.
TEST(ReassemblyTest, PackedStreamsArriveHoweverTheyAreRead) {
    const std::vector<std::vector<Bytes>> sets = {
        {printable(10, 1), printable(600, 2)},
        {printable(5, 1), printable(7, 2), printable(1200, 3), printable(3, 4), printable(480, 5)},
        {Bytes{}, printable(1, 1), printable(497, 2), printable(498, 3), printable(996, 4)},
        {Bytes{0x11, 0x00, 0x02, 0x12, 0x22}, printable(300, 6), Bytes{0x22, 0x12, 0x02, 0x58}},
    };
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        for (const std::vector<Bytes>& sent : sets) {
            const std::vector<Bytes> packets = packedStreamOf(sent, seed);
            ASSERT_EQ(deliveredBy(packets, true), sent) << "seed " << seed << ", read per packet";
            const Bytes stream = joined(packets);
            ASSERT_EQ(deliveredBy({stream}, true), sent) << "seed " << seed << ", joined";
            // The cuts, for a few seeds: cut at every byte, some packed streams read two ways
            // for good (docs/data-integrity.md). Framed payloads: see
            // ASplitWhoseRestIsWholePacketsIsTakenForThem.
            if (seed > 6 || &sent == &sets.back()) continue;
            for (std::size_t cut = 1; cut < stream.size(); ++cut) {
                ASSERT_EQ(deliveredBy({slice(stream, 0, cut), slice(stream, cut, stream.size())},
                                      true),
                          sent)
                    << "seed " << seed << ", cut before byte " << cut;
            }
        }
    }
}

// A first packet of 600 message bytes is longer than a packet may be: dropped, and what follows
// it still arrives.
TEST(ReassemblyTest, ASinglePacketLongerThanAPacketIsDropped) {
    const Bytes next = printable(5, 2);
    const Bytes read = cat({startOf(0x11, 600), printable(600, 1), startOf(0x11, 5), next});
    EXPECT_EQ(deliveredBy({read}), std::vector<Bytes>{next});
}

// A lost first packet inside a joined read: the message before it and the one after it arrive
// in that read; only the message whose packet was lost is gone.
TEST(ReassemblyTest, ALostFirstPacketCostsOnlyItsMessage) {
    const Bytes before = printable(20, 1);
    const Bytes after = printable(30, 2);
    for (const std::size_t lostLength : {std::size_t{600}, std::size_t{1200}}) {
        std::vector<Bytes> packets = packetsOf({before, printable(lostLength, 3), after});
        packets.erase(packets.begin() + 1);  // the lost message's first packet
        EXPECT_EQ(deliveredBy({joined(packets)}), (std::vector<Bytes>{before, after}))
            << lostLength;
    }
}

TEST(ReassemblyTest, DamageIsCountedAndTheChannelCloseDropsWhatWaits) {
    ScopedFirmwareRevision revision("1.6.2");
    CollectingProcessor processor;
    const std::vector<Bytes> packets = packetsOf({printable(1200, 1)});
    processor.feed(packets[0]);
    processor.feed(packets[2]);  // the second is lost
    EXPECT_EQ(processor.droppedMessageCount(), 1u);
    EXPECT_EQ(processor.skippedByteCount(), packets[2].size());

    processor.feed(joined(packetsOf({printable(3, 2)})));
    processor.feed(slice(packets[0], 0, 100));  // a partial packet, then the channel closes
    processor.resetAssembly();
    EXPECT_EQ(processor.droppedMessageCount(), 2u);
    processor.feed(slice(packets[0], 100, packets[0].size()));  // the rest must not be taken
    processor.feed(joined(packetsOf({printable(3, 3)})));
    ASSERT_EQ(processor.messages.size(), 2u);
    EXPECT_EQ(processor.messages[0]->messageData(), printable(3, 2));
    EXPECT_EQ(processor.messages[1]->messageData(), printable(3, 3));
}

}  // namespace
}  // namespace trevano::test
