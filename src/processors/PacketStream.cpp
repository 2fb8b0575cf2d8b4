#include "processors/PacketStream.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "trevano/host/Log.h"

// How the cutter decides, in order, at each position:
//
// - While a message is in progress the next byte must be its next packet's header. Anything
//   else ends the message (dropped) and is then looked at afresh, so a new message that
//   follows a lost last packet is kept.
// - Otherwise a bare text (MSR_ACK) is taken whole, and a start header counts only if its
//   length fits its packet total.
// - A bare text, like a packet, counts only when what follows it could begin a packet.
// - A packet counts only if the byte after it could begin the next packet (the continuation
//   due, a start whose length fits, a bare text) or nothing follows yet. This catches a changed
//   length byte, and a last packet that belongs to another message of a different length.
// - A byte that begins nothing is skipped; the hunt goes on byte by byte. A message found by the
//   hunt that later fails is hunted through again from its second byte, since its start may
//   itself have been a chance match inside other bytes; that hunt does not run past a position
//   known to begin a whole packet (the header that did not fit, or a read that is whole
//   packets).
// - When kept bytes wait for the rest of a packet, a read believed to begin afresh ends the
//   wait: one that is whole packets on its own, or one that begins with a whole packet while
//   the kept packet completed with it would not fit, or an earlier read that began like a
//   packet once the bytes from it on are whole packets. The kept bytes are then cut on their
//   own, as if nothing followed them (whole messages inside them are kept), and the damaged
//   message is dropped. Links that keep the sled's writes apart (the accessory session, the
//   virtual sled) then lose only the damaged message; on a byte stream the rest of a cut packet
//   is seldom whole packets itself.
//
// The framing has no check value: a changed payload byte, or a lost packet that leaves bytes
// which are themselves well framed (a last packet of another message of the same length), cannot
// be seen here.

