#include "firmware/FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace trevano::firmware {

namespace {

constexpr std::uint32_t kAddressSpaceEnd = 0xFFFF;
// The lower bound is exclusive and the upper one inclusive: sections starting at FF81 to FFFE
// belong to the vector area, FF80 and FFFF do not.
constexpr std::uint32_t kVectorAreaAbove = 0xFF80;
constexpr std::uint32_t kVectorAreaLast = 0xFFFE;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of an ASCII hexadecimal digit, or -1.
int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when none starts there.
std::size_t decodeAt(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
    // The caller guarantees i < text.size(), as the first byte is read unchecked. codePoint is
    // written only on success.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and bytes above F4 only values past
    // 10FFFF, so neither range starts a sequence. A continuation byte (80 to BF) met here ends in
    // the last branch too.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check of its
    // own.
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 2, then 0x82, then 0x20AC.
        value = (value << 6) | (byte(k) & 0x3F);
    }
    // The minimum rejects overlong forms that the first byte cannot reveal: E0 80 80 decodes to 0,
    // below 0x800. Surrogates and values past 10FFFF (F4 90 80 80) are not characters either.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

// Calls f(codePoint) for each character, a byte that starts no valid sequence being one.
template <class F>
void forEachCharacter(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t c = 0;
        std::size_t n = decodeAt(text, i, c);
        // Stepping one byte past an invalid one keeps the loop moving and lets a valid sequence
        // right behind it still be found.
        if (n == 0) {
            c = static_cast<unsigned char>(text[i]);
            n = 1;
        }
        f(c);
        i += n;
    }
}

// Byte offset just past the first `count` characters (or the text's size).
std::size_t offsetAfterCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // Steps exactly as forEachCharacter does, so offsets and character counts agree even on
    // invalid bytes.
    for (std::size_t k = 0; k < count && i < text.size(); ++k) {
        std::uint32_t c = 0;
        const std::size_t n = decodeAt(text, i, c);
        i += n == 0 ? 1 : n;
    }
    return i;
}

// Pieces of four characters or fewer, and pieces of white space alone, hold no section.
bool holdsSection(std::string_view piece) {
    // More than 16 bytes are more than four characters.
    if (piece.size() <= 16 && characterCount(piece) <= 4) return false;
    // Six empty lines before the first "@" are longer than four characters and are dropped here
    // instead.
    return std::any_of(piece.begin(), piece.end(), [](char c) { return !isSpace(c); });
}

// Calls f(word) for each word (run of characters other than white space) of the text.
template <class F>
void forEachWord(std::string_view text, F&& f) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && isSpace(text[i])) ++i;
        const std::size_t start = i;
        while (i < n && !isSpace(text[i])) ++i;
        // Words are views into the text and never empty, so a caller can use an empty view to mean
        // "no word".
        if (i > start) f(text.substr(start, i - start));
    }
}

enum class Kind { MainCode, Ordinary, VectorArea };

Kind kindOf(std::string_view addressText, std::uint32_t value) {
    // The main code is recognised by its text, the vector area by its value, so value must be the
    // number that addressText spells.
    if (addressText == "8000") return Kind::MainCode;
    if (value > kVectorAreaAbove && value <= kVectorAreaLast) return Kind::VectorArea;
    return Kind::Ordinary;
}

std::size_t packetSize(Kind kind) {
    return kind == Kind::MainCode ? kMainCodePacket : kOrdinaryPacket;
}

// A section packet carries up to K bytes; a section of n bytes takes n / K + 1 packets, the last
// with the n % K bytes that remain (none when n is a multiple of K).
std::size_t sectionPackets(std::size_t bytes, std::size_t k) {
    // With K = 128, 300 bytes take 3 packets (128, 128, 44) and 256 bytes also take 3, the last
    // one empty. A section without data still takes one packet.
    return bytes / k + 1;
}

// Packets of the vector area, whose sections count one word more than their bytes each.
std::size_t vectorPackets(std::size_t words) {
    // Rounds up: 1 to 128 words give one packet, 129 would give two.
    return words == 0 ? 0 : (words + kVectorAreaWords - 1) / kVectorAreaWords;
}

// Non-printable characters of outside text become '?' before they reach the log.
std::string printable(std::string_view text, std::size_t limit = 16) {
    std::string out;
    // The limit counts bytes, so a character of three bytes shows as three question marks.
    for (char c : text.substr(0, limit)) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u >= 0x20 && u < 0x7F ? c : '?');
    }
    if (text.size() > limit) out += "...";
    return out;
}

