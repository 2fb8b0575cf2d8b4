#pragma once

// Base of the three incoming-data processors. It joins three members, one job each:
//   - requests_: the request queue (processors/RequestQueue.h), the records of the answers the
//     channel awaits;
//   - assembly_: the packet assembler (processors/MessageAssembler.h), which cuts reads into
//     packets and puts messages together;
//   - reads_: the one policy for a read handed over from inside a callback of another
//     (processors/NestedReads.h), with the per-read buffers.
// The operations below are the processors' documented interface; they forward to the members.
//
// Threading: the class takes no locks. Reads from one channel must be handed to its processor
// one at a time (on the main thread), and the request queue must not be changed while the
// processor takes from it. setFirmwareRevisionSource must not race with processing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processors/IncomingMessage.h"
#include "processors/MessageAssembler.h"
#include "processors/NestedReads.h"
#include "processors/RequestQueue.h"
#include "trevano/Bytes.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/backend/DataRequestInfo.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/Object.h"

namespace trevano {

class DataProcessor : public host::Object {
public:
    using CommandQueue = RequestQueue::Records;         // oldest entry at the front
    using MessageList = MessageAssembler::MessageList;  // newest at the front, oldest at the back

    // Packets of a multi-packet read are cut at this size.
    static constexpr std::size_t kPacketSize = packets::kPacketSize;

    DataProcessor() = default;
    DataProcessor(const DataProcessor&) = delete;
    DataProcessor& operator=(const DataProcessor&) = delete;
    ~DataProcessor() override = default;

    // Each subclass turns one read of its channel into delegate callbacks.
    virtual void processesData(const Bytes& data, const DelegateList& delegates) = 0;

    // processesData for a read from the channel, and the wait for what it leaves held back:
    // bytes held back (a message that waits for its next packet, or for what follows it) wait at
    // most kHeldBackDeadline for more. Then they are cut as if nothing followed them, in an empty
    // read to the same delegates: a whole message is delivered, the rest dropped and counted.
    static constexpr double kHeldBackDeadline = RequestQueue::kAnswerDeadline;
    void processRead(const Bytes& data, const DelegateList& delegates);

    // --- Firmware revision (chooses the framing) -----------------------------------------------

    // Where the sled firmware revision text comes from (the facade's getTrevanoFirmwareRevision;
    // the library installs that). With no source the revision is "Not Available", which parses
    // as 0.0.0 and so selects the older framing. Pass an empty function to remove the source.
    // The source is read once after it is installed and once after each refreshFirmwareRevision,
    // which the backend calls when a sled connects or leaves and when a channel opens: the
    // revision is handed over then, not fetched for every read.
    static void setFirmwareRevisionSource(std::function<std::string()> source) {
        MessageAssembler::setFirmwareRevisionSource(std::move(source));
    }
    static void refreshFirmwareRevision() { MessageAssembler::refreshFirmwareRevision(); }
    // The revision text from the source (as last read), or "Not Available".
    static std::string firmwareRevision() { return MessageAssembler::firmwareRevision(); }
    // Whether the firmware revision is older than "1.2.0" (compareVersionOneString). The
    // comparison is cached per processor until the revision text changes.
    bool usesOlderFraming() const { return assembly_.usesOlderFraming(); }

    // --- Fields (readable and writable) --------------------------------------------------------

    // Mutable access may change any record, so the queue's kind counts and earliest deadline are
    // worked out afresh when next needed.
    CommandQueue& commandQueue() { return requests_.recordsToEdit(); }
    const CommandQueue& commandQueue() const { return requests_.records(); }
    void setCommandQueue(CommandQueue commandQueue) { requests_.replace(std::move(commandQueue)); }

    // Mutable access may change any message, so it re-arms the stale-message scan.
    MessageList& incomingMessage() { return assembly_.messagesToEdit(); }
    const MessageList& incomingMessage() const { return assembly_.messages(); }
    void setIncomingMessage(MessageList incomingMessage) {
        assembly_.replaceMessages(std::move(incomingMessage));
    }

    std::uint16_t messageByteCount() const { return assembly_.messageByteCount(); }
    void setMessageByteCount(std::uint16_t count) { assembly_.setMessageByteCount(count); }

