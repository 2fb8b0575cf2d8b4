#pragma once

// Base of the three incoming-data processors : a request queue and the assembly of
// packets into messages.
//
// Threading: the class takes no locks. Reads from one channel must be handed to its processor
// one at a time (on the main thread), and the request queue must not be changed while the
// processor takes from it. setFirmwareRevisionSource must not race with processing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processors/IncomingMessage.h"
#include "processors/PacketStream.h"
#include "trevano/Bytes.h"
#include "trevano/DataRequestInfo.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/host/Object.h"

namespace trevano {

class DataProcessor : public host::Object {
public:
    using CommandQueue = std::deque<DataRequestInfo>;  // oldest entry at the front
    // Newest message at the front, oldest at the back, as documented; a deque makes both
    // "insert at front" and "take the oldest" O(1).
    using MessageList = std::deque<std::unique_ptr<IncomingMessage>>;

    // Packets of a multi-packet read are cut at this size.
    static constexpr std::size_t kPacketSize = packets::kPacketSize;

    DataProcessor() = default;
    DataProcessor(const DataProcessor&) = delete;
    DataProcessor& operator=(const DataProcessor&) = delete;
    ~DataProcessor() override = default;

    // Each subclass turns one read of its channel into delegate callbacks.
    virtual void processesData(const Bytes& data, const DelegateList& delegates) = 0;

    // --- Firmware revision (chooses the framing) -----------------------------------------------

    // Where the sled firmware revision text comes from (the facade's getTrevanoFirmwareRevision;
    // the library installs that). With no source the revision is "Not Available", which parses
    // as 0.0.0 and so selects the older framing. Pass an empty function to remove the source.
    static void setFirmwareRevisionSource(std::function<std::string()> source);
    // The current revision text from the source, or "Not Available".
    static std::string firmwareRevision();
    // Whether the firmware revision is older than "1.2.0" (compareVersionOneString). The
    // comparison is cached per processor, keyed on the last revision text seen.
    bool usesOlderFraming() const;

    // --- Fields (readable and writable) --------------------------------------------------------

    // Mutable access may change any record, so the queue's kind counts and earliest deadline are
    // worked out afresh when next needed.
    CommandQueue& commandQueue() {
        queueFiguresKnown_ = false;
        return commandQueue_;
    }
    const CommandQueue& commandQueue() const { return commandQueue_; }
    void setCommandQueue(CommandQueue commandQueue) {
        commandQueue_ = std::move(commandQueue);
        queueFiguresKnown_ = false;
    }

    // Mutable access may change any message, so it re-arms the stale-message scan.
    MessageList& incomingMessage() {
        mayHoldIncomplete_ = true;
        return incomingMessage_;
    }
    const MessageList& incomingMessage() const { return incomingMessage_; }
    void setIncomingMessage(MessageList incomingMessage) {
        incomingMessage_ = std::move(incomingMessage);
        mayHoldIncomplete_ = true;
        inProgress_ = nullptr;
    }

    std::uint16_t messageByteCount() const { return messageByteCount_; }
    void setMessageByteCount(std::uint16_t count) { messageByteCount_ = count; }

    std::uint16_t messageReadByteCount() const { return messageReadByteCount_; }
    void setMessageReadByteCount(std::uint16_t count) { messageReadByteCount_ = count; }

    bool partialMessage() const { return partialMessage_; }
    void setPartialMessage(bool partial) { partialMessage_ = partial; }

    // --- Request queue -------------------------------------------------------------------------
    //
    // A record ends in one of two ways: an answer takes it, or it is reported unanswered (one log
    // line, and the handler below) when its deadline passes, when its channel closes, when the
    // sled refuses it, or when a later request's answer shows that its own was lost.

    // How long an answer may take once its request has left the phone.
    static constexpr double kAnswerDeadline = 5.0;
    // The deadline of a kind: kAnswerDeadline for every kind so far.
    static double answerDeadlineFor(RequestType kind);
    // Why a record of `kind` ended without its answer, as its log line and the queries say it.
    static std::string describeUnanswered(RequestUnansweredReason reason, RequestType kind);
    // At most this many records wait on one processor; a request beyond them is not placed.
    static constexpr std::size_t kMaxAwaitedRequests = 64;

    using RequestEndHandler =
        std::function<void(const DataRequestInfo& record, RequestUnansweredReason reason)>;
    // Hears of every record that ends without its answer. While one is installed, a timer on the
    // main queue enforces the deadlines; without one they are enforced when records are taken.
    void setRequestEndHandler(RequestEndHandler handler);

