#include "processors/DataProcessor.h"

#include <algorithm>
#include <utility>

#include "trevano/DTutilities.h"

// Assembly notes, with the decisions on the cases the packet format leaves open:
//
// - Positions and unread counts are kept as std::size_t, so a single-packet chunk longer than
//   65535 bytes is walked correctly instead of wrapping; messageByteCount and
//   messageReadByteCount stay unsigned 16-bit, and additions to messageReadByteCount saturate at
//   0xFFFF instead of wrapping. "missing" is 0 when messageReadByteCount already reaches
//   messageByteCount (no underflow).
// - Malformed input never makes the assembly read outside the chunk:
//   * a chunk that begins a message but is shorter than 3 bytes is dropped;
//   * a last packet holding fewer bytes than the message still lacks is dropped, and the message
//     is given up (partialMessage false, the incomplete message removed);
//   * when the bytes left after a message cannot hold the next 3-byte header, they are dropped;
//   * a continuation (partialMessage true) with no message in the list is dropped and the
//     partial state cleared; likewise an older-framing continuation with an empty list.
// - Lost-packet mend: whenever a message begins while no message is being continued
//   (partialMessage false: every packet number 1, a chunk that begins a message, a further
//   message inside a chunk, and every older-framing packet number 1), and whenever a chunk
//   ends with partialMessage false, every incomplete message still in the list is stale: no
//   later packet can complete it. It is dropped, so a complete message never waits behind it
//   forever. Complete messages are kept, in order. With a caller that drains after every chunk
//   the list therefore never holds more than the one message being assembled.

namespace trevano {

namespace {

constexpr const char* kNotAvailable = "Not Available";
constexpr const char* kCurrentFramingRelease = "1.2.0";
constexpr std::size_t kHeaderSize = 3;  // header byte + big-endian 16-bit length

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
    return oldest;
}

bool DataProcessor::isCompleteMessageAvaiable() const {
    return !incomingMessage_.empty() && incomingMessage_.back()->isMessageComplete();
}

void DataProcessor::dropStaleIncompleteMessages() {
    if (!mayHoldIncomplete_) return;
    mayHoldIncomplete_ = false;
    droppedIncompleteMessages_ +=
        std::erase_if(incomingMessage_, [](const std::unique_ptr<IncomingMessage>& message) {
            return !message->isMessageComplete();
        });
}

// --- Assembly ---------------------------------------------------------------------------------

void DataProcessor::resetAssembly() {
    incomingMessage_.clear();
    messageByteCount_ = 0;
    messageReadByteCount_ = 0;
    partialMessage_ = false;
    mayHoldIncomplete_ = false;
}

std::vector<Bytes> DataProcessor::getMessageChunksFromData(const Bytes& data) const {
    std::vector<Bytes> chunks;
    if (data.empty()) return chunks;
    const unsigned packetNumber = data[0] >> 4;
    const unsigned totalPackets = data[0] & 0x0F;
    if (packetNumber == 0) return chunks;  // the whole read is ignored
    if (totalPackets <= 1) {
        chunks.push_back(data);
        return chunks;
    }
    chunks.reserve((data.size() + kPacketSize - 1) / kPacketSize);
    for (std::size_t pos = 0; pos < data.size(); pos += kPacketSize) {
        const std::size_t end = std::min(pos + kPacketSize, data.size());
        chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

void DataProcessor::loadIncomingMessagesFromDataChunk(const Bytes& dataChunk) {
    loadIncomingMessagesFromDataChunk(std::span<const std::uint8_t>(dataChunk));
}

void DataProcessor::loadIncomingMessagesFromDataChunk(std::span<const std::uint8_t> dataChunk) {
    if (dataChunk.empty()) return;
    if (usesOlderFraming()) {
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
    const std::uint8_t* const bytes = chunk.data();
    const std::size_t length = chunk.size();
    const unsigned packetNumber = bytes[0] >> 4;
    const unsigned totalPackets = bytes[0] & 0x0F;

    // Step 5.
    if (packetNumber == 1) {
        partialMessage_ = false;
        messageByteCount_ = 0;
        messageReadByteCount_ = 0;
    }
    std::size_t unread = length;
    std::size_t position = 0;
    std::uint16_t currentSize = 0;

    if (!partialMessage_) {
        // Step 6: the chunk begins a message.
        dropStaleIncompleteMessages();
        if (length < kHeaderSize) return;  // cannot hold the length: dropped
        currentSize = readBigEndian16(bytes + 1);
        messageByteCount_ = currentSize;
        position = kHeaderSize;
        unread -= kHeaderSize;
    } else {
        // Step 7: the chunk continues the oldest message.
        if (incomingMessage_.empty()) {  // nothing to continue: dropped
            partialMessage_ = false;
            return;
        }
        Bytes& oldest = incomingMessage_.back()->messageData();
        const std::size_t missing = messageByteCount_ > messageReadByteCount_
                                        ? std::size_t{messageByteCount_} - messageReadByteCount_
                                        : 0;
        const std::size_t payload = length - 1;
        if (packetNumber == totalPackets) {
            if (payload < missing) {  // the last packet cannot complete the message: give up
                partialMessage_ = false;
                dropStaleIncompleteMessages();
                return;
            }
            append(oldest, bytes + 1, missing);
            position = missing + 1;
            unread = payload - missing;
            // messageReadByteCount and partialMessage are left as they are.
        } else {
            append(oldest, bytes + 1, payload);
            unread = 0;
            messageReadByteCount_ = saturatingAdd(messageReadByteCount_, payload);
        }
        currentSize = 0;
    }

    // Step 8.
    while (unread != 0) {
        std::size_t pieceLength;
        if (unread < currentSize) {
            pieceLength = unread;
            partialMessage_ = true;
            unread = 0;
        } else {
            pieceLength = currentSize;
            unread -= currentSize;
            partialMessage_ = false;
        }
        addMessageGrowingReadCount(currentSize, bytes + position, pieceLength);
        position += pieceLength;
        if (unread != 0) {
            // Another message follows in this chunk.
            if (unread < kHeaderSize) break;  // cannot hold its header: dropped
            dropStaleIncompleteMessages();
            currentSize = readBigEndian16(bytes + position + 1);
            messageByteCount_ = currentSize;
            messageReadByteCount_ = 0;
            position += kHeaderSize;
            unread -= kHeaderSize;
        }
    }
    // No message is being continued, so any incomplete one left (a continuation whose counts
    // did not match its message) is stale.
    if (!partialMessage_) dropStaleIncompleteMessages();
}

}  // namespace trevano
