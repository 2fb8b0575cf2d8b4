// Reading and cutting firmware images: the hexadecimal helpers, the text image's sections and
// packets, what the reader refuses, the binary image and its header.

#include "firmware/FirmwareImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirmwareTestSupport.h"
#include "unit/pm/PMRecorder.h"

namespace trevano::firmware {
namespace {

using testing::hex;
using testing::LineLayout;
using testing::sample;
using testing::Section;
using testing::textImage;

struct Packet {
    unsigned index, count, address, length;
    Bytes payload;
    unsigned check;
};

// Takes a packet apart: five fixed bytes, index, count, address and length with the low byte
// first, payload, check. That is 12 bytes besides the payload, so 12 is the size of an empty
// packet. The bytes 01 01 00 F0 10 00 after the fixed ones read as packet 1 of 1, address F000,
// length 16.
Packet parse(const Bytes& p) {
    EXPECT_GE(p.size(), 12u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 5), (Bytes{0x0B, 0x10, 0x04, 0x00, 0xE5}));
    Packet out{p[5],
               p[6],
               static_cast<unsigned>(p[7] | (p[8] << 8)),
               static_cast<unsigned>(p[9] | (p[10] << 8)),
               Bytes(p.begin() + 11, p.end() - 1),
               p.back()};
    EXPECT_EQ(out.length, out.payload.size()) << "length field against payload";
    return out;
}

// For images that must be accepted. It also holds the separately reported packetCount to the
// number of packets really made.
std::vector<Packet> cut(const std::string& text) {
    const PreparedImage image = cutTextImage(text);
    EXPECT_TRUE(image.ok()) << image.detail;
    EXPECT_EQ(image.packetCount, static_cast<long>(image.packets.size()));
    std::vector<Packet> out;
    for (const Bytes& p : image.packets) out.push_back(parse(p));
    return out;
}

// The section packet's check byte: payload, length, section start, index and the section's
// packet count add up to 0 modulo 256.
bool sectionCheckHolds(const Packet& p, unsigned start, unsigned sectionPackets) {
    // The start is the section's, not the packet's own address: for a second packet at 1180 in a
    // section at 1100, the low byte 00 counts and not 80. Higher bytes fall away in the final
    // mask.
    unsigned sum = p.check + p.length + start + p.index + sectionPackets;
    for (std::uint8_t b : p.payload) sum += b;
    return (sum & 0xFF) == 0;
}

TEST(FirmwareHex, ToDecAndToHexData) {
    // "g" gives 103 - 87 = 16. In "10G" the last character gives 71 - 87 = -16, which wraps as
    // unsigned, so the result is 256 - 16 = 240. Valid digits may be in either case.
    const std::vector<std::pair<const char*, std::uint32_t>> dec{
        {"8000", 32768},
        {"ff80", 65408},
        {"FF80", 65408},
        {"", 0},
        {"0", 0},
        // Digits past the 32nd bit fall away; other characters give c - 87.
        {"123456789", 0x23456789},
        {"g", 'g' - 87u},
        {"10G", 0x100u + ('G' - 87u)}};
    for (const auto& [text, value] : dec) EXPECT_EQ(toDec(text), value) << text;

    // Digits count in pairs: the odd C of "ABC" is dropped, and a pair with a character that is no
    // hexadecimal digit, such as Z1, gives no byte.
    const std::vector<std::pair<const char*, const char*>> bytes{
        {"0A1b", "0A 1B"}, {"0AZ1", "0A"}, {"ABC", "AB"}, {"", ""}, {"Z0", ""}};
    for (const auto& [text, expected] : bytes) EXPECT_EQ(hex(toHexData(text)), expected) << text;
}

TEST(TextImage, OrdinarySectionPacketAsOnTheWire) {
    Bytes data;
    for (int i = 1; i <= 16; ++i) data.push_back(static_cast<std::uint8_t>(i));
    const PreparedImage image = cutTextImage(textImage({{"F000", data}}));
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image.packets.size(), 1u);
    // 0x88 (bytes) + 0x10 (length) + 0x00 (F000) + 1 (index) + 1 (packets) = 0x9A.
    EXPECT_EQ(hex(image.packets[0]),
              "0B 10 04 00 E5 01 01 00 F0 10 00 "
              "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 66");
}