    // Appends a record whose answer clock starts now.
    void addDataRequestToQueue(RequestType requestType);
    // Appends a record placed by `operation` (a name that lives as long as the program), whose
    // clock starts with startAnswerClock once its request has been written. Gives the record's
    // identifier, or 0 when kMaxAwaitedRequests records wait already: then nothing is placed, and
    // the refusal is logged and reported.
    std::uint64_t addAwaitedRequest(RequestType requestType, const char* operation);
    // Starts the clock of the record with this identifier, if it still waits.
    void startAnswerClock(std::uint64_t identifier);
    // The oldest entry's kind, removed; RequestTypeUndefined when the queue is empty. Records
    // past their deadline are ended first.
    RequestType getAndRemoveNextCommand();
    // The same, giving the whole record; none when the queue is empty.
    std::optional<DataRequestInfo> takeNextRequest();
    // The same into `record`; false (and `record` unchanged) when the queue is empty.
    bool takeNextRequest(DataRequestInfo& record) {
        if (commandQueue_.empty()) return false;
        dropOverdueRequests();
        if (commandQueue_.empty()) return false;
        record = commandQueue_.front();
        commandQueue_.pop_front();
        counted(record.requestType(), -1);
        return true;
    }
    bool isCommandAvailable() const { return !commandQueue_.empty(); }
    // Takes the record with this identifier from the queue, unreported; false if it has gone.
    bool takeRequest(std::uint64_t identifier);
    // Ends the records whose deadline has passed; gives how many. Costs nothing while no record's
    // deadline can have come.
    std::size_t dropOverdueRequests() {
        if (commandQueue_.empty()) return 0;
        if (!queueFiguresKnown_) countQueue();
        // No deadline comes before earliestDeadline_ (it may lag behind records that went).
        if (earliestDeadline_ == std::numeric_limits<double>::infinity()) return 0;
        return dropOverdueRequestsNow();
    }
    // Records of this kind waiting.
    std::size_t waitingOfKind(RequestType kind) const {
        if (!queueFiguresKnown_) countQueue();
        const auto index = static_cast<std::size_t>(kind);
        return kindCounts_[index < kindCounts_.size() ? index : kindCounts_.size() - 1];
    }
    // The `count` oldest records, taken from the queue (not reported: the caller ends them).
    std::vector<DataRequestInfo> takeFrontRequests(std::size_t count);
    // Ends every record, for `reason`; gives how many.
    std::size_t endAwaitedRequests(RequestUnansweredReason reason);
    // Reports a record, already taken from the queue, that ended without its answer; `logged`:
    // the caller has written the log line itself.
    void requestEnded(const DataRequestInfo& record, RequestUnansweredReason reason,
                      bool logged = false);

    // --- Message list --------------------------------------------------------------------------

    // Inserts at the front (newest end). A null message is ignored.
    void addIncomingMessage(std::unique_ptr<IncomingMessage> incomingMessage);
    // The oldest message (the list keeps it), or nullptr when the list is empty.
    IncomingMessage* getNextMessage();
    const IncomingMessage* getNextMessage() const;
    // The oldest message, removed from the list; nullptr when the list is empty.
    std::unique_ptr<IncomingMessage> getAndRemoveNextMessage();
    // isMessageComplete of the oldest message; false when the list is empty.
    bool isCompleteMessageAvaiable() const;

    // --- Assembly ------------------------------------------------------------------------------

    // Cuts a read into chunks. With the current framing (firmware 1.2.0 and later) the channel
    // is read as a byte stream (processors/PacketStream.h): each chunk is one packet, cut at its
    // own header and checked against the message it continues, or one of unframedTexts(); the
    // packets of a message come out only once the whole message is in, and bytes that may still
    // become a packet wait for the next read. With the older framing: none when the read is
    // empty or its first byte has packet number 0; the whole read when total packets is 0 or 1;
    // otherwise chunks of 500 bytes.
    std::vector<Bytes> getMessageChunksFromData(const Bytes& data);

    // Adds a chunk's bytes to the message list, in the framing chosen by the firmware revision
    // when the last read was cut (or usesOlderFraming was last asked).
    // Each packet must fit the message it continues; one that does not ends that message, which
    // is dropped. Never reads outside the chunk (see DataProcessor.cpp).
    void loadIncomingMessagesFromDataChunk(const Bytes& dataChunk);
    void loadIncomingMessagesFromDataChunk(std::span<const std::uint8_t> dataChunk);

    // Drops what the assembly holds: bytes kept for the next read, the message in progress and
    // the messages not taken yet. For a channel that closes.
    void resetAssembly();

    // Messages given up as damaged or incomplete (each also logged once), and bytes that fitted
    // no packet. Never reset.
    std::uint64_t droppedMessageCount() const;
    std::uint64_t skippedByteCount() const { return skippedBytes_ + stream_.skippedBytes(); }

protected:
    using Chunk = PacketStream::Chunk;

    // Texts that the channel's device sends bare, outside the packet framing ("MSR_ACK"); the
    // cutter hands each on as a chunk of its own. None by default.
    virtual std::span<const std::string_view> unframedTexts() const { return {}; }

    // --- Reads handled without copies (what the subclasses use) -----------------------------
    //
    // The same assembly as getMessageChunksFromData, loadIncomingMessagesFromDataChunk and the
    // message list, without copying a read into chunks and without a message object for each
    // message: a message that is complete while no older one waits in the list goes straight to
    // the handler, in place in the read (one packet) or in a buffer reused from read to read
    // (several). Everything else goes through the list as before, so what a caller sees is the
    // same either way.

