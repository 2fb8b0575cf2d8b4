#pragma once

// Puts the messages of one channel together from its reads: cuts each read into packets (with
// the current framing through PacketStream, which checks every packet against the message it
// belongs to), and keeps the message list and the state of the message in progress.
//
// Packets cut by PacketStream are checked once, there; the assembler then takes each message
// whole, in place when nothing older waits. Chunks handed over from elsewhere
// (loadIncomingMessagesFromDataChunk) are checked by the loader, which never reads outside them.
//
// Threading: none of its own; it belongs to one processor and is used like it (one read at a
// time).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Packets.h"
#include "processors/IncomingMessage.h"
#include "processors/PacketStream.h"
#include "trevano/Bytes.h"

namespace trevano {

class MessageAssembler {
public:
    // Newest message at the front, oldest at the back, as documented; a deque makes both
    // "insert at front" and "take the oldest" O(1).
    using MessageList = std::deque<std::unique_ptr<IncomingMessage>>;
    using Chunk = PacketStream::Chunk;

    // Where the sled firmware revision text comes from; with none it is "Not Available". The
    // source is read once after it is installed and once after each refreshFirmwareRevision (the
    // backend calls it when a sled connects or leaves and when a channel opens), at the first
    // use that follows; never per read.
    static void setFirmwareRevisionSource(std::function<std::string()> source);
    static void refreshFirmwareRevision();
    // The revision text (read from the source first, if it was installed or refreshed since).
    static std::string firmwareRevision();
    // Whether the firmware revision is older than "1.2.0"; cached until the revision changes.
    bool usesOlderFraming() const;

    MessageAssembler() = default;
    MessageAssembler(const MessageAssembler&) = delete;
    MessageAssembler& operator=(const MessageAssembler&) = delete;

    // --- The message list and the state of the message in progress ----------------------------

    const MessageList& messages() const { return messages_; }
    // For callers that edit messages in place: the list may then hold incomplete messages, so
    // the stale-message scan runs again.
    MessageList& messagesToEdit() {
        mayHoldIncomplete_ = true;
        return messages_;
    }
    void replaceMessages(MessageList messages) {
        messages_ = std::move(messages);
        mayHoldIncomplete_ = true;
        inProgress_ = nullptr;
    }
    std::uint16_t messageByteCount() const { return messageByteCount_; }
    void setMessageByteCount(std::uint16_t count) { messageByteCount_ = count; }
    std::uint16_t messageReadByteCount() const { return messageReadByteCount_; }
    void setMessageReadByteCount(std::uint16_t count) { messageReadByteCount_ = count; }
    bool partialMessage() const { return partialMessage_; }
    void setPartialMessage(bool partial) { partialMessage_ = partial; }

    void add(std::unique_ptr<IncomingMessage> message);
    // The oldest message (kept), or nullptr. The mutable one may be changed by the caller.
    IncomingMessage* oldest();
    const IncomingMessage* oldest() const;
    std::unique_ptr<IncomingMessage> takeOldest();
    bool isOldestComplete() const {
        return !messages_.empty() && messages_.back()->isMessageComplete();
    }

    // --- Cutting and loading ------------------------------------------------------------------

    // Cuts a read into `chunks` (cleared first), in the framing the firmware revision chooses
    // (see DataProcessor::getMessageChunksFromData). Gives whether the chunks were cut by
    // PacketStream, and so are whole checked messages (or bare `texts`).
    bool cut(std::span<const std::uint8_t> read, std::span<const std::string_view> texts,
             std::vector<Chunk>& chunks);
    // Adds a chunk from anywhere to the message list, checking each packet in it.
    void load(std::span<const std::uint8_t> chunk);
    // Loads chunks[index] of a cut (`checked` as cut gave it) and hands a message that this
    // completes to handle(message) when no older one waits, in place in the read (one packet) or
    // put together in `assembly`; gives how many chunks it took.
    template <class Handle>
    std::size_t loadChunk(std::span<const Chunk> chunks, bool checked, std::size_t index,
                          Bytes& assembly, Handle&& handle);
    // The same, always through the message list.
    std::size_t queueChunk(std::span<const Chunk> chunks, bool checked, std::size_t index);

    // Drops what is held: bytes kept for the next read, the message in progress and the messages
    // not taken yet. For a channel that closes.
    void reset();

