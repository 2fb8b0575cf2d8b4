/*
 * Assembles a firmware image from packets. packet() lets a scripted refusal go first, then check()
 * compares the packet with the transfer so far without changing anything, and take() stores the
 * payload and moves the transfer on. The two share the expected index, the packet count, the open
 * section and the vector-area flag, which sessionClosed() resets together. The packet whose index
 * equals the count turns the partial image into the kept one, which the query functions read and
 * which stays until another update completes.
 */
#include "sim/pm/BootLoader.h"

#include <algorithm>

namespace trevano::sim {

namespace {

constexpr std::uint8_t kHeader[5] = {0x0B, 0x10, 0x04, 0x00, 0xE5};
constexpr std::size_t kPrefix = 11;
constexpr unsigned kMainCodeAddress = 0x8000;
constexpr unsigned kMainCodePacket = 512;
constexpr unsigned kSectionPacket = 128;
constexpr unsigned kStreamPacket = 512;
constexpr unsigned kVectorAreaAbove = 0xFF80;
constexpr unsigned kVectorAreaLast = 0xFFFE;
constexpr std::uint8_t kVectorCheck = 0xEC;

// Where a binary image declares its revision: ver (2 bytes, 1), size, version (16), type ("m").
constexpr std::size_t kRevisionHeader = 620;
constexpr std::size_t kRevisionHeaderSize = 52;

struct Fields {
    unsigned index;
    unsigned count;
    unsigned address;
    unsigned length;
    const std::uint8_t* payload;
    std::uint8_t check;
    unsigned sum;  // of the payload, modulo 256
};

// Reads fixed offsets without looking at the size, so the packet must have at least kPrefix + 1
// bytes; check() tests that before it calls this.
Fields fieldsOf(const Bytes& p) {
    Fields f{};
    f.index = p[5];
    f.count = p[6];
    f.address = p[7] | (p[8] << 8);
    f.length = p[9] | (p[10] << 8);
    f.payload = p.data() + kPrefix;
    f.check = p.back();
    for (std::size_t i = kPrefix; i + 1 < p.size(); ++i) f.sum += p[i];
    f.sum &= 0xFF;
    return f;
}

// The packet count that the check byte of a section's first packet declares.
unsigned declaredPackets(const Fields& f) {
    // Solves the checksum rule for the count; the packet's own address serves as the section
    // start, so this holds for a first packet only. Example: 512 bytes at 8000, index 1, payload
    // sum 10 hex and check byte EC add up to FD in the low byte, and 100 - FD gives 3 packets.
    return (0x100 - ((f.check + f.sum + f.length + f.index + f.address) & 0xFF)) & 0xFF;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void BootLoader::answer(std::uint8_t event) const {
    if (answering_ && answer_) answer_(event);
}

void BootLoader::enable(Layout layout) {
    if (batteryTooLow_) {
        answer(kBatteryTooLow);
        return;
    }
    updateMode_ = true;
    // Must be set before sessionClosed(), which copies it into the new receiving image.
    layout_ = layout;
    sessionClosed();
    answer(kReady);
}

void BootLoader::disable() {
    updateMode_ = false;
    sessionClosed();
}

void BootLoader::sessionClosed() {
    expectedIndex_ = 1;
    count_ = 0;
    section_.reset();
    vectorTaken_ = false;
    receiving_ = Image{};
    receiving_.layout = layout_;
}

void BootLoader::refusePacket(unsigned index, unsigned times) {
    // The mask keeps the key comparable with the one-byte index that packet() looks up.
    refusals_[index & 0xFF] = times;
}

void BootLoader::refuse(const char* reason) {
    ++refused_;
    lastRefusal_ = reason;
    answer(kRefused);
}

void BootLoader::packet(const Bytes& p) {
    if (!updateMode_) return;
    // The size test makes sure that an index byte exists. A scripted refusal leaves the expected
    // index alone, so the same packet can be sent again and then be accepted.
    if (p.size() >= kPrefix + 1) {
        auto scripted = refusals_.find(p[5]);
        if (scripted != refusals_.end() && scripted->second > 0) {
            --scripted->second;
            refuse("refused on purpose");
            return;
        }
    }
    if (const char* problem = check(p)) {
        refuse(problem);
        return;
    }
    take(p);
}

const char* BootLoader::check(const Bytes& p) {
    if (p.size() < kPrefix + 1 || !std::equal(kHeader, kHeader + 5, p.begin())) return "header";
    const Fields f = fieldsOf(p);
    // The declared length must account for the whole packet; only then does the sum from
    // fieldsOf() cover exactly the payload.
    if (p.size() != kPrefix + f.length + 1) return "length";
    if (f.index != (expectedIndex_ & 0xFF)) return "index";
    // The first packet sets the count, which cannot be zero; the later ones must repeat it.
    if (expectedIndex_ == 1 ? f.count == 0 : f.count != count_) return "count";
    const bool last = f.index == f.count;

    if (layout_ == Layout::Stream) {
        if (f.address != 0) return "address";
        if (f.check != 0) return "checksum";
        if (last ? f.length == 0 || f.length > kStreamPacket : f.length != kStreamPacket) {
            return "length";
        }
        return nullptr;
    }

    // The last byte must still have a 16-bit address: 128 bytes at FF80 end at FFFF and pass, 129
    // would not.
    if (f.length > 0 && f.address + f.length - 1 > 0xFFFF) return "address";
    // The check byte of a section packet; `packets` is the section's packet count.
    const auto sectionCheck = [&](unsigned start, unsigned packets) {
        // Uses the start of the section, not the address of the packet at hand, so take() has to
        // remember it in section_.
        return static_cast<std::uint8_t>(-(f.sum + f.length + start + f.index + packets) & 0xFF);
    };
    if (section_) {
        // A section goes on until a packet shorter than the others ends it. The address field
        // has 16 bits: the empty packet that ends a section reaching up to FFFF says 0000.
        if (f.address != (section_->next & 0xFFFF)) return "address";
        if (f.length > section_->size) return "length";
        const unsigned position = section_->received + 1;
        if (f.check != sectionCheck(section_->start, section_->packets)) return "checksum";
        // Being last by count and being short must go together. With 3 packets declared, the first
        // two are full and the third is shorter, or empty.
        if ((position == section_->packets) != (f.length < section_->size)) return "section";
        if (last && f.length == section_->size) return "section";
        return nullptr;
    }
    // Tested only when no section is open, so an ordinary section may run on into this area. A
    // start at exactly FF80 also counts as an ordinary section.
    if (f.address > kVectorAreaAbove && f.address <= kVectorAreaLast) {
        if (vectorTaken_) return "vector area twice";
        if (f.check != kVectorCheck) return "checksum";
        return nullptr;
    }
    const unsigned size = f.address == kMainCodeAddress ? kMainCodePacket : kSectionPacket;
    if (f.length > size) return "length";
    // The check byte tells how many packets the section has: one when this one is short.
    const unsigned declared = declaredPackets(f);
    // A short first packet is the whole section and must declare exactly 1. A full one needs a
    // successor to end it, so main code of exactly 512 bytes declares 2: the full packet and an
    // empty one.
    if (f.length < size ? declared != 1 : declared < 2) return "checksum";
    // The last packet of the image cannot leave a section open.
    if (last && f.length == size) return "section";
    return nullptr;
}

void BootLoader::take(const Bytes& p) {
    const Fields f = fieldsOf(p);
    if (layout_ == Layout::Stream) {
        receiving_.stream.insert(receiving_.stream.end(), f.payload, f.payload + f.length);
    } else {
        for (unsigned i = 0; i < f.length; ++i) receiving_.memory[f.address + i] = f.payload[i];
        if (section_) {
            ++section_->received;
            // May reach 10000 hex after the last full packet, which is why check() masks it to 16
            // bits.
            section_->next += section_->size;
            if (f.length < section_->size) section_.reset();
        } else if (f.address > kVectorAreaAbove && f.address <= kVectorAreaLast) {
            vectorTaken_ = true;
        } else {
            const unsigned size = f.address == kMainCodeAddress ? kMainCodePacket : kSectionPacket;
            if (f.length == size) {
                // Only a full first packet opens a section; the final 1 counts this packet as
                // received.
                section_ = Section{f.address, f.address + size, size, declaredPackets(f), 1};
            }
        }
    }
    ++accepted_;
    ++expectedIndex_;
    count_ = f.count;
    answer(kAccepted);
    if (f.index != f.count) return;
    image_ = std::move(receiving_);
    image_->layout = layout_;
    ++completed_;
    updateMode_ = false;
    // Replaces the moved-from receiving image. The kept image and the end of update mode are in
    // place before the finished event goes out, so whoever handles that event can already query
    // the result.
    sessionClosed();
    answer(kFinished);
}

// ---- The image

std::optional<BootLoader::Layout> BootLoader::imageLayout() const {
    if (!image_) return std::nullopt;
    return image_->layout;
}

const std::map<std::uint32_t, std::uint8_t>& BootLoader::memory() const {
    static const std::map<std::uint32_t, std::uint8_t> none;
    return image_ ? image_->memory : none;
}

const Bytes& BootLoader::stream() const {
    static const Bytes none;
    return image_ ? image_->stream : none;
}

bool BootLoader::holds(const Bytes& file) const {
    if (!image_) return false;
    if (image_->layout == Layout::Stream) return image_->stream == file;
    const auto source = readTextImage(file);
    if (!source) return false;
    for (const auto& [address, byte] : *source) {
        auto it = image_->memory.find(address);
        if (it == image_->memory.end() || it->second != byte) return false;
    }
    // The second pass looks the other way, for received bytes that the text does not have; only FF
    // is let through there.
    for (const auto& [address, byte] : image_->memory) {
        if (!source->count(address) && byte != 0xFF) return false;
    }
    return true;
}

std::optional<std::string> BootLoader::imageRevision() const {
    if (!image_ || image_->layout != Layout::Stream) return std::nullopt;
    const Bytes& s = image_->stream;
    if (s.size() < kRevisionHeader + kRevisionHeaderSize) return std::nullopt;
    const std::uint8_t* h = s.data() + kRevisionHeader;
    // The 16 version bytes start at offset 3, which puts the type byte at 3 + 16 = 19. The
    // two-byte header version has its low byte first.
    if ((h[0] | (h[1] << 8)) != 1 || h[19] != 'm') return std::nullopt;
    std::string version(reinterpret_cast<const char*>(h + 3), 16);
    while (!version.empty() && (version.back() == '\0' || version.back() == ' ')) {
        version.pop_back();
    }
    if (version.empty()) return std::nullopt;
    return version;
}

std::optional<std::map<std::uint32_t, std::uint8_t>> BootLoader::readTextImage(const Bytes& text) {
    std::map<std::uint32_t, std::uint8_t> memory;
    std::optional<std::uint32_t> address;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && text[end] != '\n') ++end;
        std::string line(text.begin() + static_cast<std::ptrdiff_t>(i),
                         text.begin() + static_cast<std::ptrdiff_t>(end));
        i = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Nothing but an address may come first.
        if (!address && line[0] != '@') return std::nullopt;
        if (line == "q") return memory;
        if (!line.empty() && line[0] == '@') {
            // The sled's addresses have four digits.
            std::uint32_t value = 0;
            if (line.size() != 5) return std::nullopt;
            for (std::size_t k = 1; k < line.size(); ++k) {
                const int digit = hexValue(line[k]);
                if (digit < 0) return std::nullopt;
                value = value * 16 + static_cast<std::uint32_t>(digit);
            }
            address = value;
            continue;
        }
        std::size_t k = 0;
        while (k < line.size()) {
            if (line[k] == ' ') {
                ++k;
                continue;
            }
            // Each byte needs two hex digits followed by a space or the end of the line: "3F 40"
            // gives two bytes, "3F4" fails the whole text.
            if (!address || k + 1 >= line.size() || hexValue(line[k]) < 0 ||
                hexValue(line[k + 1]) < 0 || (k + 2 < line.size() && line[k + 2] != ' ')) {
                return std::nullopt;
            }
            // The address runs on across line ends until another address line sets it.
            memory[(*address)++] =
                static_cast<std::uint8_t>(hexValue(line[k]) * 16 + hexValue(line[k + 1]));
            k += 2;
        }
    }
    return std::nullopt;  // no end mark
}

}  // namespace trevano::sim