    // Reusable buffers of one read being handled; a read handed over from inside a callback of
    // another gets buffers of its own.
    struct ReadBuffers {
        std::vector<Chunk> chunks;
        Bytes message;  // a message of several packets, put together
        Bytes scratch;  // for the subclass: a callback's bytes
    };
    // While it lives, a read is being handled: the chunks cut for it stay valid whatever its
    // callbacks do (hand over another read, close the channel).
    class ReadScope {
    public:
        explicit ReadScope(DataProcessor& processor);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        ReadBuffers& buffers() { return buffers_; }

    private:
        DataProcessor& processor_;
        ReadBuffers& buffers_;
    };

    // Cuts a read into chunks as getMessageChunksFromData does, in place (`chunks` is cleared
    // first). Use within a ReadScope.
    void cutRead(const Bytes& data, std::vector<Chunk>& chunks);
    // Loads chunks[index] as loadIncomingMessagesFromDataChunk does, and hands a message that
    // this completes to handle(message) when no older one waits; gives how many chunks it took
    // (all the packets of a message at once). Complete messages it leaves in the list are the
    // caller's to take, as after loadIncomingMessagesFromDataChunk.
    template <class Handle>
    std::size_t loadChunk(std::span<const Chunk> chunks, std::size_t index, Bytes& assembly,
                          Handle&& handle);
    // Bytes of this channel kept for the next read (the start of a message not complete yet).
    std::span<const std::uint8_t> heldBackBytes() const { return stream_.heldBack(); }
    // Counts and logs a message that a subclass drops as damaged; `what` must not hold the
    // message's bytes.
    void noteDroppedMessage(const std::string& what);

private:
    // Whether chunks[index] begins a whole message that the fast path takes: `packets` of them,
    // the message `length` bytes.
    bool wholeMessageAt(std::span<const Chunk> chunks, std::size_t index, std::size_t& packets,
                        std::size_t& length);
    // The assembly's state after taking a whole message at once, as the loader leaves it.
    void tookWholeMessage(std::uint8_t header, std::size_t length, std::size_t packets);
    void countQueue() const;
    std::size_t dropOverdueRequestsNow();
    void loadOlderFraming(std::span<const std::uint8_t> chunk);
    void loadCurrentFraming(std::span<const std::uint8_t> chunk);
    void dropStaleIncompleteMessages();
    IncomingMessage* messageInProgress();
    void dropMessageInProgress(const std::string& why);
    void addMessageGrowingReadCount(std::uint16_t expectedSize, const std::uint8_t* piece,
                                    std::size_t length);

    void armDeadlineTimer();

    CommandQueue commandQueue_;
    // Figures of commandQueue_ kept as it changes: records per kind, and a time no deadline
    // comes before (infinite when no clock runs). Worked out afresh after mutable access.
    mutable std::array<std::uint32_t, RequestTypeUndefined + 1> kindCounts_{};
    mutable double earliestDeadline_ = 0.0;
    mutable bool queueFiguresKnown_ = false;
    void counted(RequestType kind, int change) {
        if (!queueFiguresKnown_) return;
        const auto index = static_cast<std::size_t>(kind);
        kindCounts_[index < kindCounts_.size() ? index : kindCounts_.size() - 1] +=
            static_cast<std::uint32_t>(change);
    }
    RequestEndHandler requestEndHandler_;
    bool deadlineTimerArmed_ = false;
    double deadlineTimerDue_ = 0.0;
    std::uint64_t deadlineTimer_ = 0;
    // Ends with the processor, so that its timer does not outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    MessageList incomingMessage_;
    std::uint16_t messageByteCount_ = 0;
    std::uint16_t messageReadByteCount_ = 0;
    bool partialMessage_ = false;

    std::uint64_t droppedMessages_ = 0;
    std::uint64_t skippedBytes_ = 0;
    // The message that later packets continue (it is in incomingMessage_), the packet number due
    // and the packet total of its header.
    IncomingMessage* inProgress_ = nullptr;
    unsigned nextPacket_ = 0;
    unsigned totalPackets_ = 0;
    PacketStream stream_;
    std::deque<ReadBuffers> readBuffers_;  // by nesting depth; a deque keeps them in place
    std::vector<Chunk> chunkScratch_;      // getMessageChunksFromData's, copied out at once
    std::size_t readDepth_ = 0;
    // False only when every message in the list is known to be complete, so the stale-message
    // scan can be skipped (keeps many small messages in one chunk linear).
    bool mayHoldIncomplete_ = false;
    // Cache of the framing decision, keyed on the revision text it was computed from.
    mutable std::string cachedRevision_;
    mutable bool cachedOlderFraming_ = true;
    mutable bool revisionCached_ = false;
};

template <class Handle>
std::size_t DataProcessor::loadChunk(std::span<const Chunk> chunks, std::size_t index,
                                     Bytes& assembly, Handle&& handle) {
    const Chunk chunk = chunks[index];
    std::size_t packets = 0;
    std::size_t length = 0;
    if (!wholeMessageAt(chunks, index, packets, length)) {
        loadIncomingMessagesFromDataChunk(chunk);
        return 1;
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
