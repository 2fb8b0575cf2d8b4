// The virtual sled's boot loader on its own: what it accepts, what it refuses and why, the image
// it keeps, and its scripted faults.

#include "sim/pm/BootLoader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace trevano::sim {
namespace {

using Events = std::vector<unsigned>;

// Lays out one firmware packet: five constant bytes, index, count, address and payload length
// (both low byte first), the payload, and the check byte last. `check` goes in as given, so a test
// can pass a wrong one. Address 0x8200 with 8 payload bytes gives 00 82 08 00 at positions 7 to
// 10.
Bytes packet(unsigned index, unsigned count, unsigned address, const Bytes& payload,
             std::uint8_t check) {
    Bytes p(12 + payload.size());
    const std::uint8_t prefix[11] = {0x0B,
                                     0x10,
                                     0x04,
                                     0x00,
                                     0xE5,
                                     static_cast<std::uint8_t>(index),
                                     static_cast<std::uint8_t>(count),
                                     static_cast<std::uint8_t>(address & 0xFF),
                                     static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(payload.size() & 0xFF),
                                     static_cast<std::uint8_t>(payload.size() >> 8)};
    std::copy(prefix, prefix + 11, p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + 11);
    p.back() = check;
    return p;
}

// A packet of a section that starts at `start` and has `packets` packets.
Bytes sectionPacket(unsigned index, unsigned count, unsigned start, unsigned address,
                    const Bytes& payload, unsigned packets) {
    // The check byte brings the sum of payload length, section start, index, the section's packet
    // count and the payload bytes to 0 modulo 256. For AA BB CC at 0x8000, index 1, one packet: 3
    // + 0 + 1 + 1 + 561 = 566 = 0x236, so the check byte is 0xCA. The packet's own address and the
    // image-wide `count` are not summed.
    unsigned sum = static_cast<unsigned>(payload.size()) + start + index + packets;
    for (std::uint8_t b : payload) sum += b;
    return packet(index, count, address, payload, static_cast<std::uint8_t>(-sum & 0xFF));
}

// Steps of 7 make neighbouring bytes differ, so data stored one place off is noticed. The pattern
// repeats every 256 bytes: in a 520-byte fill, bytes 0 and 512 are equal.
Bytes filled(std::size_t n, std::uint8_t first) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i * 7);
    return out;
}

class BootLoaderTest : public ::testing::Test {
protected:
    // Hands over the events so far and leaves the vector empty, so an expectation covers just what
    // happened since the last call.
    Events take() { return std::exchange(events, {}); }

    // Must stay declared before `loader`: members are built in order and destroyed in reverse, so
    // the vector the callback writes to outlives the loader.
    Events events;
    BootLoader loader{[this](std::uint8_t e) { events.push_back(e); }};
};

// An image of a main-code section of 520 bytes (two packets) and the vector area.
struct SectionsImage {
    Bytes code = filled(520, 1);
    Bytes vectors = filled(4, 9);
    // Built from `code` and `vectors`, so it has to be declared after them. The code splits into
    // 512 + 8 bytes, which puts the second packet at 0x8000 + 0x200. The vector packet carries the
    // literal check byte 0xEC; the sum in sectionPacket() would give 0xAE.
    std::vector<Bytes> packets{
        sectionPacket(1, 3, 0x8000, 0x8000, Bytes(code.begin(), code.begin() + 512), 2),
        sectionPacket(2, 3, 0x8000, 0x8200, Bytes(code.begin() + 512, code.end()), 2),
        packet(3, 3, 0xFFFC, vectors, 0xEC)};
};

// Event codes as these tests use them: 6 update mode entered, 2 packet accepted, 3 packet refused,
// 5 image complete, 9 battery too low. A packet sent before enable() brings no event and does not
// count as refused either, since packetsRefused() is still 0 at the end.
TEST_F(BootLoaderTest, TakesAnImageOfSections) {
    const SectionsImage image;
    loader.packet(image.packets[0]);
    EXPECT_EQ(take(), Events{});  // not in update mode
    loader.enable(BootLoader::Layout::Sections);
    EXPECT_EQ(take(), Events{6});
    loader.packet(image.packets[0]);
    loader.packet(image.packets[1]);
    EXPECT_EQ(take(), (Events{2, 2}));
    EXPECT_FALSE(loader.hasImage());
    loader.packet(image.packets[2]);
    EXPECT_EQ(take(), (Events{2, 5}));
    EXPECT_FALSE(loader.isUpdateMode());
    ASSERT_TRUE(loader.hasImage());
    // 520 code bytes plus 4 vector bytes; the last code byte is at 0x8000 + 519 = 0x8207.
    EXPECT_EQ(loader.memory().size(), 524u);
    EXPECT_EQ(loader.memory().at(0x8000), image.code[0]);
    EXPECT_EQ(loader.memory().at(0x8207), image.code[519]);
    EXPECT_EQ(loader.memory().at(0xFFFF), image.vectors[3]);
    EXPECT_EQ(loader.packetsAccepted(), 3u);
    EXPECT_EQ(loader.packetsRefused(), 0u);
}