// fmt may hold up to two conversions, each for an unsigned long (%lu, %lX). With one conversion
// the surplus argument is ignored, and a line past 159 characters is cut short.
std::string format(const char* fmt, unsigned long a, unsigned long b = 0) {
    char line[160];
    std::snprintf(line, sizeof line, fmt, a, b);
    return line;
}

// Holds an offset instead of a pointer because the byte list still grows while sections are being
// recorded.
struct Section {
    std::uint32_t address = 0;
    Kind kind = Kind::Ordinary;
    std::size_t firstByte = 0;  // into the image's byte list
    std::size_t bytes = 0;
};

// The result carries no packets and a packetCount of 0, only the problem and its log line.
PreparedImage refused(ImageProblem problem, std::string detail) {
    PreparedImage image;
    image.problem = problem;
    image.detail = std::move(detail);
    return image;
}

}  // namespace

// ---- Text helpers

std::uint32_t toDec(std::string_view text) {
    // The length is needed before the first digit, because the leading character takes the highest
    // shift.
    const std::size_t n = characterCount(text);
    std::uint32_t value = 0;
    std::size_t i = 0;
    forEachCharacter(text, [&](std::uint32_t c) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - 48;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 55;
        } else {
            // Right for a to f ('a' is 97, giving 10). Any other character gives a meaningless
            // digit, possibly wrapped around, so cutTextImage checks its digits before it relies
            // on an address.
            digit = c - 87;
        }
        const std::size_t shift = 4 * (n - 1 - i++);
        // Shifting a 32-bit value by 32 or more is undefined, hence the guard. "F000" adds 15 <<
        // 12 and three zeros, 61440; of nine digits the first is left out.
        if (shift < 32) value += digit << shift;
    });
    return value;
}

Bytes toHexData(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 2);
    // The i + 1 bound keeps the second digit inside the text and leaves a single last digit
    // unread.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigit(static_cast<unsigned char>(text[i]));
        const int low = hexDigit(static_cast<unsigned char>(text[i + 1]));
        if (high < 0 || low < 0) break;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, the common case, are passed over quickly.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t c = 0;
        const std::size_t n = decodeAt(text, i, c);
        // Unlike forEachCharacter, which counts an invalid byte as a character, this gives up at
        // the first one.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    forEachCharacter(text, [&](std::uint32_t) { ++n; });
    return n;
}