TEST(TextImage, SectionsCutIntoPackets) {
    struct Case {
        const char* name;
        std::string address;
        std::size_t bytes;
        std::vector<unsigned> lengths;
    };
    // The section at 8000 is cut every 512 bytes, the others every 128. When the data fills its
    // last packet exactly, an empty one follows: 1024 bytes give 512, 512, 0, while 511 give a
    // single packet. An ordinary 300 becomes 128 + 128 + 44.
    const std::vector<Case> cases{
        {"main code 700", "8000", 700, {512, 188}},
        {"main code 512 ends with an empty packet", "8000", 512, {512, 0}},
        {"main code 511 carries all its bytes", "8000", 511, {511}},
        {"main code 1024", "8000", 1024, {512, 512, 0}},
        {"ordinary 127 carries all its bytes", "F000", 127, {127}},
        {"ordinary 300", "1100", 300, {128, 128, 44}},
        {"FF80 itself is an ordinary address", "FF80", 100, {100}},
        // The closing empty packet's address, 10000, travels as 0000.
        {"up to FFFF", "FF80", 128, {128, 0}},
        {"ordinary 600", "0800", 600, {128, 128, 128, 128, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = sample(c.bytes);
        const std::vector<Packet> packets = cut(textImage({{c.address, data}}));
        // Must stop the test on a mismatch, since the loop below indexes lengths by packet number.
        ASSERT_EQ(packets.size(), c.lengths.size());
        const unsigned start = toDec(c.address);
        const unsigned k = c.address == "8000" ? 512 : 128;
        Bytes joined;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const Packet& p = packets[i];
            EXPECT_EQ(p.index, i + 1);
            EXPECT_EQ(p.count, packets.size());
            EXPECT_EQ(p.length, c.lengths[i]);
            EXPECT_EQ(p.address, (start + k * i) & 0xFFFF);
            EXPECT_TRUE(sectionCheckHolds(p, start, static_cast<unsigned>(packets.size())));
            joined.insert(joined.end(), p.payload.begin(), p.payload.end());
        }
        EXPECT_EQ(joined, data);
    }
}

// The first section covers FFE0 to FFEF and the second starts at FFFE. The 14 bytes between them,
// FFF0 to FFFD, are filled with FF, so one packet of 16 + 14 + 2 = 32 bytes carries both.
TEST(TextImage, VectorAreaSectionsMergeIntoOnePacketAfterTheOthers) {
    const Bytes low = sample(16, 3);
    const Bytes high{0x00, 0x80};
    const Bytes code = sample(20, 4);
    const std::vector<Packet> packets =
        cut(textImage({{"8000", code}, {"FFE0", low}, {"FFFE", high}}));
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].index, 1u);
    EXPECT_EQ(packets[0].count, 2u);
    const Packet& v = packets[1];
    EXPECT_EQ(v.index, 2u);
    EXPECT_EQ(v.count, 2u);
    EXPECT_EQ(v.address, 0xFFE0u);
    EXPECT_EQ(v.length, 32u);
    Bytes expected = low;
    expected.insert(expected.end(), 14, 0xFF);
    expected.insert(expected.end(), high.begin(), high.end());
    EXPECT_EQ(v.payload, expected);
    EXPECT_EQ(v.check, 0xECu);
}