    // The wait for the rest of the bytes held back ran out: the next cut (of an empty read) cuts
    // them as if nothing followed (PacketStream::expire).
    void expireHeldBackAtNextCut() { expireAtNextCut_ = true; }

    // Bytes kept for the next read (the start of a message not complete yet).
    std::span<const std::uint8_t> heldBack() const { return stream_.heldBack(); }
    // While pinned, chunks of earlier cuts stay valid through later cuts and resets.
    void pin() { stream_.pin(); }
    void unpin() { stream_.unpin(); }

    std::uint64_t droppedMessageCount() const {
        return droppedMessages_ + stream_.droppedMessages();
    }
    std::uint64_t skippedByteCount() const { return skippedBytes_ + stream_.skippedBytes(); }
    // Counts and logs a message dropped as damaged by its reader.
    void noteDropped(const std::string& what, std::uint64_t count = 1);

private:
    // Whether chunks[index], of a cut `checked` as cut gave it, is the first packet of a whole
    // message that the framing already checked: `packets` of them, `length` bytes.
    bool checkedMessageAt(std::span<const Chunk> chunks, bool checked, std::size_t index,
                          std::size_t& packets, std::size_t& length) const;
    // The state after taking a whole message at once, as the loader leaves it.
    void tookWholeMessage(std::uint8_t header, std::size_t length, std::size_t packets);
    // A whole checked message into the list, as the loader would add it packet by packet.
    void queueWholeMessage(std::span<const Chunk> chunks, std::size_t index, std::size_t packets,
                           std::size_t length);
    void loadOlderFraming(std::span<const std::uint8_t> chunk);
    void loadCurrentFraming(std::span<const std::uint8_t> chunk);
    void dropStaleIncompleteMessages();
    IncomingMessage* messageInProgress();
    void dropMessageInProgress(const std::string& why);
    void addMessageGrowingReadCount(std::uint16_t expectedSize, const std::uint8_t* piece,
                                    std::size_t length);

    MessageList messages_;
    std::uint16_t messageByteCount_ = 0;
    std::uint16_t messageReadByteCount_ = 0;
    bool partialMessage_ = false;
    std::uint64_t droppedMessages_ = 0;
    std::uint64_t skippedBytes_ = 0;
    // The message that later packets continue (it is in messages_), the packet number due and
    // the packet total of its header.
    IncomingMessage* inProgress_ = nullptr;
    unsigned nextPacket_ = 0;
    unsigned totalPackets_ = 0;
    PacketStream stream_;
    bool expireAtNextCut_ = false;
    // False only when every message in the list is known to be complete, so the stale-message
    // scan can be skipped (keeps many small messages in one chunk linear).
    bool mayHoldIncomplete_ = false;
    // Cache of the framing decision, keyed on the revision's change count it was computed at.
    mutable std::uint64_t cachedRevision_ = 0;
    mutable bool cachedOlderFraming_ = true;
    mutable bool revisionCached_ = false;
};

template <class Handle>
std::size_t MessageAssembler::loadChunk(std::span<const Chunk> chunks, bool checked,
                                        std::size_t index, Bytes& assembly, Handle&& handle) {
    const Chunk chunk = chunks[index];
    std::size_t packets = 0;
    std::size_t length = 0;
    if (!checkedMessageAt(chunks, checked, index, packets, length)) {
        load(chunk);
        return 1;
    }
    // Something older waits (or a message from elsewhere is in progress): in turn, by the list.
    if (!messages_.empty() || (partialMessage_ && messageInProgress() != nullptr)) {
        queueWholeMessage(chunks, index, packets, length);
        return packets;
    }
    tookWholeMessage(chunk[0], length, packets);
    if (packets == 1) {
        handle(chunk.subspan(packets::kStartHeaderSize));
        return 1;
    }
    assembly.clear();
    assembly.insert(assembly.end(), chunk.begin() + packets::kStartHeaderSize, chunk.end());
    for (std::size_t k = 1; k < packets; ++k) {
        const Chunk later = chunks[index + k];
        assembly.insert(assembly.end(), later.begin() + 1, later.end());
    }
    handle(std::span<const std::uint8_t>(assembly));
    return packets;
}

}  // namespace trevano
