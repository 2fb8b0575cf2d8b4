#pragma once

// Reading firmware image files and cutting them into the packets that the sled's boot loader
// takes. Two kinds of image:
//
// - the text image of the first sled model: TI-TXT sections ("@8000", lines of hexadecimal byte
//   pairs, "q" at the end); the main-code section at 8000 travels in packets of up to 512 bytes,
//   the vector-area sections (start above FF80, up to FFFE) merged into one packet, every other
//   section in packets of up to 128 bytes;
// - the binary image of the second model: the whole file in packets of up to 512 bytes.
//
// A packet:  0B 10 04 00 E5 | index | count | address (lo, hi) | length (lo, hi) | payload | check
//
// Line ends may be CR LF or LF alone, and a line's last byte need not be followed by a space: the
// text is read by its words, so the packets do not depend on how a tool laid the lines out.
// docs/firmware.md describes the layouts and what the reader refuses.
//
// Pure functions without state; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trevano/Bytes.h"
#include "trevano/Types.h"

namespace trevano::firmware {

inline constexpr std::array<std::uint8_t, 5> kPacketHeader{0x0B, 0x10, 0x04, 0x00, 0xE5};
// Header, index, count, address and length come before the payload; the check byte follows it.
inline constexpr std::size_t kPacketPrefix = 11;
inline constexpr std::size_t kMainCodePacket = 512;
inline constexpr std::size_t kOrdinaryPacket = 128;
inline constexpr std::size_t kBinaryPacket = 512;
// The vector area's sections may hold this many words in all, each section counting one more
// than its bytes.
inline constexpr std::size_t kVectorAreaWords = 128;
inline constexpr std::uint8_t kVectorChecksum = 0xEC;
// The count byte must hold the number of packets, or the sled would take a packet whose index
// wrapped around for the last one.
inline constexpr long kMaxPackets = 255;
// The largest file that can be an image of each kind, so that a larger one is refused before it
// is read: a binary image travels whole in at most kMaxPackets packets; the text image's packets
// hold at most 512 bytes each, every byte two digits and at most a space and CR LF after them
// (255 * 512 * 5 bytes, under 640 KiB), with room to spare for addresses and odd layouts.
inline constexpr std::size_t kLargestBinaryFile = kMaxPackets * kBinaryPacket;
inline constexpr std::size_t kLargestTextFile = std::size_t{1} << 20;
// The binary image's header: 52 bytes at this offset, read only from files this long or longer.
inline constexpr std::size_t kHeaderOffset = 620;
inline constexpr std::size_t kHeaderMinimumFile = 673;

// The value of a hexadecimal text: each character c at position i of n gives its digit (c - 48
// for 0-9, c - 55 for A-F, c - 87 otherwise, in unsigned 32-bit arithmetic) shifted left by
// 4 * (n - 1 - i) bits; digits shifted 32 bits or further contribute nothing. Characters are
// UTF-8 code points (a byte that starts no valid sequence counts as one character).
std::uint32_t toDec(std::string_view text);
// The bytes that the text's leading hexadecimal digit pairs spell; the first pair that is not two
// hexadecimal digits ends them, and a last single digit is ignored.
Bytes toHexData(std::string_view text);
bool isUtf8(std::string_view text);
// Number of code points of a UTF-8 text (bytes that start no valid sequence count one each).
std::size_t characterCount(std::string_view text);

// The text split at every "@" (the part before the first one included).
std::vector<std::string_view> splitPieces(std::string_view text);
// The packet count of a text image from its pieces, without checking them.
long countTextPackets(std::span<const std::string_view> pieces);

// Why an image cannot be sent.
enum class ImageProblem {
    None,
    NotText,                // a text image that is not valid UTF-8
    BadAddress,             // a section address that is not four hexadecimal digits
    BadData,                // a data word that is not two hexadecimal digits
    NoSection,              // the text holds no section at all (such as "q" alone)
    NoEndMark,              // the text does not end with "q" (a cut-off file)
    DataAfterEndMark,       // a section after the "q"
    VectorAreaTooLarge,     // the vector-area sections hold more than 128 words
    VectorSectionsOverlap,  // a vector-area section starts before the previous one ends
    OutsideAddressSpace,    // section data runs past FFFF
    TooManyPackets,         // more packets than the count byte can hold
};

struct PreparedImage {
    std::vector<Bytes> packets;
    // The image's packet count: for a text image the one computed before cutting, for a binary
    // image the number of packets.
    long packetCount = 0;
    ImageProblem problem = ImageProblem::None;
    // A log line that names the problem; empty without one.
    std::string detail;

    bool ok() const { return problem == ImageProblem::None; }
};

// The upgrade result that reports a problem.
UpgradeFirmwareResult resultFor(ImageProblem problem);

// Cuts a text image. On a problem the packets cut so far stay in the result.
PreparedImage cutTextImage(std::string_view text);
// Cuts a binary image (the signature is checked elsewhere, before).
PreparedImage cutBinaryImage(std::span<const std::uint8_t> file);

// One packet; the length field is the payload's size.
Bytes makePacket(std::uint8_t index, std::uint8_t count, std::uint16_t address,
                 std::span<const std::uint8_t> payload, std::uint8_t check);

// Whether a file is a text image (the first model's kind): UTF-8 text whose first word, after any
// blank space, starts a section ("@").
bool isTextImage(std::span<const std::uint8_t> file);

// The binary image's header; an empty record (ver 0, texts empty) for a shorter file. A text field
// whose bytes are not valid UTF-8 stays empty.
SledFirmwareHeader readHeader(std::span<const std::uint8_t> file);
// An image the sled accepts has ver 1 and type "m".
bool isAcceptedHeader(const SledFirmwareHeader& header);

}  // namespace trevano::firmware
