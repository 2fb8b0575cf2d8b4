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
// - Otherwise a bare text (MSR_ACK) is taken whole, and a message starts: with a packet of its
//   own when its start header's length fits the header's packet total; else packed after the
//   message before it, in each packet that may still be open there (a packet may end after any
//   message, so several places where it began are kept), whatever its header byte; else packed
//   with none of its bytes in that packet. The first of these that fits is taken.
// - A packed start fits when what follows it does: the next packet's header where its packet
//   is full, or, when it ends inside its packet, the next unit in turn (up to the packet's end,
//   or as far as the bytes go). Where packets began is forgotten after bytes are skipped: only
//   a start header that fits is taken then.
// - A message followed by bytes that begin nothing is kept when those bytes are the later
//   packets of a message whose first packet was lost (a whole middle packet with the next one's
//   header after it, or a last packet that ends where a message starts).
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

void PacketStream::Open::add(std::size_t bytesUsed) {
    if (bytesUsed + kStartHeaderSize > kPacketSize) return;  // no room for a packed start
    const auto value = static_cast<std::uint16_t>(bytesUsed);
    for (std::size_t k = 0; k < count; ++k) {
        if (used[k] == value) return;
    }
    if (count < kMax) {
        used[count++] = value;
        return;
    }
    // Full: the packet begun earliest leaves the least room; let it go.
    auto* most = std::max_element(used.begin(), used.end());
    if (*most > value) *most = value;
}

namespace {

// Packets of a message of `length` bytes whose first packet holds `first` of them.
std::size_t totalWithFirst(std::size_t length, std::size_t first) {
    return length <= first ? 1 : 1 + (length - first + kLaterPayload - 1) / kLaterPayload;
}

// Bounds the check of messages packed one after another (a packet holds at most this many).
constexpr int kMaxPackedChain = static_cast<int>(kPacketSize / kStartHeaderSize) + 1;

}  // namespace

PacketStream::Look PacketStream::nextUnit(std::span<const std::uint8_t> bytes, std::size_t at,
                                          int continuation,
                                          std::span<const std::string_view> texts,
                                          const Open& open, bool orphans, int depth) const {
    if (lookAheadFits(bytes, at, continuation, texts)) return Look::Fits;
    Look result = Look::Misfit;
    for (std::size_t k = 0; k < open.count && depth < kMaxPackedChain; ++k) {
        const std::size_t used = open.used[k];
        if (at + kStartHeaderSize > bytes.size()) {
            result = std::max(result, Look::Unknown);
            continue;
        }
        const std::size_t length = lengthAt(bytes, at);
        const std::size_t room = kPacketSize - used - kStartHeaderSize;
        // The sled writes a packet at a time: a read that begins with a start that fits begins
        // a packet, and a packed start's first bytes do not run over it.
        const std::size_t piece = at + kStartHeaderSize + std::min(length, room);
        if (readBegin_ > at && readBegin_ < std::min(piece, bytes.size()) &&
            readBegin_ + kStartHeaderSize <= bytes.size() &&
            startFits(bytes[readBegin_], lengthAt(bytes, readBegin_))) {
            continue;
        }
        if (length <= room) {
            // A packed start whose bytes go on past those so far fits as far as they go: the
            // message before it is complete, and this one is checked once its bytes are in.
            const std::size_t end = at + kStartHeaderSize + length;
            if (end > bytes.size()) {
                result = std::max(result, Look::Beyond);
                continue;
            }
            Open after;
            after.add(used + kStartHeaderSize + length);
            const Look look = nextUnit(bytes, end, -1, texts, after, false, depth + 1);
            if (look == Look::Fits) return Look::Fits;
            result = std::max(result, look);
        } else if (const std::size_t total = totalWithFirst(length, room); total <= kMaxPackets) {
            const std::size_t due = at + kStartHeaderSize + room;
            if (due < bytes.size() && bytes[due] == headerByte(2, static_cast<unsigned>(total))) {
                return Look::Fits;
            }
            // Its next header not in yet: it fits as far as the bytes go.
            if (due >= bytes.size()) result = std::max(result, Look::Beyond);
        }
        // The packet may also have ended right after this header (one byte tells little).
        const std::size_t early = totalWithFirst(length, 0);
        if (length > 0 && early <= kMaxPackets && at + kStartHeaderSize < bytes.size() &&
            bytes[at + kStartHeaderSize] == headerByte(2, static_cast<unsigned>(early))) {
            result = std::max(result, Look::Beyond);
        }
    }
    if (orphans && result == Look::Misfit) return isOrphanContinuation(bytes, at, texts);
    return result;
}