    std::uint16_t messageReadByteCount() const { return assembly_.messageReadByteCount(); }
    void setMessageReadByteCount(std::uint16_t count) { assembly_.setMessageReadByteCount(count); }

    bool partialMessage() const { return assembly_.partialMessage(); }
    void setPartialMessage(bool partial) { assembly_.setPartialMessage(partial); }

    // --- Request queue (processors/RequestQueue.h) ---------------------------------------------

    static constexpr double kAnswerDeadline = RequestQueue::kAnswerDeadline;
    static double answerDeadlineFor(RequestType kind) {
        return RequestQueue::answerDeadlineFor(kind);
    }
    static std::string describeUnanswered(RequestUnansweredReason reason, RequestType kind) {
        return RequestQueue::describeUnanswered(reason, kind);
    }
    static constexpr std::size_t kMaxAwaitedRequests = RequestQueue::kMaxAwaited;

    using RequestEndHandler = RequestQueue::EndHandler;
    // The handler stays until the token goes, or another replaces it.
    [[nodiscard]] RequestQueue::EndHandlerToken setRequestEndHandler(RequestEndHandler handler) {
        return requests_.setEndHandler(std::move(handler));
    }

    // Appends a record whose answer clock starts now.
    void addDataRequestToQueue(RequestType requestType) {
        const std::uint64_t identifier = requests_.add(requestType, nullptr);
        if (identifier != 0) requests_.startAnswerClock(identifier);
    }
    // Appends a record placed by `operation`, whose clock starts with startAnswerClock once its
    // request has been written; gives its identifier, or 0 when kMaxAwaitedRequests wait.
    std::uint64_t addAwaitedRequest(RequestType requestType, const char* operation) {
        return requests_.add(requestType, operation);
    }
    void startAnswerClock(std::uint64_t identifier) { requests_.startAnswerClock(identifier); }
    // The oldest entry's kind, removed; RequestTypeUndefined when the queue is empty. Records
    // past their deadline are ended first.
    RequestType getAndRemoveNextCommand() {
        DataRequestInfo record(RequestTypeUndefined);
        return requests_.takeNext(record) ? record.requestType() : RequestTypeUndefined;
    }
    // The same, giving the whole record; none when the queue is empty.
    std::optional<DataRequestInfo> takeNextRequest() {
        DataRequestInfo record(RequestTypeUndefined);
        if (!requests_.takeNext(record)) return std::nullopt;
        return record;
    }
    // The same into `record`; false (and `record` unchanged) when the queue is empty.
    bool takeNextRequest(DataRequestInfo& record) { return requests_.takeNext(record); }
    bool isCommandAvailable() const { return !requests_.empty(); }
    // Takes the record with this identifier from the queue, unreported; false if it has gone.
    bool takeRequest(std::uint64_t identifier) { return requests_.take(identifier); }
    std::size_t dropOverdueRequests() { return requests_.dropOverdue(); }
    std::size_t waitingOfKind(RequestType kind) const { return requests_.waitingOfKind(kind); }
    std::vector<DataRequestInfo> takeFrontRequests(std::size_t count) {
        return requests_.takeFront(count);
    }
    std::size_t endAwaitedRequests(RequestUnansweredReason reason) {
        return requests_.endAll(reason);
    }
    void requestEnded(const DataRequestInfo& record, RequestUnansweredReason reason,
                      bool logged = false) {
        requests_.ended(record, reason, logged);
    }

    // --- Message list --------------------------------------------------------------------------

    // Inserts at the front (newest end). A null message is ignored.
    void addIncomingMessage(std::unique_ptr<IncomingMessage> incomingMessage) {
        assembly_.add(std::move(incomingMessage));
    }
    // The oldest message (the list keeps it), or nullptr when the list is empty.
    IncomingMessage* getNextMessage() { return assembly_.oldest(); }
    const IncomingMessage* getNextMessage() const { return assembly_.oldest(); }
    // The oldest message, removed from the list; nullptr when the list is empty.
    std::unique_ptr<IncomingMessage> getAndRemoveNextMessage() { return assembly_.takeOldest(); }
    // isMessageComplete of the oldest message; false when the list is empty.
    bool isCompleteMessageAvaiable() const { return assembly_.isOldestComplete(); }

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
    // is dropped. Never reads outside the chunk (see MessageAssembler.cpp).
    void loadIncomingMessagesFromDataChunk(const Bytes& dataChunk) { assembly_.load(dataChunk); }
    void loadIncomingMessagesFromDataChunk(std::span<const std::uint8_t> dataChunk) {
        assembly_.load(dataChunk);
    }

