#pragma once

// The sled's packet geometry on the decoder and MSR channels (current framing): the sizes and
// headers that the builders, the parsers and capture all agree on. Constants only.
//
//   - a message of L bytes takes packetsFor(L) packets, at most 15;
//   - its first packet is header (number 1, total), L big-endian, then min(L, 497) bytes;
//   - every later packet is one header byte (number n, same total) and 499 bytes, the last one
//     only the rest; so every packet but a message's last is exactly 500 bytes.

#include <cstddef>
#include <cstdint>

namespace trevano {

namespace packets {

inline constexpr std::size_t kPacketSize = 500;
inline constexpr std::size_t kStartHeaderSize = 3;  // header byte + big-endian 16-bit length
inline constexpr std::size_t kFirstPayload = kPacketSize - kStartHeaderSize;
inline constexpr std::size_t kLaterPayload = kPacketSize - 1;
inline constexpr unsigned kMaxPackets = 15;

// Packets that a message of `length` bytes takes.
constexpr std::size_t packetsFor(std::size_t length) {
    return length <= kFirstPayload
               ? 1
               : 1 + (length - kFirstPayload + kLaterPayload - 1) / kLaterPayload;
}
constexpr bool isStartHeader(std::uint8_t header) {
    return (header >> 4) == 1;
}
// The packets a start header announces; a total of 0 counts as 1.
constexpr unsigned announcedTotal(std::uint8_t header) {
    return (header & 0x0F) == 0 ? 1U : header & 0x0FU;
}
// Whether a start header and the length after it describe a message the sled can send.
constexpr bool startFits(std::uint8_t header, std::size_t length) {
    return isStartHeader(header) && packetsFor(length) == announcedTotal(header);
}
constexpr std::uint8_t headerByte(unsigned number, unsigned total) {
    return static_cast<std::uint8_t>((number << 4) | total);
}
// Message bytes in packet `number` of a message of `length` bytes (number from 1).
constexpr std::size_t payloadOf(unsigned number, std::size_t length) {
    const std::size_t total = packetsFor(length);
    if (number == 1) return total == 1 ? length : kFirstPayload;
    if (number < total) return kLaterPayload;
    return length - kFirstPayload - (total - 2) * kLaterPayload;
}

}  // namespace packets

}  // namespace trevano