TEST(TextImage, IndexRunsAcrossSectionsAndEachCheckUsesItsOwnSection) {
    // 200 bytes at 1100 give 128 + 72, 600 bytes at 8000 give 512 + 88, and the vector area adds
    // one packet, five in all. The count byte is therefore 5 throughout, while the check bytes of
    // the first two sections are worked out with 2.
    const std::vector<Packet> packets = cut(
        textImage({{"1100", sample(200, 5)}, {"8000", sample(600, 6)}, {"FFF0", sample(4, 7)}}));
    ASSERT_EQ(packets.size(), 5u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].index, i + 1);
        EXPECT_EQ(packets[i].count, 5u);
    }
    EXPECT_TRUE(sectionCheckHolds(packets[0], 0x1100, 2));
    EXPECT_TRUE(sectionCheckHolds(packets[1], 0x1100, 2));
    EXPECT_TRUE(sectionCheckHolds(packets[2], 0x8000, 2));
    EXPECT_TRUE(sectionCheckHolds(packets[3], 0x8000, 2));
    EXPECT_EQ(packets[4].address, 0xFFF0u);
}

// Tools end a data line without a space and may end lines with LF alone; such a file must give
// the very packets of the same image in the described layout, whose lines all end "XX \r\n".
TEST(TextImage, LineLayoutDoesNotChangeThePackets) {
    const std::vector<Section> sections{{"1100", sample(33, 8)},
                                        {"8000", sample(700, 9)},
                                        {"FFE0", sample(16, 10)},
                                        {"FFFE", sample(2, 11)}};
    const std::string described = textImage(sections, LineLayout::Described);
    const PreparedImage expected = cutTextImage(described);
    ASSERT_TRUE(expected.ok());
    std::string crlfTool = textImage(sections, LineLayout::Tool);
    // Inserting the CR moves the LF one place on, so the search resumes two places later. A
    // smaller step would find the same LF again and not end.
    for (std::size_t at = 0; (at = crlfTool.find('\n', at)) != std::string::npos; at += 2) {
        crlfTool.insert(at, "\r");
    }
    for (const std::string& text : {textImage(sections, LineLayout::Tool), crlfTool}) {
        const PreparedImage image = cutTextImage(text);
        ASSERT_TRUE(image.ok()) << image.detail;
        EXPECT_EQ(image.packets, expected.packets);
    }
    // Every byte of every section is sent, the last ones included.
    std::size_t payload = 0;
    // Takes off the 12 bytes each packet has besides its payload. The 32 in the expected sum is
    // the merged vector area, 16 + 14 filled + 2, not just the 18 bytes given.
    for (const Bytes& p : expected.packets) payload += p.size() - 12;
    EXPECT_EQ(payload, 33u + 700u + 32u);
}

TEST(TextImage, WhatIsAroundTheSectionsIsIgnored) {
    const Bytes data = sample(10, 12);
    const PreparedImage plain = cutTextImage(textImage({{"F000", data}}));
    const std::vector<std::string> variants{
        "\xEF\xBB\xBF" + textImage({{"F000", data}}),  // a byte-order mark
        "\r\n" + textImage({{"F000", data}}),
        "\r\n\r\n\r\n" + textImage({{"F000", data}}),  // white space alone
        textImage({{"F000", data}}) + "\r\n",
    };
    for (const std::string& text : variants) {
        const PreparedImage image = cutTextImage(text);
        ASSERT_TRUE(image.ok()) << image.detail;
        EXPECT_EQ(image.packets, plain.packets);
    }
    // "q" may close the last data line.
    std::string sameLine = textImage({{"F000", data}});
    // Joins the end mark to the last data line by removing the line break before it, so that "q"
    // follows the space after the last byte.
    sameLine.replace(sameLine.rfind("\r\nq"), 3, "q");
    EXPECT_EQ(cutTextImage(sameLine).packets, plain.packets);
}