std::vector<std::string_view> splitPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find('@', start);
        if (at == std::string_view::npos) {
            // The rest after the last "@" is a piece even when empty, so a text with n marks gives
            // n + 1 pieces and an empty text gives one. The pieces are views and must not outlive
            // the text.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

long countTextPackets(std::span<const std::string_view> pieces) {
    long packets = 0;
    std::size_t vectorWords = 0;
    for (std::string_view piece : pieces) {
        if (!holdsSection(piece)) continue;
        // Splits by characters, as the pieces may come from unchecked text where four characters
        // can be more than four bytes.
        const std::size_t split = offsetAfterCharacters(piece, 4);
        const std::string_view address = piece.substr(0, split);
        std::size_t words = 0;
        bool endMark = false;
        forEachWord(piece.substr(split), [&](std::string_view word) {
            // Only a "q" that is the last word is the end mark.
            if (endMark) ++words;
            // A "q" is held back until the next word shows whether it was the last: "AB q" counts
            // 1 word, "q AB" counts 2.
            endMark = word == "q";
            if (!endMark) ++words;
        });
        const Kind kind = kindOf(address, toDec(address));
        if (kind == Kind::VectorArea) {
            // Vector-area words are summed over all pieces and turned into packets once at the
            // end, since those sections share a packet.
            vectorWords += words + 1;
        } else {
            packets += static_cast<long>(sectionPackets(words, packetSize(kind)));
        }
    }
    return packets + static_cast<long>(vectorPackets(vectorWords));
}

UpgradeFirmwareResult resultFor(ImageProblem problem) {
    // Every value but NotText maps to FWPacketError, None included, so call this only for an image
    // whose ok() is false.
    return problem == ImageProblem::NotText ? FileReadError : FWPacketError;
}

Bytes makePacket(std::uint8_t index, std::uint8_t count, std::uint16_t address,
                 std::span<const std::uint8_t> payload, std::uint8_t check) {
    // The length field has 16 bits; the two cutters stay far below that, with at most 512 bytes in
    // a packet. Address and length go low byte first: F080 becomes 80 F0.
    const std::size_t length = payload.size();
    const std::array<std::uint8_t, kPacketPrefix> prefix{
        kPacketHeader[0],
        kPacketHeader[1],
        kPacketHeader[2],
        kPacketHeader[3],
        kPacketHeader[4],
        index,
        count,
        static_cast<std::uint8_t>(address & 0xFF),
        static_cast<std::uint8_t>(address >> 8),
        static_cast<std::uint8_t>(length & 0xFF),
        static_cast<std::uint8_t>((length >> 8) & 0xFF)};
    Bytes packet;
    packet.reserve(kPacketPrefix + length + 1);
    for (std::uint8_t b : prefix) packet.push_back(b);
    for (std::uint8_t b : payload) packet.push_back(b);
    packet.push_back(check);
    return packet;
}

// ---- Text image

PreparedImage cutTextImage(std::string_view text) {
    if (!isUtf8(text)) return refused(ImageProblem::NotText, "file format error");

    // First the whole text is read and checked: sections, their bytes, the packet count.
    std::vector<Section> sections;
    Bytes bytes;
    bytes.reserve(text.size() / 3 + 1);
    bool ended = false;
    std::size_t vectorWords = 0;
    long count = 0;
    for (std::string_view piece : splitPieces(text)) {
        if (!holdsSection(piece)) continue;
        if (ended) {
            return refused(ImageProblem::DataAfterEndMark,
                           "firmware image: a section follows the end mark q");
        }
        std::optional<std::uint32_t> address;
        if (piece.size() >= 4) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const int digit = hexDigit(static_cast<unsigned char>(piece[i]));
                if (digit < 0) break;
                value = value * 16 + static_cast<std::uint32_t>(digit);
                if (i == 3) address = value;
            }
        }
        // The address ends its line: "@F00010" is an address of six digits, not F000 and 10.
        if (address && piece.size() > 4 && !isSpace(piece[4])) address.reset();
        if (!address) {
            std::size_t end = 0;
            while (end < piece.size() && !isSpace(piece[end])) ++end;
            return refused(ImageProblem::BadAddress, "firmware image: the section address \"@" +
                                                         printable(piece.substr(0, end)) +
                                                         "\" is not four hexadecimal digits");
        }
        Section section;
        section.address = *address;
        section.kind = kindOf(piece.substr(0, 4), *address);
        section.firstByte = bytes.size();
        std::string_view bad;
        forEachWord(piece.substr(4), [&](std::string_view word) {
            if (!bad.empty()) return;
            if (ended) {
                bad = "q";  // the end mark was not the last word
                return;
            }
            if (word == "q") {
                ended = true;
                return;
            }
            const int high = word.size() == 2 ? hexDigit(static_cast<unsigned char>(word[0])) : -1;
            const int low = word.size() == 2 ? hexDigit(static_cast<unsigned char>(word[1])) : -1;
            if (high < 0 || low < 0) {
                bad = word;
                return;
            }
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        });
        if (!bad.empty()) {
            return refused(ImageProblem::BadData, "firmware image: \"" + printable(bad) +
                                                      "\" in the section at @" +
                                                      std::string(piece.substr(0, 4)) +
                                                      " is not a byte of two hexadecimal digits");
        }
        section.bytes = bytes.size() - section.firstByte;
        if (section.kind == Kind::VectorArea) {
            vectorWords += section.bytes + 1;
            if (vectorWords > kVectorAreaWords) {
                return refused(ImageProblem::VectorAreaTooLarge,
                               format("firmware image: the vector-area sections hold %lu words, "
                                      "more than %lu",
                                      vectorWords, kVectorAreaWords));
            }
        } else {
            count += static_cast<long>(sectionPackets(section.bytes, packetSize(section.kind)));
        }
        sections.push_back(section);
    }
    // Checked first: without a section the end mark has nothing to end, and a file of "q"
    // alone is not cut off.
    if (sections.empty()) {
        return refused(ImageProblem::NoSection, "firmware image: the text holds no section");
    }
    if (!ended) {
        return refused(ImageProblem::NoEndMark,
                       "firmware image: the text does not end with q; the file may be cut off");
    }
    count += static_cast<long>(vectorPackets(vectorWords));
    if (count > kMaxPackets) {
        return refused(ImageProblem::TooManyPackets,
                       format("firmware image: %lu packets, more than the %lu that one transfer "
                              "can count",
                              static_cast<unsigned long>(count), kMaxPackets));
    }

    // The vector-area sections go out as one packet, in file order, gaps filled with FF.
    const Section* previousVector = nullptr;
    for (const Section& s : sections) {
        if (s.kind != Kind::VectorArea) continue;
        if (previousVector && s.address < previousVector->address + previousVector->bytes) {
            return refused(ImageProblem::VectorSectionsOverlap,
                           format("firmware image: the vector-area section at @%04lX starts "
                                  "before the one at @%04lX ends",
                                  s.address, previousVector->address));
        }
        previousVector = &s;
    }

    PreparedImage image;
    image.packetCount = count;
    image.packets.reserve(static_cast<std::size_t>(count));
    const auto countByte = static_cast<std::uint8_t>(count & 0xFF);
    std::uint8_t index = 0;
    for (const Section& s : sections) {
        if (s.kind == Kind::VectorArea) continue;
        const std::size_t k = packetSize(s.kind);
        const std::size_t sectionCount = sectionPackets(s.bytes, k);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            ++index;
            const std::size_t length = std::min(k, s.bytes - k * i);
            const std::span<const std::uint8_t> payload(bytes.data() + s.firstByte + k * i, length);
            unsigned sum = 0;
            for (std::uint8_t b : payload) sum += b;
            // The check mixes in the section's start address and its packet count.
            sum += static_cast<unsigned>(length) + s.address + index +
                   static_cast<unsigned>(sectionCount);
            image.packets.push_back(makePacket(index, countByte,
                                               static_cast<std::uint16_t>(s.address + k * i),
                                               payload, static_cast<std::uint8_t>(-sum & 0xFF)));
        }
    }
    if (previousVector) {
        Bytes payload;
        const Section* first = nullptr;
        const Section* last = nullptr;
        for (const Section& s : sections) {
            if (s.kind != Kind::VectorArea) continue;
            if (last) {
                const std::size_t gap = s.address - (last->address + last->bytes);
                payload.insert(payload.end(), gap, std::uint8_t{0xFF});
            }
            if (!first) first = &s;
            payload.insert(payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(s.firstByte),
                           bytes.begin() + static_cast<std::ptrdiff_t>(s.firstByte + s.bytes));
            last = &s;
        }
        ++index;
        image.packets.push_back(makePacket(index, countByte,
                                           static_cast<std::uint16_t>(first->address), payload,
                                           kVectorChecksum));
    }

    // Section data must end at FFFF at the latest.
    for (const Section& s : sections) {
        if (s.bytes > 0 && s.address + s.bytes - 1 > kAddressSpaceEnd) {
            return refused(
                ImageProblem::OutsideAddressSpace,
                format("firmware image: the section at @%04lX runs past address FFFF", s.address));
        }
    }
    return image;
}