PacketStream::Look PacketStream::isOrphanContinuation(std::span<const std::uint8_t> bytes,
                                                      std::size_t at,
                                                      std::span<const std::string_view> texts) {
    // A later packet of a message whose first packet was lost: a middle one is a whole packet
    // with the next one's header after it (the end of the bytes there tells less); a last one
    // ends where a message's start (or a bare text) begins. Anything less is not taken for one: the message
    // before it is then dropped, as one whose length may have changed.
    const unsigned number = bytes[at] >> 4;
    const unsigned total = bytes[at] & 0x0FU;
    if (number < 2 || total < number) return Look::Misfit;
    if (number < total) {
        const std::size_t next = at + kPacketSize;
        if (next >= bytes.size()) return next == bytes.size() ? Look::Beyond : Look::Misfit;
        return bytes[next] == headerByte(number + 1, total) ? Look::Fits : Look::Misfit;
    }
    const std::size_t last = std::min(bytes.size(), at + kPacketSize);
    for (std::size_t end = at + 2; end < last; ++end) {
        const std::uint8_t header = bytes[end];
        if (isStartHeader(header) && end + kStartHeaderSize <= bytes.size() &&
            startFits(header, lengthAt(bytes, end))) {
            return Look::Fits;
        }
        if (beginsText(texts, header) && textAt(bytes, end, texts).match == TextMatch::Whole) {
            return Look::Fits;
        }
    }
    return Look::Misfit;
}

PacketStream::Open PacketStream::openAfter(std::size_t length, bool examined) const {
    Open after;
    const std::size_t size = kStartHeaderSize + length;
    if (examined) after.add(size);  // it may have begun a packet of its own
    for (std::size_t k = 0; k < open_.count; ++k) after.add(open_.used[k] + size);
    return after;
}

