#include "processors/MessageAssembler.h"
#include "backend/SledFields.h"

#include <algorithm>
#include <string>
#include <utility>

#include "trevano/DTutilities.h"
#include "trevano/host/Log.h"

// Assembly notes:
//
// - With the current framing, processesData callers get their chunks from PacketStream, which
//   reads the channel as a byte stream and hands on the packets of a message only once the
//   whole message is in and every packet fitted. Such a message is taken whole (loadChunk,
//   queueChunk) without looking at its packets again. The loader below checks each packet
//   itself, with the same geometry (formats/Packets.h), because chunks given to it may come
//   from anywhere (tests, a subclass's own framing).
// - A continuation must carry the header due (packet number in sequence, same total) and hold
//   the bytes that packet must hold: 499 for a middle packet, exactly the rest for the last.
//   It goes to the message it continues, not merely to the oldest one. Anything else ends the
//   message in progress, which is dropped (counted, one log line); the bytes are then read again
//   as the start of a message.
// - A start packet counts only when its length fits its packet total (a single packet holds at
//   most 497 bytes, a message at most 15 packets) and the chunk holds its first packet. A
//   zero-length message is an empty message, complete at once.
// - Bytes that begin no message are dropped (skippedByteCount). Nothing is read outside the
//   chunk; positions are std::size_t, so no count wraps.
// - messageByteCount, messageReadByteCount and partialMessage show the message in progress:
//   its declared length, the bytes it holds, and whether more packets are due.
// - Lost-packet mend: whenever a message begins while none is being continued, and whenever a
//   chunk ends with none being continued, every incomplete message still in the list is stale
//   (no later packet can complete it) and is dropped, so a complete message never waits behind
//   it forever. Complete messages are kept, in order.