namespace trevano {

using namespace packets;

namespace {

constexpr std::size_t kNoBoundary = static_cast<std::size_t>(-1);
// Read starts remembered while one packet waits (a few tiny reads at most look like packets).
constexpr std::size_t kMaxReadStarts = 8;

enum class TextMatch { None, Prefix, Whole };

struct TextAt {
    TextMatch match = TextMatch::None;
    std::size_t length = 0;
};

TextAt textAt(std::span<const std::uint8_t> bytes, std::size_t at,
              std::span<const std::string_view> texts) {
    const std::size_t available = bytes.size() - at;
    bool prefix = false;
    for (const std::string_view text : texts) {
        if (text.empty() || available == 0 || bytes[at] != static_cast<std::uint8_t>(text[0])) {
            continue;
        }
        const std::size_t compared = std::min(available, text.size());
        if (std::memcmp(bytes.data() + at, text.data(), compared) != 0) continue;
        if (compared == text.size()) return {TextMatch::Whole, text.size()};
        prefix = true;
    }
    return {prefix ? TextMatch::Prefix : TextMatch::None, 0};
}

// Whether some bare text begins with this byte (most bytes begin none: no call to textAt).
inline bool beginsText(std::span<const std::string_view> texts, std::uint8_t byte) {
    for (const std::string_view text : texts) {
        if (!text.empty() && static_cast<std::uint8_t>(text[0]) == byte) return true;
    }
    return false;
}

std::size_t lengthAt(std::span<const std::uint8_t> bytes, std::size_t header) {
    return (std::size_t{bytes[header + 1]} << 8) | bytes[header + 2];
}

std::string hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string progress(std::size_t received, std::size_t length) {
    return " (" + std::to_string(received) + " of " + std::to_string(length) + " bytes)";
}

}  // namespace

bool PacketStream::lookAheadFits(std::span<const std::uint8_t> bytes, std::size_t at,
                                 int continuation, std::span<const std::string_view> texts) const {
    if (at >= bytes.size()) return true;
    const std::uint8_t next = bytes[at];
    if (continuation >= 0 && next == continuation) return true;
    if (isStartHeader(next)) {
        if (at + kStartHeaderSize > bytes.size()) return true;
        return startFits(next, lengthAt(bytes, at));
    }
    return beginsText(texts, next) && textAt(bytes, at, texts).match != TextMatch::None;
}

bool PacketStream::beginsWithWholeUnit(std::span<const std::uint8_t> bytes,
                                       std::span<const std::string_view> texts) const {
    if (textAt(bytes, 0, texts).match == TextMatch::Whole) return true;
    const std::uint8_t header = bytes[0];
    if (!isStartHeader(header) || bytes.size() < kStartHeaderSize) return false;
    const std::size_t length = lengthAt(bytes, 0);
    if (!startFits(header, length)) return false;
    const std::size_t end = kStartHeaderSize + payloadOf(1, length);
    if (end > bytes.size()) return false;
    const int continuation = packetsFor(length) == 1 ? -1 : headerByte(2, header & 0x0F);
    return lookAheadFits(bytes, end, continuation, texts);
}

bool PacketStream::isWholePackets(std::span<const std::uint8_t> bytes,
                                  std::span<const std::string_view> texts) {
    std::size_t pos = 0;
    std::size_t length = 0;
    unsigned next = 0;
    unsigned total = 0;
    while (pos < bytes.size()) {
        const std::uint8_t header = bytes[pos];
        std::size_t size = 0;
        if (next != 0) {
            if (header != headerByte(next, total)) return false;
            size = 1 + payloadOf(next, length);
            next = next == packetsFor(length) ? 0 : next + 1;
        } else if (const TextAt text = textAt(bytes, pos, texts); text.match == TextMatch::Whole) {
            size = text.length;
        } else {
            if (!isStartHeader(header) || pos + kStartHeaderSize > bytes.size()) return false;
            length = lengthAt(bytes, pos);
            if (!startFits(header, length)) return false;
            size = kStartHeaderSize + payloadOf(1, length);
            total = header & 0x0FU;
            next = packetsFor(length) > 1 ? 2 : 0;
        }
        if (pos + size > bytes.size()) return false;
        pos += size;
    }
    return true;
}

PacketStream::Fate PacketStream::heldUnitFate(std::span<const std::uint8_t> read,
                                              std::span<const std::string_view> texts) const {
    // The unit that waits, completed with the read's bytes. Only its head and the bytes behind
    // its end are looked at, so only those are joined, into two small windows.
    const std::span<const std::uint8_t> held = heldBack().subspan(parsed_);
    const std::size_t total = held.size() + read.size();
    std::size_t window = kStartHeaderSize;
    for (const std::string_view text : texts) window = std::max(window, text.size());
    std::array<std::uint8_t, 32> head{};
    std::array<std::uint8_t, 32> after{};
    Bytes joined;  // for bare texts longer than a window
    if (window > head.size()) {
        joined.assign(held.begin(), held.end());
        joined.insert(joined.end(), read.begin(), read.end());
    }
    const auto join = [&](std::size_t from, std::array<std::uint8_t, 32>& into) {
        if (!joined.empty()) return std::span<const std::uint8_t>(joined).subspan(from);
        const std::size_t count = from >= total ? 0 : std::min(window, total - from);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = from + k;
            into[k] = at < held.size() ? held[at] : read[at - held.size()];
        }
        return std::span<const std::uint8_t>(into.data(), count);
    };
    const std::span<const std::uint8_t> start = join(0, head);
    std::size_t size = 0;
    int continuation = -1;
    if (message_.next != 0) {
        size = 1 + payloadOf(message_.next, message_.length);
        if (message_.next < packetsFor(message_.length))
            continuation = headerByte(message_.next + 1, message_.total);
    } else if (const TextAt text = textAt(start, 0, texts); text.match != TextMatch::None) {
        if (text.match == TextMatch::Prefix) return Fate::Unknown;
        size = text.length;
    } else {
        if (start.size() < kStartHeaderSize) return Fate::Unknown;
        const std::size_t length = lengthAt(start, 0);
        if (!startFits(start[0], length)) return Fate::Misfit;
        size = kStartHeaderSize + payloadOf(1, length);
        if (packetsFor(length) > 1) continuation = headerByte(2, start[0] & 0x0F);
    }
    if (size <= held.size()) return Fate::Unknown;  // cannot be: it would not have waited
    if (size > total) return Fate::Unknown;
    return lookAheadFits(join(size, after), 0, continuation, texts) ? Fate::Fits : Fate::Misfit;
}

