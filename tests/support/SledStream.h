#pragma once

// Test-side model of what the sled sends on a channel that uses the sled packet format,
// written from the format description (not from the library's assembly): messages cut into
// packets of at most 500 bytes, packets grouped into reads, and faults (lost, corrupted and
// split reads) injected on request. Header-only so that tests and benchmarks can share it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "trevano/Bytes.h"

namespace trevano::test {

inline constexpr std::size_t kSledPacketSize = 500;
inline constexpr std::size_t kFirstPacketPayload = kSledPacketSize - 3;
inline constexpr std::size_t kLaterPacketPayload = kSledPacketSize - 1;
inline constexpr std::size_t kMaxSledMessage = kFirstPacketPayload + 14 * kLaterPacketPayload;

// Current framing (firmware 1.2.0 and later): the first packet carries the big-endian length.
inline std::vector<Bytes> packetize(const Bytes& payload) {
    std::vector<Bytes> packets;
    const std::size_t total =
        payload.size() <= kFirstPacketPayload
            ? 1
            : 1 + (payload.size() - kFirstPacketPayload + kLaterPacketPayload - 1) /
                      kLaterPacketPayload;
    std::size_t position = 0;
    for (std::size_t number = 1; number <= total; ++number) {
        Bytes packet{static_cast<std::uint8_t>((number << 4) | total)};
        std::size_t room = kLaterPacketPayload;
        if (number == 1) {
            packet.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
            packet.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
            room = kFirstPacketPayload;
        }
        const std::size_t take = std::min(room, payload.size() - position);
        packet.insert(packet.end(), payload.begin() + static_cast<std::ptrdiff_t>(position),
                      payload.begin() + static_cast<std::ptrdiff_t>(position + take));
        position += take;
        packets.push_back(std::move(packet));
    }
    return packets;
}

// Several short messages packed into one single-packet read (current framing).
inline Bytes packTogether(const std::vector<Bytes>& payloads) {
    Bytes read;
    for (const Bytes& payload : payloads) {
        read.push_back(0x11);
        read.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        read.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
        read.insert(read.end(), payload.begin(), payload.end());
    }
    return read;
}

// Older framing (before 1.2.0): header byte and payload, no length.
inline Bytes olderPacket(const Bytes& payload) {
    Bytes packet{0x11};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

class SledStream {
public:
    explicit SledStream(std::uint32_t seed) : random_(seed) {}

    std::uint32_t next(std::uint32_t bound) {  // uniform in [0, bound)
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
    }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }

    Bytes payload(std::size_t size) {
        Bytes bytes(size);
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (i % 4 == 0) word = static_cast<std::uint32_t>(random_());
            bytes[i] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
        }
        return bytes;
    }

    // Mostly short messages, some spanning several packets. Never 0: a zero-length message at
    // the end of a chunk produces no message (no piece follows the last packet).
    std::size_t messageSize() {
        const std::uint32_t pick = next(100);
        if (pick < 60) return 1 + next(120);
        if (pick < 90) return 120 + next(900);
        return 1020 + next(3000);
    }

    // Joins consecutive packets of one message into reads of 1 to 4 packets. Every packet but a
    // message's last is exactly 500 bytes, so the reads cut back into the same packets.
    std::vector<Bytes> groupIntoReads(const std::vector<Bytes>& packets) {
        std::vector<Bytes> reads;
        for (std::size_t i = 0; i < packets.size();) {
            const std::size_t count = std::min<std::size_t>(1 + next(4), packets.size() - i);
            Bytes read;
            for (std::size_t j = i; j < i + count; ++j) {
                read.insert(read.end(), packets[j].begin(), packets[j].end());
            }
            reads.push_back(std::move(read));
            i += count;
        }
        return reads;
    }

private:
    std::mt19937 random_;
};

}  // namespace trevano::test
