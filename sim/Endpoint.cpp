/*
 * Moves bytes both ways between the phone and the component on one protocol. Outgoing messages
 * become packets, at once or after waiting in toPack_ for the packing timer; enqueue() numbers
 * them, applies drop and corruption faults and fills outbox_, from which pump() delivers one read
 * per main-queue turn, with takeRead() joining and splitting on the way. Incoming bytes are
 * recorded, then added to inbox_ for the component to consume. Sending needs an open session;
 * closing it discards what is still queued, while armed faults and packet counters stay.
 */
#include "sim/Endpoint.h"

#include <algorithm>
#include <optional>

#include "sim/Framing.h"
#include "sim/VirtualSled.h"
#include "trevano/host/Log.h"

namespace trevano::sim {

Endpoint::Endpoint(VirtualSled& sled, std::string protocolString, Framing framing)
    : sled_(sled), protocol_(std::move(protocolString)), framing_(framing) {}

// Resets the timers first, since their callbacks use this object. The component is destroyed after
// the queues declared below it, so it is detached to keep its destructor from holding a pointer to
// a half-destroyed endpoint.
Endpoint::~Endpoint() {
    resetDelivery();
    if (component_) component_->endpoint_ = nullptr;
}

void Endpoint::clearTranscript() {
    transcript_.clear();
    transcriptDropped_ = 0;
    pieces_.clear();
}

void Endpoint::consume(std::size_t count) {
    inbox_.erase(inbox_.begin(),
                 inbox_.begin() + static_cast<std::ptrdiff_t>(std::min(count, inbox_.size())));
}

// The old component is destroyed without hearing onSessionClosed, and unconsumed inbox_ bytes stay
// for the new one.
Component* Endpoint::setComponent(std::unique_ptr<Component> component) {
    if (component_) component_->endpoint_ = nullptr;
    component_ = std::move(component);
    if (!component_) return nullptr;
    component_->endpoint_ = this;
    if (sessionOpen_) component_->onSessionOpened();
    return component_.get();
}

// ---- Sending

bool Endpoint::sendMessage(const Bytes& message) {
    return sendMessages({message});
}

bool Endpoint::sendMessages(const std::vector<Bytes>& messages) {
    if (!sessionOpen_) return false;
    if (framing_ == Framing::Raw) {
        std::vector<Bytes> packets;
        for (const Bytes& message : messages) {
            // Empty messages are skipped because a packet needs at least one byte: the Corrupt
            // fault in enqueue() indexes its middle byte.
            if (!message.empty()) packets.push_back(message);
        }
        return enqueue(std::move(packets));
    }
    if (sled_.packs() && sled_.sendsMessageLength()) {
        const std::size_t limit = maxMessageSize(true);
        // Sizes are checked before anything is queued, so one overlong message refuses the whole
        // call while the caller can still be told.
        for (const Bytes& message : messages) {
            if (message.size() > limit) return false;
        }
        toPack_.insert(toPack_.end(), messages.begin(), messages.end());
        // Only the first waiting message starts the timer; later ones join its window without
        // extending it.
        if (!packTimer_.isActive()) {
            packTimer_ = host::MainQueue::main().after(kPackingWindow, [this] { sendPacked(); });
        }
        return true;
    }
    auto packets = packMessages(messages, sled_.sendsMessageLength());
    if (!packets) return false;
    return enqueue(std::move(*packets));
}

void Endpoint::sendPacked() {
    packTimer_.reset();
    if (toPack_.empty()) return;
    std::vector<Bytes> messages = std::move(toPack_);
    toPack_.clear();
    auto packets = packStream(messages, [this] { return sled_.packingChoice(); });
    if (packets) enqueue(std::move(*packets));
}

bool Endpoint::sendRaw(const Bytes& bytes) {
    if (!sessionOpen_ || bytes.empty()) return false;
    sendPacked();  // what was sent before it goes first
    return enqueue({bytes});
}

// Still gives true when a fault swallows a packet, so the sender cannot tell that it was lost.
bool Endpoint::enqueue(std::vector<Bytes> packets) {
    for (Bytes& packet : packets) {
        const std::uint64_t number = ++enqueued_;
        // A dropped packet uses up its number, along with any corruption armed for it, and leaves
        // the sled-wide fault for a later packet.
        if (drops_.erase(number) > 0) {
            corruptions_.erase(number);
            continue;
        }
        auto [first, last] = corruptions_.equal_range(number);
        for (auto it = first; it != last; ++it) {
            const auto [index, mask] = it->second;
            if (index < packet.size()) packet[index] ^= mask;
        }
        corruptions_.erase(first, last);
        Read read{std::move(packet), 1, false};
        if (const std::optional<PacketFault> fault = sled_.takePacketFault()) {
            if (*fault == PacketFault::Drop) continue;
            const std::size_t middle = read.bytes.size() / 2;
            if (*fault == PacketFault::Corrupt) read.bytes[middle] ^= 0xFF;
            if (*fault == PacketFault::Split) read.splitAt = middle;
        }
        outbox_.push_back(std::move(read));
    }
    pump();
    return true;
}

// Takes the next read off the outbox, applying join and split; false when there is none yet
// (empty, or a join still waits for its packets).
bool Endpoint::takeRead(Read& read) {
    if (outbox_.empty()) return false;
    // A split's tail goes out before joins are considered, so it is neither merged with later
    // packets nor cut again.
    if (outbox_.front().faultsDone) {
        read = std::move(outbox_.front());
        outbox_.pop_front();
        return true;
    }
    if (joinCount_ >= 2) {
        if (outbox_.size() < joinCount_) return false;
        read = Read{{}, 0, true};
        for (unsigned i = 0; i < joinCount_; ++i) {
            const Bytes& bytes = outbox_.front().bytes;
            read.bytes.insert(read.bytes.end(), bytes.begin(), bytes.end());
            read.packets += outbox_.front().packets;
            outbox_.pop_front();
        }
        joinCount_ = 0;
    } else {
        read = std::move(outbox_.front());
        outbox_.pop_front();
    }
    // The endpoint's own split of the next read comes first; a packet's split fault otherwise.
    const std::size_t cut = splitAt_ > 0 ? splitAt_ : read.splitAt;
    // Used up by this read even if the offset lies past its end.
    splitAt_ = 0;
    read.splitAt = 0;
    if (cut > 0 && cut < read.bytes.size()) {
        // With a cut at 4, a 10-byte packet gives a 4-byte head counting 0 packets and a 6-byte
        // tail counting 1, so it counts as delivered only once complete.
        Read tail{Bytes(read.bytes.begin() + static_cast<std::ptrdiff_t>(cut), read.bytes.end()),
                  read.packets, true};
        read.bytes.resize(cut);
        read.packets = 0;
        outbox_.push_front(std::move(tail));
    }
    return true;
}

// Delivers one read now and the next at a later turn, so that the phone's bytes-available
// event for this read runs before the next read arrives: every read is seen on its own.
void Endpoint::pump() {
    // While delivery is held, reads stay in outbox_ until pump() is called again.
    if (stepPending_ || sled_.deliveryHeld()) return;
    Read read;
    if (!takeRead(read)) return;
    if (auto accessory = sled_.accessory()) accessory->deliver(protocol_, read.bytes);
    delivered_ += read.packets;
    stepPending_ = true;
    step_ = host::MainQueue::main().after(0.0, [this] {
        stepPending_ = false;
        pump();
    });
    if (read.packets > 0) sled_.packetsDelivered(read.packets);
}

void Endpoint::resetDelivery() {
    toPack_.clear();
    packTimer_.reset();
    outbox_.clear();
    step_.reset();
    // Cleared by hand because the step that would clear it is gone; left set, it would block every
    // later pump().
    stepPending_ = false;
}

// ---- Faults

void Endpoint::dropPacket(unsigned nth) {
    // With 5 packets enqueued so far, nth = 2 arms number 7. An nth of 0 counts as 1, and packets
    // already in outbox_ are not affected.
    drops_.insert(enqueued_ + std::max(nth, 1U));
}

void Endpoint::corruptPacket(std::size_t index, std::uint8_t mask, unsigned nth) {
    // Several corruptions may be armed for one packet; the same mask twice on one byte cancels
    // out.
    corruptions_.emplace(enqueued_ + std::max(nth, 1U), std::make_pair(index, mask));
}

void Endpoint::joinNextPackets(unsigned count) {
    joinCount_ = count >= 2 ? count : 0;
    pump();  // a cancelled join releases what it held
}

void Endpoint::splitNextRead(std::size_t offset) {
    splitAt_ = offset;
}

void Endpoint::clearFaults() {
    drops_.clear();
    corruptions_.clear();
    splitAt_ = 0;
    // Comes last because it pumps: a split still armed would cut the read it releases.
    joinNextPackets(0);
}

// ---- Link events

void Endpoint::handleSessionOpened() {
    // Set before the component is told, so that it can already send from onSessionOpened.
    sessionOpen_ = true;
    inbox_.clear();
    if (component_) component_->onSessionOpened();
}

void Endpoint::handleSessionClosed() {
    if (!sessionOpen_) return;
    // Set before the callback, so anything the component sends from onSessionClosed is refused.
    sessionOpen_ = false;
    resetDelivery();
    inbox_.clear();
    if (component_) component_->onSessionClosed();
}

void Endpoint::handleReceived(const std::uint8_t* data, std::size_t size) {
    transcript_.insert(transcript_.end(), data, data + size);
    // Trimming waits until twice the limit and then cuts back to the limit, so the front is not
    // shifted on every write.
    if (transcript_.size() >= 2 * kTranscriptLimit) {
        const std::size_t dropped = transcript_.size() - kTranscriptLimit;
        transcript_.erase(transcript_.begin(),
                          transcript_.begin() + static_cast<std::ptrdiff_t>(dropped));
        transcriptDropped_ += dropped;
    }
    appendBounded(pieces_, Bytes(data, data + size));
    // Appended before onBytes, so the component finds the new piece at the end of inbox().
    inbox_.insert(inbox_.end(), data, data + size);
    if (component_) component_->onBytes(data, size);
    if (inbox_.size() > kInboxLimit) {
        // The text is built before the clear because it reports the inbox size.
        const std::string why = "the phone wrote " + std::to_string(inbox_.size()) + " bytes on " +
                                protocol_ + " that no command takes";
        inbox_.clear();
        // The link's end says it, as it says why it drops any connection.
        if (!sled_.dropPhone(why)) host::Log::write("VirtualSled: " + why + "; dropped them");
    }
}

}  // namespace trevano::sim