namespace trevano {

namespace {

constexpr const char* kCurrentFramingRelease = "1.2.0";

// The firmware revision as last read from its source; `changes` counts the changes of its text,
// so that a processor's cached framing costs one comparison per read. The source is read at the
// first use after it was installed or refreshed (`stale`), not at once: the facade's source may
// wait for the main queue, and the facade installs it under its own lock.
struct Revision {
    std::function<std::string()> source;
    std::string text = kSledFieldNotAvailable;
    std::uint64_t changes = 1;
    bool stale = false;
};

Revision& revision() {
    static Revision state;
    return state;
}

const Revision& currentRevision() {
    Revision& state = revision();
    if (state.stale) {
        state.stale = false;
        std::string text = state.source ? state.source() : std::string(kSledFieldNotAvailable);
        if (text != state.text) {
            state.text = std::move(text);
            ++state.changes;
        }
    }
    return state;
}

std::uint16_t saturatingAdd(std::uint16_t count, std::size_t add) {
    const std::size_t sum = std::size_t{count} + add;
    return sum > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(sum);
}

std::uint16_t readBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((std::uint16_t{p[0]} << 8) | p[1]);
}

void append(Bytes& to, const std::uint8_t* from, std::size_t length) {
    to.insert(to.end(), from, from + length);
}

std::string hex(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{'0', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

}  // namespace

// --- Firmware revision ------------------------------------------------------------------------

void MessageAssembler::setFirmwareRevisionSource(std::function<std::string()> source) {
    revision().source = std::move(source);
    refreshFirmwareRevision();
}

void MessageAssembler::refreshFirmwareRevision() {
    revision().stale = true;
}

std::string MessageAssembler::firmwareRevision() {
    return currentRevision().text;
}

bool MessageAssembler::usesOlderFraming() const {
    const Revision& state = currentRevision();
    if (!revisionCached_ || state.changes != cachedRevision_) {
        cachedOlderFraming_ = DTutilities::compareVersionOneString(
                                  state.text, kCurrentFramingRelease) == VersionCompareOlder;
        cachedRevision_ = state.changes;
        revisionCached_ = true;
    }
    return cachedOlderFraming_;
}

// --- Message list -----------------------------------------------------------------------------

void MessageAssembler::add(std::unique_ptr<IncomingMessage> incomingMessage) {
    if (!incomingMessage) return;
    if (!incomingMessage->isMessageComplete()) mayHoldIncomplete_ = true;
    messages_.push_front(std::move(incomingMessage));
}

IncomingMessage* MessageAssembler::oldest() {
    mayHoldIncomplete_ = true;  // the caller may change the message
    return messages_.empty() ? nullptr : messages_.back().get();
}

const IncomingMessage* MessageAssembler::oldest() const {
    return messages_.empty() ? nullptr : messages_.back().get();
}

std::unique_ptr<IncomingMessage> MessageAssembler::takeOldest() {
    if (messages_.empty()) return nullptr;
    std::unique_ptr<IncomingMessage> oldest = std::move(messages_.back());
    messages_.pop_back();
    if (oldest.get() == inProgress_) {  // taken before it was complete: nothing continues it
        inProgress_ = nullptr;
        nextPacket_ = 0;
        partialMessage_ = false;
    }
    return oldest;
}

void MessageAssembler::dropStaleIncompleteMessages() {
    if (!mayHoldIncomplete_) return;
    mayHoldIncomplete_ = false;
    const std::size_t dropped =
        std::erase_if(messages_, [](const std::unique_ptr<IncomingMessage>& message) {
            return !message->isMessageComplete();
        });
    if (dropped == 0) return;
    droppedMessages_ += dropped;
    host::Log::write("Dropped " + std::to_string(dropped) +
                     " incomplete message(s) that no packet can complete");
}

IncomingMessage* MessageAssembler::messageInProgress() {
    if (partialMessage_ && inProgress_ != nullptr && nextPacket_ != 0) {
        for (const std::unique_ptr<IncomingMessage>& message : messages_) {
            if (message.get() == inProgress_) return inProgress_;
        }
    }
    // Nothing to continue (never begun, or taken out of the list by its owner).
    inProgress_ = nullptr;
    nextPacket_ = 0;
    partialMessage_ = false;
    return nullptr;
}

void MessageAssembler::dropMessageInProgress(const std::string& why) {
    IncomingMessage* const message = messageInProgress();
    if (message == nullptr) return;
    const std::string counts = " (" + std::to_string(message->messageData().size()) + " of " +
                               std::to_string(message->expectedSize()) + " bytes)";
    std::erase_if(messages_, [message](const std::unique_ptr<IncomingMessage>& m) {
        return m.get() == message;
    });
    inProgress_ = nullptr;
    nextPacket_ = 0;
    partialMessage_ = false;
    ++droppedMessages_;
    host::Log::write("Dropped a damaged message: " + why + counts);
}

void MessageAssembler::noteDropped(const std::string& what, std::uint64_t count) {
    droppedMessages_ += count;
    host::Log::write("Dropped " + what);
}

void MessageAssembler::reset() {
    stream_.reset("the channel closed before it was complete");
    dropMessageInProgress("the channel closed before it was complete");
    if (!messages_.empty()) {
        droppedMessages_ += messages_.size();
        host::Log::write("Dropped " + std::to_string(messages_.size()) +
                         " message(s) not handled before the channel closed");
    }
    messages_.clear();
    mayHoldIncomplete_ = false;
    messageByteCount_ = 0;
    messageReadByteCount_ = 0;
}

// --- Assembly ---------------------------------------------------------------------------------

bool MessageAssembler::cut(std::span<const std::uint8_t> data,
                           std::span<const std::string_view> texts, std::vector<Chunk>& chunks) {
    chunks.clear();
    const bool expire = std::exchange(expireAtNextCut_, false);
    if (!usesOlderFraming()) {
        // Bytes that came meanwhile go on as usual: the wait did not run out for them.
        if (expire && data.empty()) stream_.expire(texts, chunks);
        stream_.cut(data, texts, chunks);
        return true;
    }
    // No length field: a read cannot be cut at its packets, so the first byte decides.
    stream_.reset("the sled's framing changed");
    if (data.empty()) return false;
    const unsigned packetNumber = data[0] >> 4;
    const unsigned totalPackets = data[0] & 0x0F;
    if (packetNumber == 0) return false;  // the whole read is ignored
    if (totalPackets <= 1) {
        chunks.push_back(data);
        return false;
    }
    for (std::size_t pos = 0; pos < data.size(); pos += packets::kPacketSize) {
        chunks.push_back(data.subspan(pos, std::min(packets::kPacketSize, data.size() - pos)));
    }
    return false;
}

// --- Whole checked messages -------------------------------------------------------------------

bool MessageAssembler::checkedMessageAt(std::span<const Chunk> chunks, bool checked,
                                        std::size_t index, std::size_t& packets,
                                        std::size_t& length) const {
    // The framing may have changed since the cut (a read handed over from inside a callback):
    // then the loader reads the chunk, as it would any other.
    if (!checked || !revisionCached_ || cachedOlderFraming_) return false;
    const Chunk chunk = chunks[index];
    if (chunk.size() < packets::kStartHeaderSize || !packets::isStartHeader(chunk[0])) {
        return false;  // a bare text
    }
    length = readBigEndian16(chunk.data() + 1);
    packets = packets::packetsFor(length);
    return true;
}

void MessageAssembler::tookWholeMessage(std::uint8_t header, std::size_t length,
                                        std::size_t packets) {
    // As the loader leaves it once the message's last packet is in: nothing in progress, and no
    // incomplete message in the list (the scan at the message's start dropped any).
    mayHoldIncomplete_ = false;
    messageByteCount_ = static_cast<std::uint16_t>(length);
    messageReadByteCount_ = saturatingAdd(0, length);
    partialMessage_ = false;
    inProgress_ = nullptr;
    nextPacket_ = 0;
    if (packets > 1) totalPackets_ = header & 0x0FU;
}

void MessageAssembler::queueWholeMessage(std::span<const Chunk> chunks, std::size_t index,
                                         std::size_t packets, std::size_t length) {
    using namespace packets;
    const std::uint8_t header = chunks[index][0];
    // As the loader takes the same packets one by one: a start header ends a message in
    // progress, and begins with the stale-message scan.
    if (partialMessage_ && messageInProgress() != nullptr) {
        dropMessageInProgress(hex(header) + " where packet " +
                              hex(headerByte(nextPacket_, totalPackets_)) + " was due");
    }
    dropStaleIncompleteMessages();
    Bytes data;
    data.reserve(length);
    const Chunk first = chunks[index].subspan(kStartHeaderSize);
    append(data, first.data(), first.size());
    for (std::size_t k = 1; k < packets; ++k) {
        const Chunk later = chunks[index + k];
        append(data, later.data() + 1, later.size() - 1);
    }
    add(std::make_unique<IncomingMessage>(static_cast<std::uint16_t>(length), std::move(data)));
    tookWholeMessage(header, length, packets);
}

std::size_t MessageAssembler::queueChunk(std::span<const Chunk> chunks, bool checked,
                                         std::size_t index) {
    std::size_t packets = 0;
    std::size_t length = 0;
    if (!checkedMessageAt(chunks, checked, index, packets, length)) {
        load(chunks[index]);
        return 1;
    }
    queueWholeMessage(chunks, index, packets, length);
    return packets;
}

void MessageAssembler::load(std::span<const std::uint8_t> dataChunk) {
    if (dataChunk.empty()) return;
    // The framing the read was cut in; the revision is read again only when nothing was cut yet.
    if (revisionCached_ ? cachedOlderFraming_ : usesOlderFraming()) {
        loadOlderFraming(dataChunk);
    } else {
        loadCurrentFraming(dataChunk);
    }
}

void MessageAssembler::loadOlderFraming(std::span<const std::uint8_t> chunk) {
    const unsigned packetNumber = chunk[0] >> 4;
    const std::span<const std::uint8_t> payload = chunk.subspan(1);
    if (packetNumber == 1) {
        dropStaleIncompleteMessages();
        add(std::make_unique<IncomingMessage>(0, Bytes(payload.begin(), payload.end())));
        return;
    }
    if (messages_.empty()) return;  // nothing to continue: dropped
    append(messages_.back()->messageData(), payload.data(), payload.size());
}

void MessageAssembler::addMessageGrowingReadCount(std::uint16_t expectedSize,
                                                  const std::uint8_t* piece, std::size_t length) {
    messageReadByteCount_ = saturatingAdd(messageReadByteCount_, length);
    Bytes data;
    data.reserve(std::max<std::size_t>(expectedSize, length));  // later packets append in place
    append(data, piece, length);
    add(std::make_unique<IncomingMessage>(expectedSize, std::move(data)));
}

void MessageAssembler::loadCurrentFraming(std::span<const std::uint8_t> chunk) {
    using namespace packets;
    const std::uint8_t* const bytes = chunk.data();
    std::size_t position = 0;
    while (position < chunk.size()) {
        const std::uint8_t header = bytes[position];
        const std::size_t left = chunk.size() - position;

        IncomingMessage* const message = partialMessage_ ? messageInProgress() : nullptr;
        if (message != nullptr) {
            const std::uint8_t due = headerByte(nextPacket_, totalPackets_);
            if (header != due) {
                dropMessageInProgress(hex(header) + " where packet " + hex(due) + " was due");
                continue;  // read again as the start of a message
            }
            const bool last = nextPacket_ == totalPackets_;
            const std::size_t held = message->messageData().size();
            const std::size_t rest =
                message->expectedSize() > held ? message->expectedSize() - held : 0;
            const std::size_t payload = last ? rest : kLaterPayload;
            if (payload == 0 || payload > rest || left - 1 < payload) {
                dropMessageInProgress("packet " + hex(header) + " does not hold its bytes");
                skippedBytes_ += left;
                return;
            }
            append(message->messageData(), bytes + position + 1, payload);
            messageReadByteCount_ = saturatingAdd(messageReadByteCount_, payload);
            position += 1 + payload;
            if (last) {
                inProgress_ = nullptr;
                nextPacket_ = 0;
                partialMessage_ = false;
            } else {
                ++nextPacket_;
            }
            continue;
        }

        // A message begins here, or the rest of the chunk is dropped.
        if (left < kStartHeaderSize || !isStartHeader(header)) {
            skippedBytes_ += left;
            break;
        }
        const std::size_t length = readBigEndian16(bytes + position + 1);
        const std::size_t total = packetsFor(length);
        const std::size_t first = total == 1 ? length : kFirstPayload;
        if (total != announcedTotal(header) || left - kStartHeaderSize < first) {
            skippedBytes_ += left;
            break;
        }
        dropStaleIncompleteMessages();
        messageByteCount_ = static_cast<std::uint16_t>(length);
        messageReadByteCount_ = 0;
        addMessageGrowingReadCount(static_cast<std::uint16_t>(length),
                                   bytes + position + kStartHeaderSize, first);
        if (total > 1) {
            inProgress_ = messages_.front().get();
            nextPacket_ = 2;
            totalPackets_ = header & 0x0FU;
            partialMessage_ = true;
        } else {
            partialMessage_ = false;
        }
        position += kStartHeaderSize + first;
    }
    // No message is being continued, so any incomplete one left is stale.
    if (!partialMessage_ || messageInProgress() == nullptr) dropStaleIncompleteMessages();
}

}  // namespace trevano
