/*
 * Cuts messages into the packets a sled puts on the wire, and decides from the firmware revision
 * whether they carry a length field. framePackets numbers the packets of one message, packMessages
 * joins whole short messages and leaves the others to framePackets, and packStream lets a message
 * start in the packet where the one before it ended, as its random source decides. All three check
 * sizes against maxMessageSize first, which keeps packet numbers and counts within the four bits
 * the header has for each. No state is kept between calls.
 */
#include "sim/Framing.h"

#include <algorithm>
#include <cstdint>

namespace trevano::sim {

namespace {

// Leading digits of each dot-separated component; saturates rather than overflowing. 64 bits,
// so that the step past the cap cannot wrap where long has 32.
std::vector<std::uint64_t> revisionComponents(std::string_view text) {
    // Components at or above the cap all compare equal. The largest step before std::min is
    // 1'000'000'000 * 10 + 9, which 64 bits hold.
    constexpr std::uint64_t kCap = 1'000'000'000;
    std::vector<std::uint64_t> components;
    std::size_t start = 0;
    // Runs at least once, so an empty text gives one component, 0, and a trailing dot adds a last
    // 0: "1.2." gives 1, 2, 0.
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::uint64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            value = std::min(kCap, value * 10 + static_cast<std::uint64_t>(c - '0'));
        }
        components.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return components;
}

// One header byte, plus the two length bytes that appendLength adds to a first packet.
std::size_t headerSize(bool firstPacket, bool withLength) {
    return firstPacket && withLength ? 3 : 1;
}

// Both values must be at most 15, or the total would spill into the number's bits. Packet 2 of 3
// gives 0x23.
std::uint8_t headerByte(std::size_t number, std::size_t total) {
    return static_cast<std::uint8_t>((number << 4) | total);
}

// High byte first: 300 is sent as 0x01 0x2C. The longest message allowed with a length field, 7483
// bytes, fits in the 16 bits.
void appendLength(Bytes& packet, std::size_t length) {
    packet.push_back(static_cast<std::uint8_t>(length >> 8));
    packet.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

}  // namespace

// Components compare as numbers, so "1.10" is above "1.9". The shorter list is padded with zeros,
// as vector comparison would otherwise put "1.2" below "1.2.0".
int compareRevisions(std::string_view a, std::string_view b) {
    auto left = revisionComponents(a);
    auto right = revisionComponents(b);
    const std::size_t size = std::max(left.size(), right.size());
    left.resize(size, 0);
    right.resize(size, 0);
    if (left < right) return -1;
    return left == right ? 0 : 1;
}

bool sendsMessageLength(std::string_view firmwareRevision) {
    return compareRevisions(firmwareRevision, "1.2.0") >= 0;
}

// Fifteen packets of 499 bytes after the header give 7485, or 7483 when the first packet also
// holds the length.
std::size_t maxMessageSize(bool withLength) {
    return kMaxPacketsPerMessage * (kMaxPacketSize - 1) - (withLength ? 2 : 0);
}

std::optional<std::vector<Bytes>> framePackets(const Bytes& message, bool withLength) {
    if (message.size() > maxMessageSize(withLength)) return std::nullopt;

    const std::size_t firstRoom = kMaxPacketSize - headerSize(true, withLength);
    const std::size_t laterRoom = kMaxPacketSize - 1;
    // An empty message still takes one packet, holding only its header and any length field. The
    // division rounds up: 1000 bytes with a length leave 503 after the first 497, so total is 1 +
    // (503 + 498) / 499 = 3.
    std::size_t total = 1;
    if (message.size() > firstRoom)
        total += (message.size() - firstRoom + laterRoom - 1) / laterRoom;

    std::vector<Bytes> packets;
    std::size_t offset = 0;
    for (std::size_t number = 1; number <= total; ++number) {
        const std::size_t room = number == 1 ? firstRoom : laterRoom;
        const std::size_t take = std::min(room, message.size() - offset);
        Bytes packet;
        packet.reserve(headerSize(number == 1, withLength) + take);
        packet.push_back(headerByte(number, total));
        if (number == 1 && withLength) appendLength(packet, message.size());
        packet.insert(packet.end(), message.begin() + static_cast<std::ptrdiff_t>(offset),
                      message.begin() + static_cast<std::ptrdiff_t>(offset + take));
        offset += take;
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::optional<std::vector<Bytes>> packMessages(const std::vector<Bytes>& messages,
                                               bool withLength) {
    const std::size_t limit = maxMessageSize(withLength);
    // Checked before anything is built, so the result is all or nothing, and framePackets below
    // always has a value to dereference.
    if (std::any_of(messages.begin(), messages.end(),
                    [limit](const Bytes& m) { return m.size() > limit; })) {
        return std::nullopt;
    }

    std::vector<Bytes> packets;
    Bytes shared;  // packet being filled with whole short messages
    auto flush = [&] {
        // A moved-from vector is only sure to be valid, not empty, hence the clear() that follows.
        if (!shared.empty()) packets.push_back(std::move(shared));
        shared.clear();
    };
    for (const Bytes& message : messages) {
        const std::size_t framed = headerSize(true, withLength) + message.size();
        if (!withLength || framed > kMaxPacketSize) {
            // The shared packet goes out first, or this message would overtake the shorter ones
            // before it.
            flush();
            auto own = framePackets(message, withLength);
            packets.insert(packets.end(), own->begin(), own->end());
            continue;
        }
        // Filling a packet to the last byte is allowed: 496 bytes in it and a 1-byte message,
        // framed as 4, make 500.
        if (shared.size() + framed > kMaxPacketSize) flush();
        shared.push_back(headerByte(1, 1));
        appendLength(shared, message.size());
        shared.insert(shared.end(), message.begin(), message.end());
    }
    flush();
    return packets;
}

std::optional<std::vector<Bytes>> packStream(const std::vector<Bytes>& messages,
                                             const std::function<std::uint32_t()>& random) {
    const std::size_t limit = maxMessageSize(true);
    if (std::any_of(messages.begin(), messages.end(),
                    [limit](const Bytes& m) { return m.size() > limit; })) {
        return std::nullopt;
    }
    constexpr std::size_t laterRoom = kMaxPacketSize - 1;
    // Counts the packet in which the message starts, even when firstRoom is 0 and none of its
    // bytes go there.
    const auto packetsFrom = [](std::size_t length, std::size_t firstRoom) {
        return length <= firstRoom
                   ? std::size_t{1}
                   : 1 + (length - firstRoom + laterRoom - 1) / laterRoom;
    };
    std::vector<Bytes> packets;
    Bytes packet;
    const auto flush = [&] {
        if (!packet.empty()) packets.push_back(std::move(packet));
        packet.clear();
    };
    for (const Bytes& message : messages) {
        // Room for a packed start: its header and length at least.
        if (packet.size() + 3 > kMaxPacketSize || (!packet.empty() && random() % 8 == 0)) {
            flush();
        }
        // Cannot wrap below zero: the check above leaves at least three bytes free.
        std::size_t room = kMaxPacketSize - packet.size() - 3;
        std::size_t total = packetsFrom(message.size(), room);
        // A late start can cost one packet too many: 7483 bytes after 100 already in the packet
        // have 397 of room and need 16. From a fresh packet the size limit guarantees at most 15.
        if (total > kMaxPacketsPerMessage) {
            flush();
            room = kMaxPacketSize - 3;
            total = packetsFrom(message.size(), room);
        }
        // Taken after both possible flushes, so a message moved to a fresh packet does not count
        // as packed.
        const bool packed = !packet.empty();
        // A packet ended right after a packed header: all the bytes come in later packets.
        const bool headerOnly = packed && !message.empty() && random() % 16 == 0 &&
                                packetsFrom(message.size(), 0) <= kMaxPacketsPerMessage;
        if (headerOnly) {
            room = 0;
            total = packetsFrom(message.size(), 0);
        }
        std::uint8_t header = headerByte(1, total);
        if (packed && random() % 4 == 0) {
            header = static_cast<std::uint8_t>(random());
            // Not a start header: one that fits would be read as a packet of its own.
            if ((header >> 4) == 1) header = static_cast<std::uint8_t>(header ^ 0x30);
        }
        packet.push_back(header);
        appendLength(packet, message.size());
        std::size_t offset = std::min(room, message.size());
        packet.insert(packet.end(), message.begin(),
                      message.begin() + static_cast<std::ptrdiff_t>(offset));
        for (std::size_t number = 2; offset < message.size(); ++number) {
            // Sends the full or cut-short packet before the next one begins. The message's last
            // packet stays in `packet`, where the next message may start.
            flush();
            const std::size_t take = std::min(laterRoom, message.size() - offset);
            packet.push_back(headerByte(number, total));
            packet.insert(packet.end(), message.begin() + static_cast<std::ptrdiff_t>(offset),
                          message.begin() + static_cast<std::ptrdiff_t>(offset + take));
            offset += take;
        }
    }
    flush();
    return packets;
}

}  // namespace trevano::sim