// ---- Binary image

PreparedImage cutBinaryImage(std::span<const std::uint8_t> file) {
    // Rounds up without an empty closing packet, unlike a text section: 1000 bytes give 512 + 488,
    // and 1024 give two full packets. An empty file gives an image with no packets and no problem,
    // so callers sort that out beforehand.
    const std::size_t count = (file.size() + kBinaryPacket - 1) / kBinaryPacket;
    if (count > static_cast<std::size_t>(kMaxPackets)) {
        return refused(ImageProblem::TooManyPackets,
                       format("firmware image: %lu packets, more than the %lu that one transfer "
                              "can count",
                              count, kMaxPackets));
    }
    PreparedImage image;
    image.packetCount = static_cast<long>(count);
    image.packets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = std::min(kBinaryPacket, file.size() - kBinaryPacket * i);
        // Packets of this kind have address 0 and check 0; only the index, counted from 1, tells
        // the sled their order.
        image.packets.push_back(makePacket(static_cast<std::uint8_t>(i + 1),
                                           static_cast<std::uint8_t>(count), 0x0000,
                                           file.subspan(kBinaryPacket * i, length), 0x00));
    }
    return image;
}

// ---- Header

SledFirmwareHeader readHeader(std::span<const std::uint8_t> file) {
    SledFirmwareHeader header;
    // The fields end at offset 620 + 52 = 672, so this minimum keeps every read below inside the
    // file.
    if (file.size() < kHeaderMinimumFile) return header;
    const std::uint8_t* h = file.data() + kHeaderOffset;
    const auto text = [&](std::size_t offset, std::size_t size) {
        // Fields have a fixed width and are copied whole, so padding or zero bytes at their end
        // stay in the string.
        const std::string_view field(reinterpret_cast<const char*>(h + offset), size);
        return isUtf8(field) ? std::string(field) : std::string();
    };
    // Two bytes, low byte first: 01 00 is version 1.
    header.ver = h[0] | (h[1] << 8);
    header.size = h[2];
    header.version = text(3, 16);
    header.type = text(19, 1);
    header.date = text(20, 16);
    header.time = text(36, 16);
    return header;
}

bool isAcceptedHeader(const SledFirmwareHeader& header) {
    // The empty record that readHeader returns for a short file fails this test too.
    return header.ver == 1 && header.type == "m";
}

bool isTextImage(std::span<const std::uint8_t> file) {
    const auto blank = [](std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    std::size_t i = 0;
    while (i < file.size() && blank(file[i])) ++i;
    if (i == file.size() || file[i] != '@') return false;
    return isUtf8(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

}  // namespace trevano::firmware
