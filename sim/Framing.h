#pragma once

// How the sled frames what it sends on the decoder and MSR protocols.
//
// A message goes out in packets of at most 500 bytes. Each packet starts with a header byte:
// high four bits = packet number within the message (from 1), low four bits = packets in the
// message. Firmware 1.2.0 and later put the message length (big-endian, 16 bits) after the
// header of a message's first packet, and may pack several short messages into one packet, each
// with its own header byte (0x11) and length. Older firmware has no length field and never packs.
//
// Written from the wire format, not from the library's reader: it is what the reader is checked
// against.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "trevano/Bytes.h"

namespace trevano::sim {

inline constexpr std::size_t kMaxPacketSize = 500;
// The header keeps the packet count in four bits.
inline constexpr std::size_t kMaxPacketsPerMessage = 15;

// Compares two firmware revision texts: each dot-separated component counts by its leading
// digits (none: 0), missing components count as 0. Gives <0, 0 or >0.
int compareRevisions(std::string_view a, std::string_view b);

// Whether firmware of this revision sends the message length (1.2.0 and later).
bool sendsMessageLength(std::string_view firmwareRevision);

// Largest message that fits in kMaxPacketsPerMessage packets.
std::size_t maxMessageSize(bool withLength);

// The packets of one message; none when it needs more than kMaxPacketsPerMessage packets.
std::optional<std::vector<Bytes>> framePackets(const Bytes& message, bool withLength);

// The packets of several messages in order. With the length field, consecutive messages that
// fit in one packet each share packets up to kMaxPacketSize bytes; a message that needs several
// packets never shares one, so that each shared packet holds only whole messages. Without the
// length field every message is framed on its own. None when any message is too long.
std::optional<std::vector<Bytes>> packMessages(const std::vector<Bytes>& messages, bool withLength);

// Packing as firmware 1.2.0 and later may also send (with the length field): the messages run on
// in packets of kMaxPacketSize bytes, each message after the first in a packet starting right
// after the one before it, with a header byte of its own, its length and as many of its bytes
// as the packet has room for; the rest follows in packets of their own (header byte numbered
// on, then up to kMaxPacketSize - 1 bytes), and the next message may start in the last of them.
// So every packet that ends inside a message is full, or ends right after a packed message's
// header and length. The choices are made by `random` (a value below 2^32 each call):
//   - where a packet ends early, after a message (about one message in eight);
//   - the packed header byte, which the phone does not examine: mostly number 1 of its packets
//     in that geometry, sometimes any byte but a start header (0x1n);
//   - now and then, a packet ended right after a packed header, all its bytes in later packets.
// A message starts a packet of its own when packed it would take more than
// kMaxPacketsPerMessage packets. None when any message is too long.
std::optional<std::vector<Bytes>> packStream(const std::vector<Bytes>& messages,
                                             const std::function<std::uint32_t()>& random);

}  // namespace trevano::sim
