#pragma once

// Cuts the bytes of a decoder or MSR channel into sled packets (current framing, firmware 1.2.0
// and later), as a byte stream: a read may hold any number of packets, begin or end anywhere in
// one, and the link may have lost, joined, split or changed bytes on the way.
//
// Packet geometry, which every packet is checked against:
//   - a message of L bytes takes packetsFor(L) packets, at most 15;
//   - its first packet is header (number 1, total), L big-endian, then min(L, 497) bytes;
//   - every later packet is one header byte (number n, same total) and 499 bytes, the last one
//     only the rest; so every packet but a message's last is exactly 500 bytes;
//   - after the end of a message a packet may go on with the start of the next: a header byte
//     (not examined), its length and as many of its bytes as the packet has room for; the rest
//     follows in later packets (499 bytes each, the last only the rest). A packet that ends
//     inside a message is full, except that it may end right after a packed start's header.
//
// A packet is accepted only when its header fits the message it continues (number in sequence,
// same total) or begins one with a length that fits its total (or is packed after the message
// before it in a packet with room for it), and when the bytes after it could begin a packet (or
// nothing follows yet). A message that starts inside a packet is handed on as the loader's own
// packets, put together again in bytes the stream keeps. A message is handed on only once all its packets are
// in, so the loader never holds half of a damaged message. What does not fit ends the message
// in progress, which is dropped with one log line; the cutter then looks for the next header.
// How it decides between a cut packet and damage when bytes wait: PacketStream.cpp.
//
// Threading: none of its own; it belongs to one processor and is used like it (one read at a
// time).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Packets.h"
#include "trevano/Bytes.h"

namespace trevano {

class PacketStream {
public:
    // One packet or bare text, in place: in the read it came in, or in bytes the stream keeps.
    using Chunk = std::span<const std::uint8_t>;

    // Cuts what `read` completes, together with what earlier reads left, into chunks: each chunk
    // is one packet (or one bare text from `texts`, such as "MSR_ACK", which come without
    // framing), and the chunks of a message are appended only once the whole message is in.
    // Bytes that may still become a packet are kept for the next read.
    //
    // Nothing is copied: a chunk points into `read` or into bytes the stream keeps. It stays valid
    // while `read` does, until the next cut or reset; while the stream is pinned, whatever comes.
    void cut(std::span<const std::uint8_t> read, std::span<const std::string_view> texts,
             std::vector<Chunk>& chunks);

    // While pinned (a count), the chunks handed out stay valid through further cuts and resets:
    // the bytes they point into are set aside, not reused, until the last unpin. For a reader
    // whose callbacks may hand the stream another read, or close the channel.
    void pin() { ++pins_; }
    void unpin();

    // Forgets everything kept (the channel closed, or the framing changed); a message begun is
    // counted as dropped.
    void reset(std::string_view why);

    // The wait for more bytes ran out: what is kept is cut as if nothing followed it. Whole
    // messages in it are handed on; a message in progress is dropped (counted).
    void expire(std::span<const std::string_view> texts, std::vector<Chunk>& chunks);

    // Bytes kept for the next read: the packets of the message in progress and any partial
    // packet after them.
    std::span<const std::uint8_t> heldBack() const {
        return std::span<const std::uint8_t>(pending_).subspan(consumed_);
    }

    // Messages begun and then given up, and bytes that fitted no packet.
    std::uint64_t droppedMessages() const { return droppedMessages_; }
    std::uint64_t skippedBytes() const { return skippedBytes_; }

private:
    struct Message {
        std::size_t length = 0;
        std::size_t received = 0;
        unsigned next = 0;  // packet number due; 0: no message in progress
        unsigned total = 0;
        std::size_t start = 0;  // where its first packet begins in the bytes being cut
        bool foundByHunt = false;
        // Bytes of it in the packet it starts in: fewer than a packet's first payload when it
        // starts inside a packet.
        std::size_t first = 0;
        // Whether its bytes on the link are already the packets the loader reads (its header
        // examined and fitting, its first packet a packet of its own).
        bool canonical = true;
    };