    // Drops what the assembly holds: bytes kept for the next read, the message in progress and
    // the messages not taken yet. For a channel that closes.
    void resetAssembly() {
        heldBackTimer_.reset();
        assembly_.reset();
    }

    // Messages given up as damaged or incomplete (each also logged once), and bytes that fitted
    // no packet. Never reset.
    std::uint64_t droppedMessageCount() const { return assembly_.droppedMessageCount(); }
    std::uint64_t skippedByteCount() const { return assembly_.skippedByteCount(); }

protected:
    using Chunk = MessageAssembler::Chunk;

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

    // Working buffers of one read being handled.
    struct ReadBuffers {
        std::vector<Chunk> chunks;
        bool checked = false;  // chunks cut by the packet stream: whole, checked messages
        Bytes message;         // a message of several packets, put together
        Bytes scratch;         // for the subclass: a callback's bytes
        std::string text;      // for the subclass: a callback's text
        Barcode barcode;       // for the decoder: a barcode record
    };
    // While it lives, a read is being handled (reads_'s policy): it has buffers of its own, and
    // the chunks cut for it stay valid whatever its callbacks do (hand over another read, close
    // the channel).
    class ReadScope {
    public:
        explicit ReadScope(DataProcessor& processor)
            : processor_(processor), scope_(processor.reads_) {
            processor_.assembly_.pin();
        }
        ~ReadScope() { processor_.assembly_.unpin(); }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        ReadBuffers& buffers() { return scope_.buffers(); }

    private:
        DataProcessor& processor_;
        NestedReads<ReadBuffers>::Scope scope_;
    };

    // Cuts a read into buffers.chunks as getMessageChunksFromData does, in place. Use within a
    // ReadScope.
    void cutRead(const Bytes& data, ReadBuffers& buffers) {
        buffers.checked = assembly_.cut(data, unframedTexts(), buffers.chunks);
    }
    // Loads buffers.chunks[index] as loadIncomingMessagesFromDataChunk does, and hands a message
    // that this completes to handle(message) when no older one waits; gives how many chunks it
    // took (all the packets of a message at once). Complete messages it leaves in the list are
    // the caller's to take, as after loadIncomingMessagesFromDataChunk.
    template <class Handle>
    std::size_t loadChunk(ReadBuffers& buffers, std::size_t index, Handle&& handle) {
        return assembly_.loadChunk(buffers.chunks, buffers.checked, index, buffers.message,
                                   std::forward<Handle>(handle));
    }
    // The same, always through the message list.
    std::size_t queueChunk(const ReadBuffers& buffers, std::size_t index) {
        return assembly_.queueChunk(buffers.chunks, buffers.checked, index);
    }
    // Bytes of this channel kept for the next read (the start of a message not complete yet).
    std::span<const std::uint8_t> heldBackBytes() const { return assembly_.heldBack(); }
    // Counts and logs a message (or `count` of them, in one line) that a subclass drops as
    // damaged; `what` must not hold the messages' bytes.
    void noteDroppedMessage(const std::string& what, std::uint64_t count = 1) {
        assembly_.noteDropped(what, count);
    }

    // What processRead's timer does when the wait for held-back bytes runs out (for a caller
    // that runs its own clock).
    void endHeldBackWait();

private:

    RequestQueue requests_;
    MessageAssembler assembly_;
    host::Timer heldBackTimer_;
    DelegateList heldBackDelegates_;  // of the read that left bytes held back
    NestedReads<ReadBuffers> reads_;
    std::vector<Chunk> chunkScratch_;  // getMessageChunksFromData's, copied out at once
};

}  // namespace trevano