PacketStream::Start PacketStream::chooseStart(std::span<const std::uint8_t> bytes,
                                              std::size_t pos,
                                              std::span<const std::string_view> texts,
                                              bool final) const {
    // In order of preference: a packet of its own (its header examined), then packed after the
    // message before it in each packet that may still be open, then packed with none of its
    // bytes in that packet. The first that fits is taken, unless one before it still lacks its
    // own bytes; when none fits but one may once more bytes come, it waits for them.
    const std::uint8_t header = bytes[pos];
    if (pos + kStartHeaderSize > bytes.size()) {
        const bool may = isStartHeader(header) || open_.count > 0;
        return {may && !final ? Start::Pending : Start::None};
    }
    const std::size_t length = lengthAt(bytes, pos);
    const bool examined = startFits(header, length);
    std::array<Start, Open::kMax + 2> order;
    std::size_t count = 0;
    if (examined) {
        const std::size_t total = packetsFor(length);
        order[count++] = {total == 1 ? Start::Single : Start::Multi,
                          total == 1 ? length : kFirstPayload, static_cast<unsigned>(total), true};
    }
    for (std::size_t k = 0; k < open_.count; ++k) {
        const std::size_t room = kPacketSize - open_.used[k] - kStartHeaderSize;
        if (length <= room) {
            order[count++] = {Start::Single, length, 1, examined};
        } else if (const std::size_t total = totalWithFirst(length, room); total <= kMaxPackets) {
            order[count++] = {Start::Multi, room, static_cast<unsigned>(total), false};
        }
    }
    if (open_.count > 0 && length > 0 && totalWithFirst(length, 0) <= kMaxPackets) {
        order[count++] = {Start::Multi, 0, static_cast<unsigned>(totalWithFirst(length, 0)),
                          false};
    }
    // How well each fits:
    // - Confirmed: all its bytes are there and what follows them is too, and fits; or, for a
    //   message of several packets, its last packet ends with the bytes and one of its later
    //   packets begins where a read began (the sled writes a packet at a time).
    // - AtEnd: all its bytes are there and end with the bytes so far (a single packet, or
    //   several with each later header where it is due).
    // - Partial (several packets): it fits all the bytes there are, but they end first.
    // - LetThrough (a packet of its own): another start follows its first packet, as where a
    //   packet of it was lost; it is dropped then, further on.
    // The earliest confirmed one is taken. Otherwise, while more bytes may come, it waits when
    // one still lacks its own first bytes; else the earliest at the end; else it waits when what
    // follows one is cut inside its header; else one packed with none of its bytes that ends at
    // the end, then a partial one (waiting when two read the bytes differently), then one let
    // through.
    enum Score { Misfit, LetThrough, Partial, EarlyAtEnd, AtEnd, Confirmed };
    bool pending = false;  // one still lacks its own first bytes
    bool cutTail = false;  // what follows one is cut inside its header
    // One of several packets (bytes in its first) has its next header where due, and goes on
    // past the bytes: a packed single one that ends with the bytes may be taking that header
    // for its own bytes.
    bool headerSeen = false;
    std::array<Score, Open::kMax + 2> scores{};
    std::array<bool, Open::kMax + 2> beyond{};  // at the end only as far as what follows goes
    // A later packet of it begins where a read began.
    std::array<bool, Open::kMax + 2> readStartSeen{};
    // Confirmed only with what follows it taken for a lost packet's orphans.
    std::array<bool, Open::kMax + 2> orphaned{};
    const auto confirmedByOrphans = [&](std::size_t at, const Open& after) {
        return nextUnit(bytes, at, -1, texts, after, false, 0) != Look::Fits;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const Start& start = order[k];
        const std::size_t end = pos + kStartHeaderSize + start.first;
        Score& score = scores[k];
        // As in nextUnit: a read that begins with a start that fits begins a packet, so a packed
        // start's first bytes do not run over it (else a lost packet's orphan after an open
        // packet holds back every whole message behind it).
        if (!start.canonical && readBegin_ > pos && readBegin_ < std::min(end, bytes.size()) &&
            readBegin_ + kStartHeaderSize <= bytes.size() &&
            startFits(bytes[readBegin_], lengthAt(bytes, readBegin_))) {
            continue;
        }
        if (end > bytes.size()) {
            pending = pending || !final;
            continue;
        }
        if (start.kind == Start::Single) {
            if (end == bytes.size()) {
                score = AtEnd;
                continue;
            }
            // Nothing more comes: a tail too short to begin anything is no unit.
            if (final && end + kStartHeaderSize > bytes.size()) continue;
            const Open after = openAfter(length, examined);
            const Look look = nextUnit(bytes, end, -1, texts, after, true, 0);
            if (look == Look::Fits) {
                score = Confirmed;
                orphaned[k] = confirmedByOrphans(end, after);
            }
            if (look == Look::Beyond && !endsInsideAStart(bytes, pos, end, texts)) {
                score = AtEnd;  // what follows is checked once it is in
                beyond[k] = true;
            }
            // What follows is cut inside its header: more bytes tell. If none come, it is
            // taken for damage: a length made shorter leaves such a tail.
            if (look == Look::Unknown && !final) cutTail = true;
            continue;
        }
        if (end == bytes.size()) {
            score = Partial;
            continue;
        }
        const std::uint8_t due = headerByte(2, start.total);
        if (bytes[end] != due) {
            if (start.canonical && lookAheadFits(bytes, end, due, texts)) score = LetThrough;
            continue;
        }
        score = Partial;
        const bool early = !start.canonical && start.first == 0;
        bool atReadStart = false;
        std::size_t at = end;
        std::size_t received = start.first;
        for (unsigned number = 2; number <= start.total && at < bytes.size(); ++number) {
            if (bytes[at] != headerByte(number, start.total)) {
                score = start.canonical ? LetThrough : Misfit;
                break;
            }
            atReadStart = atReadStart || at == readBegin_;
            const std::size_t payload = number == start.total ? length - received : kLaterPayload;
            received += payload;
            at += 1 + payload;
            if (number < start.total || at > bytes.size()) continue;
            if (at == bytes.size()) {
                // Packed with none of its bytes: its next header may be anywhere, so ending
                // with the bytes tells less.
                score = atReadStart ? Confirmed : early ? EarlyAtEnd : AtEnd;
                break;
            }
            Open after;
            after.add(1 + payload);
            const Look look = nextUnit(bytes, at, -1, texts, after, true, 0);
            if (look == Look::Fits) {
                score = Confirmed;
                orphaned[k] = confirmedByOrphans(at, after);
            }
            if (look == Look::Beyond) score = early ? EarlyAtEnd : AtEnd;
            if (look == Look::Misfit) score = start.canonical ? LetThrough : Misfit;
        }
        if (score == Partial && !early) headerSeen = true;
        readStartSeen[k] = atReadStart;
    }
    const auto first = [&](Score wanted) {
        for (std::size_t k = 0; k < count; ++k) {
            if (scores[k] == wanted) return static_cast<int>(k);
        }
        return -1;
    };
    if (const int k = first(Confirmed); k >= 0) {
        // A packed message read with its bytes may be taking the next packet's header for its
        // first byte, when that header begins a read (the sled writes a packet at a time): while
        // the other reading still fits, more bytes tell which.
        const Start& chosen = order[static_cast<std::size_t>(k)];
        // Confirmed only by taking what follows for the later packets of a message whose first
        // packet was lost, it gives way to a reading that needs no loss.
        for (std::size_t j = 0; j < count && orphaned[static_cast<std::size_t>(k)]; ++j) {
            if (scores[j] == Confirmed && !orphaned[j]) return order[j];
        }
        for (std::size_t j = 0; j < count && !final && (!chosen.canonical || k == 0); ++j) {
            if (readStartSeen[j] && order[j].first != chosen.first && scores[j] >= EarlyAtEnd)
                return {Start::Pending};
        }
        return chosen;
    }
    if (pending && !final) return {Start::Pending};
    if (const int k = first(AtEnd); k >= 0) {
        const Start& chosen = order[static_cast<std::size_t>(k)];
        if (headerSeen && !chosen.canonical && !final) return {Start::Pending};
        // What follows it is not checked yet. A reading whose later packet begins where a read
        // began is taken over it (the sled writes a packet at a time); else, while another
        // reading still fits, more bytes tell which.
        if (beyond[static_cast<std::size_t>(k)]) {
            for (std::size_t j = 0; j < count; ++j) {
                if (readStartSeen[j] && order[j].first != chosen.first && scores[j] >= EarlyAtEnd)
                    return order[j];
            }
        }
        if (beyond[static_cast<std::size_t>(k)] && !final) {
            for (std::size_t j = 0; j < count; ++j) {
                const bool other = order[j].kind != chosen.kind || order[j].first != chosen.first;
                if (other && scores[j] >= Partial) return {Start::Pending};
            }
        }
        return chosen;
    }
    if (cutTail && !final) return {Start::Pending};
    if (const int k = first(EarlyAtEnd); k >= 0) return order[static_cast<std::size_t>(k)];
    if (const int k = first(Partial); k >= 0) {
        for (std::size_t j = static_cast<std::size_t>(k) + 1; j < count && !final; ++j) {
            if (scores[j] == Partial && order[j].first != order[static_cast<std::size_t>(k)].first)
                return {Start::Pending};
        }
        return order[static_cast<std::size_t>(k)];
    }
    if (const int k = first(LetThrough); k >= 0) return order[static_cast<std::size_t>(k)];
    return {Start::None};
}