TEST(TextImage, RefusedImages) {
    struct Case {
        const char* name;
        std::string text;
        ImageProblem problem;
        const char* logged;
    };
    const std::string ok = textImage({{"F000", sample(4)}});
    const auto replaced = [&](const char* from, const char* to) {
        std::string s = ok;
        s.replace(s.find(from), std::string(from).size(), to);
        return s;
    };
    const std::vector<Case> cases{
        {"not UTF-8", "@F000\r\n\xFF\xFE \r\nq\r\n", ImageProblem::NotText, "file format error"},
        {"address not hexadecimal", replaced("F000", "F0G0"), ImageProblem::BadAddress,
         "\"@F0G0\""},
        {"address too short", "@F0\r\n01 02 \r\nq\r\n", ImageProblem::BadAddress, "@F0"},
        {"a five-digit address", replaced("F000", "10000"), ImageProblem::BadAddress, "\"@10000\""},
        {"a six-digit address", replaced("F000", "F00010"), ImageProblem::BadAddress,
         "\"@F00010\""},
        {"a three-digit byte", replaced(" \r\nq", "1 \r\nq"), ImageProblem::BadData, "@F000"},
        {"a word that is no byte", replaced(" \r\nq", " ZZ \r\nq"), ImageProblem::BadData,
         "\"ZZ\""},
        {"no end mark", ok.substr(0, ok.size() - 3), ImageProblem::NoEndMark, "cut off"},
        {"the end mark alone", "q", ImageProblem::NoSection, "holds no section"},
        {"the end mark on its line", "q\r\n", ImageProblem::NoSection, "holds no section"},
        {"nothing but a line end", "\r\n", ImageProblem::NoSection, "holds no section"},
        {"a section after the end mark", ok + "@F100\r\n01 \r\n", ImageProblem::DataAfterEndMark,
         "follows the end mark"},
        {"data after the end mark", ok.substr(0, ok.size() - 2) + " 01\r\n", ImageProblem::BadData,
         "\"q\""},
        // 61 + 68 words: the vector area's 127 bytes in two sections.
        {"129 vector-area words", textImage({{"FF81", sample(60)}, {"FFBD", sample(67)}}),
         ImageProblem::VectorAreaTooLarge, "129 words"},
        {"vector-area sections overlap", textImage({{"FFE0", sample(8)}, {"FFE4", sample(4)}}),
         ImageProblem::VectorSectionsOverlap, "@FFE4"},
        {"vector-area sections out of order", textImage({{"FFF0", sample(2)}, {"FFE0", sample(2)}}),
         ImageProblem::VectorSectionsOverlap, "@FFE0"},
        {"past FFFF", textImage({{"F000", sample(0x1001)}}), ImageProblem::OutsideAddressSpace,
         "@F000"},
        // 64 main-code packets and 192 of 128 bytes below it.
        {"256 packets",
         textImage({{"1000", sample(192 * 128 - 1)}, {"8000", sample(64 * 512 - 32)}}),
         ImageProblem::TooManyPackets, "256 packets"},
    };
    for (const Case& c : cases) {
        const PreparedImage image = cutTextImage(c.text);
        EXPECT_EQ(image.problem, c.problem) << c.name;
        EXPECT_NE(image.detail.find(c.logged), std::string::npos) << c.name << ": " << image.detail;
        EXPECT_TRUE(image.packets.empty()) << c.name;
        EXPECT_EQ(resultFor(c.problem),
                  c.problem == ImageProblem::NotText ? FileReadError : FWPacketError);
    }
    // The most the count byte holds.
    EXPECT_TRUE(
        cutTextImage(textImage({{"1000", sample(191 * 128 - 1)}, {"8000", sample(64 * 512 - 32)}}))
            .ok());
}

TEST(TextImage, CountFromPiecesMatchesTheCut) {
    const std::string text = textImage(
        {{"1100", sample(300)}, {"8000", sample(512)}, {"FFE0", sample(16)}, {"FFFE", sample(2)}});
    const std::vector<std::string_view> pieces = splitPieces(text);
    EXPECT_EQ(pieces.size(), 5u);
    // 300 bytes give 3 packets, 512 bytes at 8000 give 2 with the closing empty one, and the two
    // vector-area sections share 1.
    EXPECT_EQ(countTextPackets(pieces), 3 + 2 + 1);
    EXPECT_EQ(cutTextImage(text).packets.size(), 6u);
    // Vector-area words beyond 128 take a further packet in the count.
    const std::string big = textImage({{"FF81", sample(60)}, {"FFBD", sample(67)}});
    // The same text is refused by cutTextImage for its 129 words, but counting does not refuse it:
    // 128 words and 1 more make 2.
    EXPECT_EQ(countTextPackets(splitPieces(big)), 2);
}

