#include "processors/DataProcessor.h"

#include <algorithm>
#include <string>
#include <utility>

#include "trevano/DTutilities.h"
#include "trevano/host/Log.h"

// Assembly notes:
//
// - With the current framing, processesData callers get their chunks from PacketStream, which
//   reads the channel as a byte stream and hands on the packets of a message only once the
//   whole message is in and every packet fitted. The loader below checks each packet again,
//   with the same geometry (processors/PacketStream.h), because chunks may also come from
//   elsewhere (tests, a subclass's own framing).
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

constexpr const char* kNotAvailable = "Not Available";
constexpr const char* kCurrentFramingRelease = "1.2.0";

std::function<std::string()>& revisionSource() {
    static std::function<std::string()> source;
    return source;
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

void DataProcessor::setFirmwareRevisionSource(std::function<std::string()> source) {
    revisionSource() = std::move(source);
}

std::string DataProcessor::firmwareRevision() {
    const auto& source = revisionSource();
    return source ? source() : std::string(kNotAvailable);
}

bool DataProcessor::usesOlderFraming() const {
    std::string revision = firmwareRevision();
    if (!revisionCached_ || revision != cachedRevision_) {
        cachedOlderFraming_ = DTutilities::compareVersionOneString(
                                  revision, kCurrentFramingRelease) == VersionCompareOlder;
        cachedRevision_ = std::move(revision);
        revisionCached_ = true;
    }
    return cachedOlderFraming_;
}

// The request queue is in RequestQueue.cpp.

// --- Message list -----------------------------------------------------------------------------

void DataProcessor::addIncomingMessage(std::unique_ptr<IncomingMessage> incomingMessage) {
    if (!incomingMessage) return;
    if (!incomingMessage->isMessageComplete()) mayHoldIncomplete_ = true;
    incomingMessage_.push_front(std::move(incomingMessage));
}

IncomingMessage* DataProcessor::getNextMessage() {
    mayHoldIncomplete_ = true;  // the caller may change the message
    return incomingMessage_.empty() ? nullptr : incomingMessage_.back().get();
}

const IncomingMessage* DataProcessor::getNextMessage() const {
    return incomingMessage_.empty() ? nullptr : incomingMessage_.back().get();
}

std::unique_ptr<IncomingMessage> DataProcessor::getAndRemoveNextMessage() {
    if (incomingMessage_.empty()) return nullptr;
    std::unique_ptr<IncomingMessage> oldest = std::move(incomingMessage_.back());
    incomingMessage_.pop_back();
    if (oldest.get() == inProgress_) {  // taken before it was complete: nothing continues it
        inProgress_ = nullptr;
        nextPacket_ = 0;
        partialMessage_ = false;
    }
    return oldest;
}

bool DataProcessor::isCompleteMessageAvaiable() const {
    return !incomingMessage_.empty() && incomingMessage_.back()->isMessageComplete();
}

void DataProcessor::dropStaleIncompleteMessages() {
    if (!mayHoldIncomplete_) return;
    mayHoldIncomplete_ = false;
    const std::size_t dropped =
        std::erase_if(incomingMessage_, [](const std::unique_ptr<IncomingMessage>& message) {
            return !message->isMessageComplete();
        });
    if (dropped == 0) return;
    droppedMessages_ += dropped;
    host::Log::write("Dropped " + std::to_string(dropped) +
                     " incomplete message(s) that no packet can complete");
}

IncomingMessage* DataProcessor::messageInProgress() {
    if (partialMessage_ && inProgress_ != nullptr && nextPacket_ != 0) {
        for (const std::unique_ptr<IncomingMessage>& message : incomingMessage_) {
            if (message.get() == inProgress_) return inProgress_;
        }
    }
    // Nothing to continue (never begun, or taken out of the list by its owner).
    inProgress_ = nullptr;
    nextPacket_ = 0;
    partialMessage_ = false;
    return nullptr;
}

void DataProcessor::dropMessageInProgress(const std::string& why) {
    IncomingMessage* const message = messageInProgress();
    if (message == nullptr) return;
    const std::string counts = " (" + std::to_string(message->messageData().size()) + " of " +
                               std::to_string(message->expectedSize()) + " bytes)";
    std::erase_if(incomingMessage_, [message](const std::unique_ptr<IncomingMessage>& m) {
        return m.get() == message;
    });
    inProgress_ = nullptr;
    nextPacket_ = 0;
    partialMessage_ = false;
    ++droppedMessages_;
    host::Log::write("Dropped a damaged message: " + why + counts);
}

void DataProcessor::noteDroppedMessage(const std::string& what) {
    ++droppedMessages_;
    host::Log::write("Dropped " + what);
}

std::uint64_t DataProcessor::droppedMessageCount() const {
    return droppedMessages_ + stream_.droppedMessages();
}

void DataProcessor::resetAssembly() {
    stream_.reset("the channel closed before it was complete");
    dropMessageInProgress("the channel closed before it was complete");
    if (!incomingMessage_.empty()) {
        droppedMessages_ += incomingMessage_.size();
        host::Log::write("Dropped " + std::to_string(incomingMessage_.size()) +
                         " message(s) not handled before the channel closed");
    }
    incomingMessage_.clear();
    mayHoldIncomplete_ = false;
    messageByteCount_ = 0;
    messageReadByteCount_ = 0;
}

// --- Assembly ---------------------------------------------------------------------------------

std::vector<Bytes> DataProcessor::getMessageChunksFromData(const Bytes& data) {
    std::vector<Chunk>& found = chunkScratch_;
    cutRead(data, found);
    std::vector<Bytes> chunks;
    chunks.reserve(found.size());
    for (const Chunk chunk : found) chunks.emplace_back(chunk.begin(), chunk.end());
    return chunks;
}

void DataProcessor::cutRead(const Bytes& data, std::vector<Chunk>& chunks) {
    chunks.clear();
    if (!usesOlderFraming()) {
        stream_.cut(data, unframedTexts(), chunks);
        return;
    }
    // No length field: a read cannot be cut at its packets, so the first byte decides.
    stream_.reset("the sled's framing changed");
    if (data.empty()) return;
    const unsigned packetNumber = data[0] >> 4;
    const unsigned totalPackets = data[0] & 0x0F;
    if (packetNumber == 0) return;  // the whole read is ignored
    const Chunk read(data);
    if (totalPackets <= 1) {
        chunks.push_back(read);
        return;
    }
    for (std::size_t pos = 0; pos < data.size(); pos += kPacketSize) {
        chunks.push_back(read.subspan(pos, std::min(kPacketSize, data.size() - pos)));
    }
}

// --- Reads handled without copies ---------------------------------------------------------------

DataProcessor::ReadScope::ReadScope(DataProcessor& processor)
    : processor_(processor), buffers_([&]() -> ReadBuffers& {
          while (processor.readBuffers_.size() <= processor.readDepth_) {
              processor.readBuffers_.emplace_back();
          }
          return processor.readBuffers_[processor.readDepth_];
      }()) {
    ++processor_.readDepth_;
    processor_.stream_.pin();
}

DataProcessor::ReadScope::~ReadScope() {
    --processor_.readDepth_;
    processor_.stream_.unpin();
}

bool DataProcessor::wholeMessageAt(std::span<const Chunk> chunks, std::size_t index,
                                   std::size_t& packets, std::size_t& length) {
    using namespace packets;
    const Chunk chunk = chunks[index];
    // Only where the loader would read the chunk as the start of a message, in the current
    // framing, with nothing older waiting in the list.
    if (chunk.size() < kStartHeaderSize || !revisionCached_ || cachedOlderFraming_) return false;
    if (!incomingMessage_.empty()) return false;
    if (partialMessage_ && messageInProgress() != nullptr) return false;
    const std::uint8_t header = chunk[0];
    if (!isStartHeader(header)) return false;
    length = readBigEndian16(chunk.data() + 1);
    packets = packetsFor(length);
    if (packets != announcedTotal(header)) return false;
    if (packets == 1) return chunk.size() == kStartHeaderSize + length;
    // Its packets, each exactly what the loader takes, one a chunk.
    if (chunk.size() != kPacketSize || index + packets > chunks.size()) return false;
    const unsigned total = header & 0x0FU;
    for (std::size_t k = 1; k < packets; ++k) {
        const unsigned number = static_cast<unsigned>(k + 1);
        const Chunk later = chunks[index + k];
        if (later.size() != 1 + payloadOf(number, length) ||
            later[0] != headerByte(number, total)) {
            return false;
        }
    }
    return true;
}

void DataProcessor::tookWholeMessage(std::uint8_t header, std::size_t length, std::size_t packets) {
    // As the loader leaves it once the message's last packet is in and it is taken: nothing in
    // progress, the list empty (so no incomplete message in it).
    mayHoldIncomplete_ = false;
    messageByteCount_ = static_cast<std::uint16_t>(length);
    messageReadByteCount_ = saturatingAdd(0, length);
    partialMessage_ = false;
    inProgress_ = nullptr;
    nextPacket_ = 0;
    if (packets > 1) totalPackets_ = header & 0x0FU;
}

void DataProcessor::loadIncomingMessagesFromDataChunk(const Bytes& dataChunk) {
    loadIncomingMessagesFromDataChunk(std::span<const std::uint8_t>(dataChunk));
}

void DataProcessor::loadIncomingMessagesFromDataChunk(std::span<const std::uint8_t> dataChunk) {
    if (dataChunk.empty()) return;
    // The framing the read was cut in; the revision is read again only when nothing was cut yet.
    if (revisionCached_ ? cachedOlderFraming_ : usesOlderFraming()) {
        loadOlderFraming(dataChunk);
    } else {
        loadCurrentFraming(dataChunk);
    }
}

void DataProcessor::loadOlderFraming(std::span<const std::uint8_t> chunk) {
    const unsigned packetNumber = chunk[0] >> 4;
    const std::span<const std::uint8_t> payload = chunk.subspan(1);
    if (packetNumber == 1) {
        dropStaleIncompleteMessages();
        addIncomingMessage(
            std::make_unique<IncomingMessage>(0, Bytes(payload.begin(), payload.end())));
        return;
    }
    if (incomingMessage_.empty()) return;  // nothing to continue: dropped
    append(incomingMessage_.back()->messageData(), payload.data(), payload.size());
}

void DataProcessor::addMessageGrowingReadCount(std::uint16_t expectedSize,
                                               const std::uint8_t* piece, std::size_t length) {
    messageReadByteCount_ = saturatingAdd(messageReadByteCount_, length);
    Bytes data;
    data.reserve(std::max<std::size_t>(expectedSize, length));  // later packets append in place
    append(data, piece, length);
    addIncomingMessage(std::make_unique<IncomingMessage>(expectedSize, std::move(data)));
}

void DataProcessor::loadCurrentFraming(std::span<const std::uint8_t> chunk) {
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
            inProgress_ = incomingMessage_.front().get();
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