bool PacketStream::endsWithin(std::span<const std::uint8_t> bytes, const Start& start) {
    // Its later packets in sequence, the last one ending inside the bytes.
    const std::size_t length = lengthAt(bytes, 0);
    std::size_t at = kStartHeaderSize + start.first;
    std::size_t received = start.first;
    for (unsigned number = 2; number <= start.total; ++number) {
        if (at >= bytes.size() || bytes[at] != headerByte(number, start.total)) return false;
        const std::size_t payload =
            number == start.total ? length - received : std::min(kLaterPayload, length - received);
        received += payload;
        at += 1 + payload;
    }
    return at <= bytes.size();
}

bool PacketStream::endsInsideAStart(std::span<const std::uint8_t> bytes, std::size_t pos,
                                    std::size_t end,
                                    std::span<const std::string_view> texts) const {
    // A length made longer by a few takes in the start of the next message; that start tells
    // (a start header never occurs in text).
    constexpr std::size_t kWindow = 8;
    for (std::size_t at = std::max(pos + kStartHeaderSize, end - std::min(end, kWindow));
         at < end; ++at) {
        const std::uint8_t header = bytes[at];
        if (!isStartHeader(header) || at + kStartHeaderSize > bytes.size()) continue;
        const std::size_t length = lengthAt(bytes, at);
        if (!startFits(header, length) || packetsFor(length) != 1) continue;
        // Whole and followed by what fits, or still coming.
        const std::size_t next = at + kStartHeaderSize + length;
        if (next > bytes.size() || lookAheadFits(bytes, next, -1, texts)) return true;
    }
    return false;
}