void PacketStream::dropMessage(const std::string& why) {
    ++droppedMessages_;
    host::Log::write("Dropped a damaged message: " + why);
}

void PacketStream::skip(std::size_t count) {
    skippedBytes_ += count;
    huntSkipped_ += count;
    hunting_ = true;
}

void PacketStream::endHunt() {
    if (hunting_ && huntSkipped_ > 0) {
        host::Log::write("Skipped " + std::to_string(huntSkipped_) +
                         " bytes that fitted no packet");
    }
    hunting_ = false;
    huntSkipped_ = 0;
}

void PacketStream::emitMessage(std::span<const std::uint8_t> bytes, std::vector<Chunk>& chunks) {
    // Every packet but the last is kPacketSize bytes: the message was checked packet by packet.
    for (std::size_t at = 0; at < bytes.size(); at += kPacketSize) {
        chunks.push_back(bytes.subspan(at, std::min(kPacketSize, bytes.size() - at)));
    }
}

void PacketStream::unpin() {
    if (pins_ > 0 && --pins_ == 0) retired_.clear();
}

void PacketStream::retireChunkBytes() {
    if (consumed_ > 0) {
        retired_.push_back(std::move(pending_));
        pending_.assign(retired_.back().begin() + static_cast<std::ptrdiff_t>(consumed_),
                        retired_.back().end());
        consumed_ = 0;
    }
    if (!finished_.empty()) {
        retired_.push_back(std::move(finished_));
        finished_.clear();
    }
}

void PacketStream::compact() {
    if (pins_ > 0) {
        retireChunkBytes();
        return;
    }
    if (consumed_ == pending_.size()) {
        pending_.clear();
    } else if (consumed_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    }
    consumed_ = 0;
}

void PacketStream::cut(std::span<const std::uint8_t> read, std::span<const std::string_view> texts,
                       std::vector<Chunk>& chunks) {
    if (read.empty()) return;
    compact();
    // The common read: nothing waits, and the read is one whole single-packet message (a start
    // header is never a bare text).
    if (pending_.empty() && message_.next == 0 && !hunting_ && read.size() >= kStartHeaderSize &&
        isStartHeader(read[0]) && announcedTotal(read[0]) == 1 &&
        kStartHeaderSize + lengthAt(read, 0) == read.size() &&
        read.size() <= kStartHeaderSize + kFirstPayload) {
        chunks.push_back(read);
        return;
    }
    // Bytes wait for the rest of a packet. Either this read brings it, or the kept bytes were
    // damaged and this read begins afresh. The read is believed to begin afresh when it is whole
    // packets on its own, or when the kept packet, completed with it, would not fit and the read
    // begins with a whole packet. When the read is whole packets and would also complete the
    // kept packet exactly, the framing cannot tell: the rest of a packet is seldom whole packets
    // itself (only binary bytes that happen to be framed), while a changed length that happens
    // to end where the sled's next write ends is the likelier damage.
    const bool readIsWhole = !pending_.empty() && isWholePackets(read, texts);
    bool waiting = pending_.size() > parsed_;
    if (waiting) {
        if (readIsWhole ||
            (heldUnitFate(read, texts) == Fate::Misfit && beginsWithWholeUnit(read, texts))) {
            finishHeldBytes(pending_.size(), texts, chunks);
            waiting = false;
        }
    }

    std::span<const std::uint8_t> bytes = read;
    if (!pending_.empty()) {
        pending_.insert(pending_.end(), read.begin(), read.end());
        bytes = pending_;
    }
    if (waiting) {
        // An earlier read that began with a start header while bytes waited, and is whole
        // packets now, from its start on: believed the same way.
        for (const std::size_t start : readStarts_) {
            if (isWholePackets(std::span<const std::uint8_t>(pending_).subspan(start), texts)) {
                finishHeldBytes(start, texts, chunks);
                bytes = pending_;
                waiting = false;
                break;
            }
        }
    }
    if (waiting && beginsLikeAPacket(read, texts)) {
        if (readStarts_.size() == kMaxReadStarts) readStarts_.erase(readStarts_.begin());
        readStarts_.push_back(pending_.size() - read.size());
    }
    // Where this read begins in bytes, when it begins with a whole packet: a hunt through older
    // bytes must not run past it.
    const std::size_t readStart = bytes.size() - read.size();
    const std::size_t boundary = readStart > 0 && readIsWhole ? readStart : kNoBoundary;
    bool needMore = false;
    const std::size_t pos = scan(bytes, parsed_, texts, chunks, needMore, boundary, false);

    // Keep the message in progress (its accepted packets) and whatever waits for more bytes.
    std::size_t keep = bytes.size();
    if (message_.next != 0) {
        keep = message_.start;
    } else if (needMore) {
        keep = pos;
    }
    parsed_ = message_.next != 0 ? pos - message_.start : 0;
    message_.start = 0;
    if (!pending_.empty() && bytes.data() == pending_.data()) {
        consumed_ = keep;  // chunks may point into these bytes: they go at the next cut
    } else {
        pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(keep), bytes.end());
    }
    if (keep != 0 || heldBack().size() == parsed_) readStarts_.clear();  // nothing waits as before
}