TEST_F(BootLoaderTest, RefusesBadPacketsAndTakesTheGoodOneAfter) {
    const SectionsImage image;
    const Bytes& first = image.packets[0];
    // Takes the packet by value, so the changed byte never reaches the shared image.
    const auto with = [](Bytes p, std::size_t at, std::uint8_t value) {
        p[at] = value;
        return p;
    };
    struct Case {
        const char* name;
        Bytes bad;
        const char* reason;
    };
    // A full packet (512 bytes at 0x8000, 128 at 0x1000) means that its section goes on, and a
    // shorter one ends it. So the full packet summed with 1 and the 100-byte packet summed with 2
    // both fail as "checksum", and a full packet cannot be the image's last. From 0xFFF0 the 17th
    // byte would land at 0x10000.
    const std::vector<Case> cases{
        {"header", with(first, 2, 0x05), "header"},
        {"second packet first", image.packets[1], "index"},
        {"count 0", sectionPacket(1, 0, 0x8000, 0x8000, Bytes(512, 0), 2), "count"},
        {"a payload byte changed", with(first, 20, static_cast<std::uint8_t>(first[20] + 1)),
         "checksum"},
        {"length field larger than the payload", with(first, 9, 0x01), "length"},
        {"a full packet that says it is its section's only one",
         sectionPacket(1, 3, 0x8000, 0x8000, Bytes(512, 0), 1), "checksum"},
        {"a short packet in a section of two",
         sectionPacket(1, 3, 0x8000, 0x8000, Bytes(100, 0), 2), "checksum"},
        {"more than 512 bytes", sectionPacket(1, 3, 0x8000, 0x8000, Bytes(513, 0), 2), "length"},
        {"more than 128 bytes elsewhere", sectionPacket(1, 3, 0x1000, 0x1000, Bytes(129, 0), 2),
         "length"},
        {"past FFFF", sectionPacket(1, 3, 0xFFF0, 0xFFF0, Bytes(17, 0), 1), "address"},
        {"a full last packet", sectionPacket(1, 1, 0x1000, 0x1000, Bytes(128, 0), 2), "section"},
    };
    // Each case starts a new image, and the take() after enable() drops the event of entering
    // update mode. The good first packet must then be accepted straight after the refusal, which
    // shows that a refused packet does not move the loader on.
    for (const Case& c : cases) {
        loader.enable(BootLoader::Layout::Sections);
        take();
        loader.packet(c.bad);
        EXPECT_EQ(take(), Events{3}) << c.name;
        EXPECT_EQ(loader.lastRefusal(), c.reason) << c.name;
        loader.packet(first);
        EXPECT_EQ(take(), Events{2}) << c.name;
    }

    // Within a section: the next address and the section's packet count are held to.
    loader.enable(BootLoader::Layout::Sections);
    loader.packet(first);
    take();
    const Bytes tail(image.code.begin() + 512, image.code.end());
    // All three carry the expected index 2, so that is not what gets them refused: the first is at
    // 0x8100 instead of 0x8200, the second sums a section of three packets instead of two, and the
    // third opens the vector area while the code section still lacks its short last packet.
    for (const Bytes& bad : {sectionPacket(2, 3, 0x8000, 0x8100, tail, 2),
                             sectionPacket(2, 3, 0x8000, 0x8200, tail, 3),
                             packet(2, 3, 0xFFFC, image.vectors, 0xEC)}) {
        loader.packet(bad);
        EXPECT_EQ(take(), Events{3});
    }
    loader.packet(image.packets[1]);
    // Position 15 is 11 prefix bytes plus 4 payload bytes.
    loader.packet(with(image.packets[2], 15, 0x00));  // the vector packet's check byte
    EXPECT_EQ(take(), (Events{2, 3}));
    loader.packet(image.packets[2]);
    EXPECT_EQ(take(), (Events{2, 5}));
}

// 0xFF80 + 128 is 0x10000, so the data fills the section exactly and its full packet cannot end
// it. An empty second packet does, and its 16-bit address field has wrapped to 0000. The checksum
// still uses the section start 0xFF80 and a count of 2.
TEST_F(BootLoaderTest, ASectionUpToFFFFEndsWithAnEmptyPacketAt0000) {
    loader.enable(BootLoader::Layout::Sections);
    loader.packet(sectionPacket(1, 2, 0xFF80, 0xFF80, filled(128, 5), 2));
    loader.packet(sectionPacket(2, 2, 0xFF80, 0x0000, {}, 2));
    EXPECT_EQ(take(), (Events{6, 2, 2, 5}));
    EXPECT_EQ(loader.memory().size(), 128u);
}