void PacketStream::emitRebuilt(std::span<const std::uint8_t> bytes, const Message& message,
                               std::vector<Chunk>& chunks) {
    // The loader's packets: a start header that fits, the length, 497 bytes, then packets of
    // 499; the link's packets of this message are read with its own geometry.
    Bytes payload;
    payload.reserve(message.length);
    std::size_t at = message.start + kStartHeaderSize;
    payload.insert(payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + message.first));
    at += message.first;
    while (payload.size() < message.length) {
        const std::size_t take = std::min(kLaterPayload, message.length - payload.size());
        payload.insert(payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 1),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + take));
        at += 1 + take;
    }
    const std::size_t total = packetsFor(message.length);
    Bytes packets;
    packets.reserve(message.length + kStartHeaderSize + total);
    packets.push_back(headerByte(1, static_cast<unsigned>(total)));
    packets.push_back(static_cast<std::uint8_t>(message.length >> 8));
    packets.push_back(static_cast<std::uint8_t>(message.length & 0xFF));
    std::size_t from = 0;
    for (unsigned number = 1; number <= total; ++number) {
        if (number > 1) packets.push_back(headerByte(number, static_cast<unsigned>(total)));
        const std::size_t take = payloadOf(number, message.length);
        packets.insert(packets.end(), payload.begin() + static_cast<std::ptrdiff_t>(from),
                       payload.begin() + static_cast<std::ptrdiff_t>(from + take));
        from += take;
    }
    rebuilt_.push_back(std::move(packets));
    emitMessage(rebuilt_.back(), chunks);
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
    // The bytes used of the packet the last message ended in, for each place where it may have
    // begun: a whole message may be packed after it, its header byte unexamined.
    Open open;
    // Whether a message packed after it, going on in the next packet, ends here with its packet
    // full (or right after its header).
    const auto packedToTheEnd = [&](std::size_t at, std::size_t size) {
        for (std::size_t k = 0; k < open.count; ++k) {
            const std::size_t room = kPacketSize - open.used[k] - kStartHeaderSize;
            if (at + kStartHeaderSize + room == bytes.size() && size > room &&
                totalWithFirst(size, room) <= kMaxPackets) {
                return true;
            }
        }
        return open.count > 0 && at + kStartHeaderSize == bytes.size() && size > 0 &&
               totalWithFirst(size, 0) <= kMaxPackets;
    };
    while (pos < bytes.size()) {
        const std::uint8_t header = bytes[pos];
        std::size_t size = 0;
        Open after;
        if (next != 0) {
            if (header != headerByte(next, total)) return false;
            size = 1 + payloadOf(next, length);
            next = next == packetsFor(length) ? 0 : next + 1;
            if (next == 0) after.add(size);
        } else if (const TextAt text = textAt(bytes, pos, texts); text.match == TextMatch::Whole) {
            size = text.length;
        } else {
            if (pos + kStartHeaderSize > bytes.size()) return false;
            length = lengthAt(bytes, pos);
            const bool examined = isStartHeader(header) && startFits(header, length);
            if (examined) {
                size = kStartHeaderSize + payloadOf(1, length);
                total = header & 0x0FU;
                next = packetsFor(length) > 1 ? 2 : 0;
                if (next == 0) after.add(size);
            }
            if (next == 0) {
                for (std::size_t k = 0; k < open.count; ++k) {
                    if (open.used[k] + kStartHeaderSize + length <= kPacketSize)
                        after.add(open.used[k] + kStartHeaderSize + length);
                }
            }
            if (!examined) {
                if (after.count == 0) return packedToTheEnd(pos, length);
                size = kStartHeaderSize + length;
            } else if (pos + size > bytes.size() && packedToTheEnd(pos, length)) {
                return true;
            }
        }
        if (pos + size > bytes.size()) return false;
        pos += size;
        open = after;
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
        const bool last = message_.next == message_.total;
        size = 1 + (last ? message_.length - message_.received : kLaterPayload);
        if (!last) continuation = headerByte(message_.next + 1, message_.total);
    } else if (const TextAt text = textAt(start, 0, texts); text.match != TextMatch::None) {
        if (text.match == TextMatch::Prefix) return Fate::Unknown;
        size = text.length;
    } else {
        if (start.size() < kStartHeaderSize) return Fate::Unknown;
        const std::size_t length = lengthAt(start, 0);
        if (open_.count > 0) return Fate::Unknown;  // it may be packed: its own geometry
        if (!startFits(start[0], length)) return Fate::Misfit;
        size = kStartHeaderSize + payloadOf(1, length);
        if (packetsFor(length) > 1) continuation = headerByte(2, start[0] & 0x0F);
    }
    if (size <= held.size()) return Fate::Unknown;  // it waits for what follows it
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
    open_ = {};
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
    for (Bytes& message : rebuilt_) retired_.push_back(std::move(message));
    rebuilt_.clear();
}