bool PacketStream::beginsLikeAPacket(std::span<const std::uint8_t> read,
                                     std::span<const std::string_view> texts) {
    if (textAt(read, 0, texts).match != TextMatch::None) return true;
    if (!isStartHeader(read[0])) return false;
    return read.size() < kStartHeaderSize || startFits(read[0], lengthAt(read, 0));
}

void PacketStream::finishHeldBytes(std::size_t end, std::span<const std::string_view> texts,
                                   std::vector<Chunk>& chunks) {
    const std::string why = "a read began with a whole packet while it waited for more bytes";
    if (message_.next != 0) {
        dropMessage(why + progress(message_.received, message_.length));
    } else if (!hunting_ && isStartHeader(pending_.front())) {
        dropMessage(why);
    }
    message_ = {};
    hunting_ = true;
    // The kept bytes end where the sled's write ended: whole messages inside them are kept.
    // (At most once a cut: compact() has set aside what earlier chunks point into.)
    finished_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    parsed_ = 0;
    readStarts_.clear();
    bool needMore = false;
    scan(finished_, 1, texts, chunks, needMore, kNoBoundary, true);
    if (message_.next != 0) {
        dropMessage(why + progress(message_.received, message_.length));
        message_ = {};
    }
}

std::size_t PacketStream::rehunt(std::span<const std::uint8_t> bytes, std::size_t from,
                                 std::size_t boundary, std::span<const std::string_view> texts,
                                 std::vector<Chunk>& chunks) {
    hunting_ = true;
    if (boundary == kNoBoundary || boundary <= from) return from;
    bool needMore = false;
    scan(bytes.first(boundary), from, texts, chunks, needMore, kNoBoundary, true);
    return boundary;  // a message in progress may go on there
}