TEST_F(BootLoaderTest, TakesAStreamAndItsRevision) {
    Bytes file = filled(1100, 3);
    file[620] = 0x01;
    file[621] = 0x00;
    // The explicit length 9 keeps the two zero bytes, which a plain C string would cut off.
    // imageRevision() has to return the text without the zeros and spaces behind it. These bytes
    // sit at 623 to 631, inside the second packet.
    const std::string version("2.4.1\0\0  ", 9);
    std::copy(version.begin(), version.end(), file.begin() + 623);
    std::fill(file.begin() + 632, file.begin() + 639, ' ');
    file[639] = 'm';
    const auto part = [&](std::size_t from, std::size_t to) {
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from),
                     file.begin() + static_cast<std::ptrdiff_t>(to));
    };
    loader.enable(BootLoader::Layout::Stream);
    take();
    loader.packet(packet(1, 3, 0x0000, part(0, 500), 0x00));  // short before the last
    loader.packet(packet(1, 3, 0x8000, part(0, 512), 0x00));  // an address
    loader.packet(packet(1, 3, 0x0000, part(0, 512), 0x01));  // a check byte
    EXPECT_EQ(take(), (Events{3, 3, 3}));
    // The three refusals left the loader waiting for packet 1. The 1100 bytes go out as 512 + 512
    // + 76, with address 0 and check byte 0 in every packet.
    loader.packet(packet(1, 3, 0x0000, part(0, 512), 0x00));
    loader.packet(packet(2, 3, 0x0000, part(512, 1024), 0x00));
    loader.packet(packet(3, 3, 0x0000, part(1024, 1100), 0x00));
    EXPECT_EQ(take(), (Events{2, 2, 2, 5}));
    EXPECT_TRUE(loader.holds(file));
    EXPECT_FALSE(loader.holds(part(0, 1099)));
    EXPECT_EQ(loader.imageRevision(), "2.4.1");
}

TEST_F(BootLoaderTest, ScriptedFaults) {
    const SectionsImage image;
    loader.setBatteryTooLow(true);
    loader.enable(BootLoader::Layout::Sections);
    EXPECT_EQ(take(), Events{9});
    EXPECT_FALSE(loader.isUpdateMode());

    loader.setBatteryTooLow(false);
    // Packet 2 is refused twice and taken on the third try, hence the events 3, 3, 2 after the
    // first packet's 2.
    loader.refusePacket(2, 2);
    loader.enable(BootLoader::Layout::Sections);
    loader.packet(image.packets[0]);
    loader.packet(image.packets[1]);
    loader.packet(image.packets[1]);
    loader.packet(image.packets[1]);
    EXPECT_EQ(take(), (Events{6, 2, 3, 3, 2}));
    EXPECT_EQ(loader.lastRefusal(), "refused on purpose");

    // A closed session loses the image in progress: it starts again at packet 1.
    loader.sessionClosed();
    // Packet 3 would have been next before the session closed. It is refused now, and the event
    // itself shows that update mode is still on.
    loader.packet(image.packets[2]);
    loader.packet(image.packets[0]);
    EXPECT_EQ(take(), (Events{3, 2}));

    loader.setAnswering(false);
    loader.packet(image.packets[1]);
    loader.packet(image.packets[2]);
    EXPECT_EQ(take(), Events{});
    EXPECT_TRUE(loader.hasImage());  // it took the packets all the same
}

// Data runs on from line to line until the next @ address, so 04 lands at 0x8003. CRLF endings
// with a trailing space and bare LF endings must read the same.
TEST(BootLoaderText, ReadsTextImagesInEitherLayout) {
    const std::string described = "@8000\r\n01 02 03 \r\n04 \r\n@FFFE\r\n05 06 \r\nq\r\n";
    const std::string tool = "@8000\n01 02 03\n04\n@FFFE\n05 06\nq\n";
    const std::map<std::uint32_t, std::uint8_t> expected{{0x8000, 1}, {0x8001, 2}, {0x8002, 3},
                                                         {0x8003, 4}, {0xFFFE, 5}, {0xFFFF, 6}};
    for (const std::string& text : {described, tool}) {
        EXPECT_EQ(BootLoader::readTextImage(Bytes(text.begin(), text.end())), expected) << text;
    }
    // In order: no closing q, data before an address, a three-digit byte, and two texts that go on
    // after their first q. Each gives nullopt, not the part read so far.
    for (const std::string bad : {"@8000\n01 02\n", "01 02\nq\n", "@8000\n012\nq\n",
                                  "q\n@8000\n01\nq\n", "@f\nq\n@8000\n01\nq\n"}) {
        EXPECT_EQ(BootLoader::readTextImage(Bytes(bad.begin(), bad.end())), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace trevano::sim