void PacketStream::compact() {
    if (pins_ > 0) {
        retireChunkBytes();
        return;
    }
    rebuilt_.clear();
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
        open_ = openAfter(read.size() - kStartHeaderSize, true);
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
    readBegin_ = readStart;
    const std::size_t pos = scan(bytes, parsed_, texts, chunks, needMore, boundary, false);
    readBegin_ = kNoBoundary;

    // Keep the message in progress (its accepted packets) and whatever waits for more bytes.
    std::size_t keep = bytes.size();
    if (message_.next != 0) {
        keep = message_.start;
    } else if (needMore) {
        keep = pos;
    }
    parsed_ = message_.next != 0 ? pos - message_.start : 0;
    message_.start = 0;
    // Where this read began in what is kept: the wait's end still reads with it.
    heldReadStart_ = readStart > keep && readStart < bytes.size() ? readStart - keep : kNoBoundary;
    if (!pending_.empty() && bytes.data() == pending_.data()) {
        consumed_ = keep;  // chunks may point into these bytes: they go at the next cut
    } else {
        pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(keep), bytes.end());
    }
    if (heldBack().size() == parsed_) {
        readStarts_.clear();  // nothing waits as before
    } else if (keep != 0) {
        // What was handed on goes; the read starts after it stay, where they now are.
        std::erase_if(readStarts_, [keep](std::size_t start) { return start <= keep; });
        for (std::size_t& start : readStarts_) start -= keep;
    }
}

bool PacketStream::beginsLikeAPacket(std::span<const std::uint8_t> read,
                                     std::span<const std::string_view> texts) {
    if (textAt(read, 0, texts).match != TextMatch::None) return true;
    if (!isStartHeader(read[0])) return false;
    return read.size() < kStartHeaderSize || startFits(read[0], lengthAt(read, 0));
}

void PacketStream::finishHeldBytes(std::size_t end, std::span<const std::string_view> texts,
                                   std::vector<Chunk>& chunks, const std::string& why) {
    // The kept bytes end where the sled's write ended: whole messages inside them are kept.
    // (At most once a cut: compact() has set aside what earlier chunks point into.)
    finished_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
    parsed_ = 0;
    readStarts_.clear();
    // A whole message that waited only for what follows it is kept too, also one whose later
    // packets are all in (packed with none of its bytes, its next packet read of its own).
    bool whole = false;
    if (message_.next == 0 && !hunting_) {
        const Start start = chooseStart(finished_, 0, texts, true);
        whole = start.kind == Start::Single ||
                (start.kind == Start::Multi && endsWithin(finished_, start));
    }
    if (message_.next != 0) {
        dropMessage(why + progress(message_.received, message_.length));
    } else if (!whole && !hunting_ && isStartHeader(finished_.front())) {
        dropMessage(why);
    }
    message_ = {};
    if (!whole) {
        hunting_ = true;
        open_ = {};
    }
    bool needMore = false;
    scan(finished_, whole ? 0 : 1, texts, chunks, needMore, kNoBoundary, true);
    if (message_.next != 0) {
        dropMessage(why + progress(message_.received, message_.length));
        message_ = {};
    }
}