std::size_t PacketStream::scan(std::span<const std::uint8_t> bytes, std::size_t pos,
                               std::span<const std::string_view> texts, std::vector<Chunk>& chunks,
                               bool& needMore, std::size_t boundary, bool final) {
    needMore = false;
    while (pos < bytes.size()) {
        const std::uint8_t header = bytes[pos];

        if (message_.next != 0) {
            const std::uint8_t due = headerByte(message_.next, message_.total);
            if (header != due) {
                dropMessage(hex(header) + " where packet " + hex(due) + " was due" +
                            progress(message_.received, message_.length));
                if (message_.foundByHunt) {
                    // Its start may have been a chance match: hunt through it again, but not
                    // past a whole packet.
                    const std::size_t from = message_.start + 1;
                    message_ = {};
                    const std::size_t limit =
                        beginsWithWholeUnit(bytes.subspan(pos), texts) ? pos : boundary;
                    pos = rehunt(bytes, from, limit, texts, chunks);
                } else {
                    message_ = {};
                }
                continue;  // looked at again as the start of a message
            }
            // The total of a message in progress is its packet count (checked at its start).
            const bool last = message_.next == message_.total;
            const std::size_t payload = last ? message_.length - message_.received : kLaterPayload;
            const std::size_t end = pos + 1 + payload;
            if (end > bytes.size() && final) {
                dropMessage("packet " + hex(header) + " is cut off" +
                            progress(message_.received, message_.length));
                pos = message_.foundByHunt ? message_.start + 1 : pos + 1;
                hunting_ = true;
                message_ = {};
                continue;
            }
            if (end > bytes.size()) {
                needMore = true;
                return pos;
            }
            const int continuation = last ? -1 : headerByte(message_.next + 1, message_.total);
            if (!lookAheadFits(bytes, end, continuation, texts)) {
                dropMessage("packet " + hex(header) + " runs on into bytes that begin no packet" +
                            progress(message_.received, message_.length));
                const std::size_t from = message_.foundByHunt ? message_.start + 1 : pos + 1;
                message_ = {};
                pos = rehunt(bytes, from, boundary, texts, chunks);
                continue;
            }
            message_.received += payload;
            ++message_.next;
            pos = end;
            if (last) {
                emitMessage(bytes.subspan(message_.start, end - message_.start), chunks);
                message_ = {};
            }
            continue;
        }

        const TextAt text = beginsText(texts, header) ? textAt(bytes, pos, texts) : TextAt{};
        if (text.match == TextMatch::Whole && lookAheadFits(bytes, pos + text.length, -1, texts)) {
            if (hunting_) endHunt();
            chunks.push_back(bytes.subspan(pos, text.length));
            pos += text.length;
            continue;
        }
        if (text.match == TextMatch::Prefix && !final) {
            needMore = true;
            return pos;
        }
        if (!isStartHeader(header)) {
            skip(1);
            ++pos;
            continue;
        }
        if (pos + kStartHeaderSize > bytes.size()) {
            if (final) {
                skip(1);
                ++pos;
                continue;
            }
            needMore = true;
            return pos;
        }
        const std::size_t length = lengthAt(bytes, pos);
        const std::size_t total = packetsFor(length);
        if (total != announcedTotal(header)) {
            skip(1);
            ++pos;
            continue;
        }
        const std::size_t end = pos + kStartHeaderSize + (total == 1 ? length : kFirstPayload);
        if (end > bytes.size()) {
            if (final) {
                skip(1);
                ++pos;
                continue;
            }
            needMore = true;
            return pos;
        }
        const int continuation = total == 1 ? -1 : headerByte(2, header & 0x0F);
        if (!lookAheadFits(bytes, end, continuation, texts)) {
            if (!hunting_) {
                dropMessage("its first packet runs on into bytes that begin no packet" +
                            progress(end - pos - kStartHeaderSize, length));
            }
            skip(1);
            ++pos;
            continue;
        }
        const bool hunted = hunting_;
        if (hunting_) endHunt();
        if (total == 1) {
            chunks.push_back(bytes.subspan(pos, end - pos));
        } else {
            message_ = Message{length, kFirstPayload, 2, header & 0x0FU, pos, hunted};
        }
        pos = end;
    }
    return pos;
}

void PacketStream::reset(std::string_view why) {
    const std::span<const std::uint8_t> held = heldBack();
    if (message_.next != 0) {
        dropMessage(std::string(why) + progress(message_.received, message_.length));
    } else if (!held.empty()) {
        if (!hunting_ && isStartHeader(held.front())) {
            dropMessage(std::string(why));
        } else {
            skip(held.size());
        }
    }
    endHunt();
    if (pins_ > 0) retireChunkBytes();
    pending_.clear();
    consumed_ = 0;
    parsed_ = 0;
    readStarts_.clear();
    message_ = {};
}

}  // namespace trevano