TEST(BinaryImage, WholeFileInPacketsOf512) {
    for (const std::size_t size : {1u, 511u, 512u, 513u, 1024u, 1025u}) {
        SCOPED_TRACE(size);
        const Bytes file = sample(size);
        const PreparedImage image = cutBinaryImage(file);
        ASSERT_TRUE(image.ok());
        // Rounds up: 513 gives 1024 / 512 = 2, and 512 gives 1023 / 512 = 1. An exact multiple
        // gets no empty packet at the end, unlike a text section.
        const std::size_t n = (size + 511) / 512;
        ASSERT_EQ(image.packets.size(), n);
        EXPECT_EQ(image.packetCount, static_cast<long>(n));
        Bytes joined;
        for (std::size_t i = 0; i < n; ++i) {
            const Packet p = parse(image.packets[i]);
            EXPECT_EQ(p.index, i + 1);
            EXPECT_EQ(p.count, n);
            EXPECT_EQ(p.address, 0u);
            EXPECT_EQ(p.check, 0u);
            // The last packet takes what is left: for 1025 bytes that is 1025 - 1024 = 1.
            EXPECT_EQ(p.length, i + 1 < n ? 512u : size - 512 * (n - 1));
            joined.insert(joined.end(), p.payload.begin(), p.payload.end());
        }
        EXPECT_EQ(joined, file);
    }
    // 255 full packets are the most a one-byte count can express. A single byte more would need a
    // 256th.
    EXPECT_TRUE(cutBinaryImage(sample(255 * 512)).ok());
    const PreparedImage tooBig = cutBinaryImage(sample(255 * 512 + 1));
    EXPECT_EQ(tooBig.problem, ImageProblem::TooManyPackets);
    EXPECT_TRUE(tooBig.packets.empty());
}

TEST(BinaryImage, Header) {
    Bytes file = sample(673);
    // Positions are relative to the header, which starts at byte 620 of the file.
    const auto put = [&](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(620 + at));
    };
    file[620] = 0x01;
    file[621] = 0x00;
    file[622] = 0x34;
    // The length 16 is given because the text holds NULs: five characters and eleven NULs. Without
    // it the string would end after 2.1.0 and leave sample bytes in the field.
    put(3, std::string("2.1.0\0\0\0\0\0\0\0\0\0\0\0", 16));
    put(19, "m");
    put(20, "Feb 17 2016     ");
    put(36, "12:47:00        ");
    SledFirmwareHeader h = readHeader(file);
    EXPECT_EQ(h.ver, 1);
    EXPECT_EQ(h.size, 0x34);
    EXPECT_EQ(h.version, std::string("2.1.0\0\0\0\0\0\0\0\0\0\0\0", 16));  // as stored
    EXPECT_EQ(h.type, "m");
    EXPECT_EQ(h.date, "Feb 17 2016     ");
    EXPECT_EQ(h.time, "12:47:00        ");
    EXPECT_TRUE(isAcceptedHeader(h));

    // 620 + 36 is the first byte of the time. A field that cannot be read as text comes back
    // empty, and the date beside it is unaffected.
    file[656] = 0xFF;  // the time field is no longer UTF-8
    h = readHeader(file);
    EXPECT_EQ(h.time, "");
    EXPECT_EQ(h.date, "Feb 17 2016     ");

    // 620 + 19 is the type, and changing "m" to "x" is enough for the header to be turned down.
    file[639] = 'x';
    EXPECT_FALSE(isAcceptedHeader(readHeader(file)));
    // With 672 bytes the file is too short for a header, and the fields come back as 0 and empty.
    // The 673 bytes used above are enough.
    const SledFirmwareHeader none = readHeader(sample(672));
    EXPECT_EQ(none.ver, 0);
    EXPECT_EQ(none.version, "");
    EXPECT_FALSE(isAcceptedHeader(none));
}

}  // namespace
}  // namespace trevano::firmware