std::size_t PacketStream::rehunt(std::span<const std::uint8_t> bytes, std::size_t from,
                                 std::size_t boundary, std::span<const std::string_view> texts,
                                 std::vector<Chunk>& chunks) {
    hunting_ = true;
    open_ = {};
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
                open_ = {};
                message_ = {};
                continue;
            }
            if (end > bytes.size()) {
                needMore = true;
                return pos;
            }
            const int continuation = last ? -1 : headerByte(message_.next + 1, message_.total);
            Open after;
            if (last) after.add(end - pos);
            const Look look = nextUnit(bytes, end, continuation, texts, after, last, 0);
            if (look == Look::Unknown && !final) {
                needMore = true;
                return pos;
            }
            if (look == Look::Misfit) {
                dropMessage("packet " + hex(header) + " runs on into bytes that begin no packet" +
                            progress(message_.received, message_.length));
                const std::size_t from = message_.foundByHunt ? message_.start + 1 : pos + 1;
                message_ = {};
                pos = rehunt(bytes, from, boundary, texts, chunks);
                continue;
            }
            message_.received += payload;
            ++message_.next;
            const std::size_t packetStart = pos;
            pos = end;
            if (last) {
                if (message_.canonical) {
                    emitMessage(bytes.subspan(message_.start, end - message_.start), chunks);
                } else {
                    emitRebuilt(bytes, message_, chunks);
                }
                message_ = {};
                // Its last packet may go on with the start of the next message.
                open_ = {};
                open_.add(end - packetStart);
            }
            continue;
        }

        const TextAt text = beginsText(texts, header) ? textAt(bytes, pos, texts) : TextAt{};
        if (text.match == TextMatch::Whole && lookAheadFits(bytes, pos + text.length, -1, texts)) {
            if (hunting_) endHunt();
            chunks.push_back(bytes.subspan(pos, text.length));
            pos += text.length;
            open_ = {};  // sent bare: what follows begins a packet
            continue;
        }
        if (text.match == TextMatch::Prefix && !final) {
            needMore = true;
            return pos;
        }
        const Start start = chooseStart(bytes, pos, texts, final);
        if (start.kind == Start::Pending) {
            needMore = true;
            return pos;
        }
        if (start.kind == Start::None) {
            if (!hunting_ && isStartHeader(header) && pos + kStartHeaderSize <= bytes.size() &&
                startFits(header, lengthAt(bytes, pos))) {
                const std::size_t length = lengthAt(bytes, pos);
                dropMessage("its first packet runs on into bytes that begin no packet" +
                            progress(std::min(length, kFirstPayload), length));
            }
            skip(1);
            open_ = {};  // where packets begin is not known until a header fits again
            ++pos;
            continue;
        }
        const std::size_t length = lengthAt(bytes, pos);
        const std::size_t end = pos + kStartHeaderSize + start.first;
        const bool hunted = hunting_;
        if (hunting_) endHunt();
        if (start.kind == Start::Single) {
            if (start.canonical) {
                chunks.push_back(bytes.subspan(pos, end - pos));
            } else {
                Message packed;
                packed.length = length;
                packed.first = length;
                packed.start = pos;
                emitRebuilt(bytes, packed, chunks);
            }
            open_ = openAfter(length, start.canonical);
        } else {
            message_ = Message{length, start.first, 2, start.total, pos, hunted,
                               start.first, start.canonical};
            open_ = {};
        }
        pos = end;
    }
    return pos;
}

void PacketStream::expire(std::span<const std::string_view> texts, std::vector<Chunk>& chunks) {
    compact();
    if (pending_.empty()) return;
    const std::string why = "its bytes stopped coming";
    readBegin_ = heldReadStart_;
    if (message_.next != 0 || hunting_) {
        finishHeldBytes(pending_.size(), texts, chunks, why);
    } else {
        // A message that waited for what follows it, or a packet cut short: from its start.
        finished_.assign(pending_.begin(), pending_.end());
        pending_.clear();
        parsed_ = 0;
        readStarts_.clear();
        bool needMore = false;
        scan(finished_, 0, texts, chunks, needMore, kNoBoundary, true);
        if (message_.next != 0) {
            dropMessage(why + progress(message_.received, message_.length));
            message_ = {};
        }
    }
    readBegin_ = kNoBoundary;
    heldReadStart_ = kNoBoundary;
    endHunt();
    open_ = {};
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
    heldReadStart_ = kNoBoundary;
    message_ = {};
    open_ = {};
    if (pins_ == 0) rebuilt_.clear();
}

}  // namespace trevano
