#pragma once

// Masks the card data in what the magnetic stripe reader sends, keeping every framing byte, so a
// masked capture still replays and decodes (docs/capture.md, "Card data").
//
// The reads of the MSR channel are followed as the sled's byte stream: bare MSR_ACK / MSR_NAK,
// and packets (header byte, a length in a message's first packet, the message bytes). Only a
// recognised answer (a read command's, whole, with a good check byte) passes as it came; a
// message whose first byte is ';', '%' or STX is card data and keeps its framing; any other
// message (a swipe damaged on the way, a foreign one) has every letter and digit masked. Which
// of these a message is, and the last digits of a card number, are known only once the whole
// message has come, so the reads that hold part of an incomplete message must stay in place
// (and unwritten) until complete() is true again. Bytes the framing cannot account for (damage,
// or a capture that began inside a message) have every letter and digit masked up to the end of
// their read.
//
// Threading: one instance per channel, used on one thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trevano/Bytes.h"

namespace trevano::capture {

// The masked form of one whole message from the reader: a recognised answer comes back
// unchanged, clear tracks and encrypted blocks keep their framing, anything else has every
// letter and digit masked.
Bytes maskCardData(std::span<const std::uint8_t> message);

class CardMasker {
public:
    // The fixed character that replaces masked bytes.
    static constexpr std::uint8_t kMask = '*';

    // Masks what it can of one read now; sets kCardDataMasked in *flags of every read whose
    // bytes it changes (also later, while the read is held). `read` and `flags` must stay where
    // they are until complete() is true.
    void feed(Bytes& read, std::uint8_t& flags);
    // No message is incomplete: every read fed so far is final.
    bool complete() const { return !(inMessage_ && !maskAsItComes_); }
    // Masks what came of an incomplete message whole (its letters and digits), and the rest of it
    // as it comes, for a channel that ends, a capture that stops or a hold grown too long;
    // complete() is then true.
    void finish();
    // Forgets the stream (a new session): finish(), then expect a fresh start.
    void reset();

private:
    enum class State { Unit, Bare, Length, Body, Lost };
    struct Position {
        Bytes* read;
        std::uint8_t* flags;
        std::size_t offset;
    };

    bool looksLikeFreshCardData(const Bytes& read) const;
    void startMessage(std::size_t length, unsigned totalPackets);
    void messageByte(Bytes& read, std::uint8_t& flags, std::size_t offset);
    void endMessage();
    void maskCollected();
    void abandonMessage();
    void enterLost(Bytes& read, std::uint8_t& flags, std::size_t from);

    State state_ = State::Unit;
    std::string bare_;        // the start of a bare acknowledgement so far
    std::size_t bareAt_ = 0;  // where it begins in the read being fed
    std::uint8_t header_ = 0;
    std::size_t lengthBytes_ = 0;
    std::size_t length_ = 0;
    // The message in progress.
    bool inMessage_ = false;
    bool card_ = false;           // its first byte says card data
    bool maskAsItComes_ = false;  // after finish(): nothing of it is held
    std::size_t messageLength_ = 0;
    std::size_t messageHave_ = 0;
    unsigned nextPacket_ = 0;
    unsigned totalPackets_ = 0;
    std::size_t packetLeft_ = 0;
    std::vector<Position> messageBytes_;
};

}  // namespace trevano::capture