    // The bytes used of the packet that the next message would share, once for each place
    // where that packet may have begun (a packet may end after any message, and where is not
    // always told apart). None: a new packet begins there.
    struct Open {
        static constexpr std::size_t kMax = 8;
        std::array<std::uint16_t, kMax> used{};
        std::size_t count = 0;
        void add(std::size_t bytesUsed);
    };
    // From worst to best.
    enum class Look { Misfit, Unknown, Beyond, Fits };
    // What may begin at `at`: the continuation due, a start whose length fits, a bare text, a
    // message packed after the one before it in `open`'s packets (its header byte unexamined,
    // checked by what follows it in turn), or (with `orphans`) the later packets of a message
    // whose first packet was lost. Beyond: a packed start whose check lies past the bytes.
    // Unknown: a packed start cut inside its header.
    Look nextUnit(std::span<const std::uint8_t> bytes, std::size_t at, int continuation,
                  std::span<const std::string_view> texts, const Open& open, bool orphans,
                  int depth) const;
    // Whether a start header that fits, with its message whole, begins inside the last bytes of
    // a message from pos to end.
    bool endsInsideAStart(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end,
                          std::span<const std::string_view> texts) const;
    static Look isOrphanContinuation(std::span<const std::uint8_t> bytes, std::size_t at,
                                     std::span<const std::string_view> texts);
    // The open packets after a single-packet message of `length` at a start whose header fitted
    // (`examined`) or not.
    Open openAfter(std::size_t length, bool examined) const;
    struct Start {
        enum Kind { None, Pending, Single, Multi } kind = None;
        std::size_t first = 0;  // bytes in its first packet
        unsigned total = 0;
        bool canonical = true;
    };
    // Whether a message of several packets starting at the front of bytes has all its packets
    // in them.
    static bool endsWithin(std::span<const std::uint8_t> bytes, const Start& start);
    Start chooseStart(std::span<const std::uint8_t> bytes, std::size_t pos,
                      std::span<const std::string_view> texts, bool final) const;
    // Puts a message whose link bytes are not the loader's packets into them, in bytes the
    // stream keeps.
    void emitRebuilt(std::span<const std::uint8_t> bytes, const Message& message,
                     std::vector<Chunk>& chunks);

    bool lookAheadFits(std::span<const std::uint8_t> bytes, std::size_t at, int continuation,
                       std::span<const std::string_view> texts) const;
    bool beginsWithWholeUnit(std::span<const std::uint8_t> bytes,
                             std::span<const std::string_view> texts) const;
    // Whether bytes are, on their own, whole packets (and bare texts) in sequence.
    static bool isWholePackets(std::span<const std::uint8_t> bytes,
                               std::span<const std::string_view> texts);
    // Whether the packet that waits for more bytes, completed with `read`, fits.
    enum class Fate { Fits, Misfit, Unknown };
    Fate heldUnitFate(std::span<const std::uint8_t> read,
                      std::span<const std::string_view> texts) const;
    // Cuts bytes from pos on; returns where it stopped, with needMore set when it stopped for
    // want of bytes. A hunt that restarts before `boundary` (a position known to begin a whole
    // packet) is not let past it. With `final`, no more bytes will follow these: what would wait
    // for them does not fit.
    std::size_t scan(std::span<const std::uint8_t> bytes, std::size_t pos,
                     std::span<const std::string_view> texts, std::vector<Chunk>& chunks,
                     bool& needMore, std::size_t boundary, bool final);
    // Hunts again from `from`, up to `boundary` at most; returns where to go on.
    std::size_t rehunt(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t boundary,
                       std::span<const std::string_view> texts, std::vector<Chunk>& chunks);
    // Ends the wait: the kept bytes before `end` are cut on their own, as if no more came.
    void finishHeldBytes(std::size_t end, std::span<const std::string_view> texts,
                         std::vector<Chunk>& chunks,
                         const std::string& why =
                             "a read began with a whole packet while it waited for more bytes");
    // Drops the bytes before consumed_ (or sets them aside while pinned), so that pending_ holds
    // only what waits.
    void compact();
    // Sets aside the kept bytes that chunks may point into, while pinned.
    void retireChunkBytes();
    // Whether a read begins with a start header whose length fits, or a bare text.
    static bool beginsLikeAPacket(std::span<const std::uint8_t> read,
                                  std::span<const std::string_view> texts);
    void dropMessage(const std::string& why);
    void skip(std::size_t count);
    void endHunt();
    void emitMessage(std::span<const std::uint8_t> bytes, std::vector<Chunk>& chunks);

    // What waits, behind consumed_ bytes already cut (chunks may point into them; they go at the
    // next cut or reset).
    Bytes pending_;
    std::size_t consumed_ = 0;
    std::size_t parsed_ = 0;  // bytes of what waits already accepted
    // The kept bytes that a read believed to begin afresh ended (chunks may point into them).
    Bytes finished_;
    std::size_t pins_ = 0;
    std::vector<Bytes> retired_;  // set aside while pinned
    // Where, in pending_, reads began that looked like the start of a packet while bytes waited.
    std::vector<std::size_t> readStarts_;
    Message message_;
    Open open_;
    // Where the read being cut begins in the bytes scanned (none: not known).
    std::size_t readBegin_ = static_cast<std::size_t>(-1);
    // Where the last read began in the bytes kept (none: not inside them).
    std::size_t heldReadStart_ = static_cast<std::size_t>(-1);
    std::vector<Bytes> rebuilt_;  // messages put into the loader's packets, for this cut
    bool hunting_ = false;
    std::uint64_t huntSkipped_ = 0;
    std::uint64_t droppedMessages_ = 0;
    std::uint64_t skippedBytes_ = 0;
};

}  // namespace trevano
