#include "processors/MSRDataProcessor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/CardFieldsDelivery.h"
#include "commands/MSRTools.h"
#include "formats/MSRFormat.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/host/Application.h"
#include "trevano/host/Log.h"

// Decisions beyond the plain rules of the format:
//
// - Card data is its holder's secret: no log line carries a reader's text; where one would, it
//   carries the text's length.
// - A complete message shorter than 2 bytes (the assembly makes an empty one after the last
//   packet of a message) is dropped before the card-data test and takes no request record.
// - A swipe does not end the handling of its read: a second swipe (or an answer) in the same read
//   is reported at once, not one read late.
// - When handling of a read ends early (a too-short answer), the read's later chunks are still
//   assembled, so their messages wait in the list for the next read instead of being lost.
// - An answer that has the reader's answer layout and a good check byte names the command it
//   answers. Records at the front of the queue that cannot belong to it are dropped (their answers
//   were lost, and would otherwise shift every later pairing); a pass-through record may belong
//   to any answer that no record of the command's own kind awaits. When no record may belong
//   to it, the answer is dropped and the queue left as it is.
// - An acknowledgement text ("MSR_ACK", "MSR_NAK" and their forms without the "M") answers a
//   setting, the crypto request or a pass-through, never a read command. It takes the oldest
//   record only when that record is of one of those kinds; otherwise (it may answer a
//   pass-through that awaited nothing) it is dropped, leaving the record for the answer still to
//   come. A bare "MSR_ACK" is likewise the answer of a pass-through record at the front of the
//   queue, so that record cannot take a later answer.
// - Every other message (a bad check byte, a foreign layout) takes the oldest record.
// - The setting commands place records too (with the operation's name), so that an acknowledgement
//   pairs with its setting and a refusal names it. With the older framing, which is not cut at
//   the acknowledgements, one in front of a framed message in the same read answers a setting
//   record at the front of the queue.
// - A record ends with its answer or is reported unanswered (DataProcessor): records dropped as
//   lost, a setting refused with MSR_NAK, and records past their deadline.
// - The acknowledgements come bare, so the cutter hands each on as a chunk of its own, wherever
//   the link put it: joined to a swipe, or split over two reads. Each is handled as a bare one,
//   and the rest of the read goes on.
// - Card data never reaches another callback and never takes a record. A message that looks
//   like card data (first byte a track start sentinel or STX; or, unless it has an answer's
//   head, last bytes '?' CR or ETX) but is not well formed was damaged on the way; it is
//   dropped and counted (droppedMessageCount). Well formed means the first and last bytes
//   above and, for clear tracks, no control byte before the final CR (the wire format's
//   tracks are printable; two swipes run together are not). A pass-through answer gets the whole
//   read only when the read holds no card data and brought the answer whole (the link may split it
//   over two reads); otherwise it gets its own bytes.

namespace trevano {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr const char* kOperation = "processesData";

void appendPart(std::string& to, std::string_view part) {
    to += part;
}
void appendPart(std::string& to, std::size_t number) {
    to += std::to_string(number);
}

// The line is put together from its parts only when the log's sink keeps lines.
template <class... Parts>
void logLine(int line, const Parts&... parts) {
    host::Log::writeLazily([&] {
        std::string text = std::string(kOperation) + " [OS:" + host::Device::systemVersion() +
                           "][Line " + std::to_string(line) + "] ";
        (appendPart(text, parts), ...);
        return text;
    });
}

// The message's bytes as text, each byte one char (what messageString gives), into `text`
// (a buffer kept from read to read, so a long text costs no allocation).
const std::string& textOf(Span bytes, std::string& text) {
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text;
}

bool startsWith(Span bytes, const char* text, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

bool equals(Span bytes, const char* text) {
    const std::size_t length = std::strlen(text);
    return bytes.size() == length && std::memcmp(bytes.data(), text, length) == 0;
}

bool isSettingRecord(RequestType kind) {
    return kind == RequestTypeMSRGeneralSetting || kind == RequestTypeEnableCrypto;
}

bool isAcknowledgement(Span message) {
    if (message.size() != msr::kAcknowledgementSize &&
        message.size() != msr::kAcknowledgementSize - 1) {
        return false;
    }
    return equals(message, msr::kAck) || equals(message, msr::kNak) || equals(message, "SR_ACK") ||
           equals(message, "SR_NAK");
}

// Whether the read holds the message whole, in its own packet (header and length included).
bool holdsPacketOf(const Bytes& read, Span message) {
    const std::size_t header = packets::kStartHeaderSize;
    for (auto at = read.begin(); at != read.end(); ++at) {
        at = std::search(at, read.end(), message.begin(), message.end());
        if (at == read.end()) return false;
        const auto offset = static_cast<std::size_t>(at - read.begin());
        if (offset >= header) {
            const std::size_t length = (std::size_t{read[offset - 2]} << 8) | read[offset - 1];
            if (length == message.size() && packets::startFits(read[offset - header], length))
                return true;
        }
    }
    return false;
}

bool isCardLead(std::uint8_t first) {
    return first == msr::kTrack1Start || first == msr::kTrack2Start || first == msr::kBlockStart;
}

// 'R', the op of a read command, ':'.
bool hasAnswerHead(std::span<const std::uint8_t> message) {
    if (message.size() < msr::kAnswerValueIndex || message[0] != msr::kAnswerLead ||
        message[2] != msr::kAnswerSeparator) {
        return false;
    }
    const std::uint8_t op = message[msr::kAnswerOpIndex];
    return op == msr::kOpReadSerialNumber || op == msr::kOpReadFirmwareVersion ||
           op == msr::kOpReadTrackSelection || op == msr::kOpReadSecurityLevel;
}

// Whether a message may be card data, whole or damaged (one changed byte cannot hide both ends).
bool looksLikeCardData(std::span<const std::uint8_t> message) {
    if (message.empty()) return false;
    if (isCardLead(message.front())) return true;
    if (hasAnswerHead(message)) return false;
    const std::size_t n = message.size();
    return message[n - 1] == msr::kBlockEnd ||
           (n >= 2 && message[n - 2] == msr::kTrackEnd && message[n - 1] == msr::kSwipeEnd);
}

constexpr std::string_view kUnframedTexts[] = {
    std::string_view(msr::kAck, msr::kAcknowledgementSize),
    std::string_view(msr::kNak, msr::kAcknowledgementSize)};

bool isCardData(Span message) {
    const std::size_t n = message.size();
    const std::uint8_t first = message[0];
    const std::uint8_t nextToLast = message[n - 2];
    const std::uint8_t last = message[n - 1];
    if ((first == msr::kTrack2Start || first == msr::kTrack1Start) &&
        nextToLast == msr::kTrackEnd && last == msr::kSwipeEnd) {
        return true;
    }
    return first == msr::kBlockStart && last == msr::kBlockEnd;
}

// Whether clear card data is built as the wire format builds it: its tracks hold no control
// byte before the final CR. Two swipes run together, with the framing bytes between them, are
// not. An encrypted block is opaque: whatever lies between STX and ETX.
bool isWellBuiltCardData(Span message) {
    if (message[0] == msr::kBlockStart) return true;
    return std::none_of(message.begin(), message.end() - 1,
                        [](std::uint8_t b) { return b < 0x20 || b == 0x7F; });
}

// The kind of record that awaits an answer to command `op` (a pass-through record may await any);
// RequestTypeUndefined for an op that no read command has.
RequestType kindAnswering(std::uint8_t op) {
    switch (op) {
        case msr::kOpReadSerialNumber:
            return RequestTypeMSRSerialNumber;
        case msr::kOpReadFirmwareVersion:
            return RequestTypeMSRFrimwareVersion;
        case msr::kOpReadSecurityLevel:
            return RequestTypeMSRSecurityLevel;
        case msr::kOpReadTrackSelection:
            return RequestTypeMSRTrackSelection;
        default:
            return RequestTypeUndefined;
    }
}

// Whether a record of `kind` may be the request that an answer to command `op` answers.
bool mayAnswer(RequestType kind, std::uint8_t op) {
    switch (kind) {
        case RequestTypeMSRPassThrough:
            return true;  // the caller's bytes may be any command
        case RequestTypeMSRSerialNumber:
            return op == msr::kOpReadSerialNumber;
        case RequestTypeMSRFrimwareVersion:
            return op == msr::kOpReadFirmwareVersion;
        case RequestTypeMSRSecurityLevel:
            return op == msr::kOpReadSecurityLevel;
        case RequestTypeMSRTrackSelection:
            return op == msr::kOpReadTrackSelection;
        default:
            return false;
    }
}

}  // namespace

struct MSRDataProcessor::ReadNotes {
    std::size_t unawaited = 0;  // answers that no record awaits
    std::size_t lost = 0;       // records whose answers were lost
    std::size_t unknown = 0;    // answers to a setting that are neither ACK nor NAK
    std::size_t unknownBytes = 0;
    std::size_t damaged = 0;  // card data damaged on the way
    std::size_t damagedBytes = 0;
};

// The notes of one read, written when it ends (also when a callback throws). A read handed over
// from inside a callback keeps notes of its own.
class MSRDataProcessor::ReadNotesScope {
public:
    explicit ReadNotesScope(MSRDataProcessor& processor)
        : processor_(processor), outer_(std::exchange(processor.notes_, &notes_)) {}
    ~ReadNotesScope() {
        processor_.notes_ = outer_;
        try {
            processor_.writeReadNotes(notes_);
        } catch (...) {  // a sink that throws loses the summary, not the read
        }
    }
    ReadNotesScope(const ReadNotesScope&) = delete;
    ReadNotesScope& operator=(const ReadNotesScope&) = delete;

private:
    MSRDataProcessor& processor_;
    ReadNotes notes_;
    ReadNotes* const outer_;
};

void MSRDataProcessor::writeReadNotes(const ReadNotes& notes) {
    if (notes.damaged > 0) {
        // Counted whatever the sink; the line is put together only for a sink that keeps it.
        std::string what;
        if (host::Log::keepsLines()) {
            if (notes.damaged > 1) what = std::to_string(notes.damaged) + " messages of ";
            what +=
                "card data damaged on the way (" + std::to_string(notes.damagedBytes) + " bytes)";
        }
        noteDroppedMessage(what, notes.damaged);
    }
    // The text may hold card data: only its length is logged.
    if (notes.unknown == 1) {
        logLine(__LINE__, "Recived unknow response from MSR: ", notes.unknownBytes, " bytes");
    } else if (notes.unknown > 1) {
        logLine(__LINE__, "Recived unknow response from MSR: ", notes.unknown, " responses, ",
                notes.unknownBytes, " bytes");
    }
    if (notes.lost > 0) {
        logLine(__LINE__, "dropped ", notes.lost, " MSR request(s) whose answers were lost");
    }
    if (notes.unawaited == 1) {
        logLine(__LINE__, "dropped an MSR answer that no request awaits");
    } else if (notes.unawaited > 1) {
        logLine(__LINE__, "dropped ", notes.unawaited, " MSR answers that no request awaits");
    }
}

MSRDataProcessor* MSRDataProcessor::sharedMSRDataProcessor() {
    static MSRDataProcessor* const instance = new MSRDataProcessor();
    return instance;
}

std::span<const std::string_view> MSRDataProcessor::unframedTexts() const {
    return kUnframedTexts;
}

bool MSRDataProcessor::readHoldsCardData(std::span<const Chunk> chunks, bool older) const {
    Bytes message;  // a message of several packets, so far
    for (Span chunk : chunks) {
        if (chunk.size() >= msr::kAcknowledgementSize && startsWith(chunk, "MSR_", 4)) {
            chunk = chunk.subspan(msr::kAcknowledgementSize);
        }
        if (chunk.empty()) continue;
        if (older) {
            if (looksLikeCardData(chunk)) return true;
            continue;
        }
        const std::uint8_t header = chunk[0];
        if (packets::isStartHeader(header)) {
            if (chunk.size() < packets::kStartHeaderSize) continue;
            const Span payload = chunk.subspan(packets::kStartHeaderSize);
            if ((header & 0x0F) <= 1) {
                if (looksLikeCardData(payload)) return true;
            } else {
                message.assign(payload.begin(), payload.end());
            }
            continue;
        }
        message.insert(message.end(), chunk.begin() + 1, chunk.end());
        if ((header >> 4) == (header & 0x0F)) {  // its last packet
            if (looksLikeCardData(message)) return true;
            message.clear();
        }
    }
    // The start of a message that waits for the next read.
    const Span held = heldBackBytes();
    return held.size() > packets::kStartHeaderSize && packets::isStartHeader(held[0]) &&
           isCardLead(held[packets::kStartHeaderSize]);
}

void MSRDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    dropOverdueRequests();  // a late answer must not take the record of a later request
    const ReadNotesScope notes(*this);
    const DelegateSnapshot snapshot(delegates);
    ReadScope scope(*this);
    ReadBuffers& buffers = scope.buffers();
    cutRead(data, buffers);
    // The framing the read was cut in.
    const bool older = usesOlderFraming();
    const std::span<const Chunk> chunks = buffers.chunks;
    const Bytes* const wholeRead =
        waitingOfKind(RequestTypeMSRPassThrough) > 0 && readHoldsCardData(chunks, older) ? nullptr
                                                                                         : &data;
    bool handling = true;
    const auto handle = [&](Span message) {
        if (message.size() < 2) return;
        if (handleMessage(message, wholeRead, snapshot, buffers) == Handled::EndOfRead) {
            handling = false;
        }
    };
    for (std::size_t i = 0; i < chunks.size();) {
        Span chunk = chunks[i];

        // Bare acknowledgements come without packet framing.
        if (chunk.size() >= msr::kAcknowledgementSize && chunk[0] == 'M' &&
            startsWith(chunk, "MSR_", 4)) {
            const auto verdict = chunk.subspan(4, 3);
            if (startsWith(verdict, "NAK", 3)) {
                if (chunk.size() == msr::kAcknowledgementSize) {
                    addIncomingMessage(std::make_unique<IncomingMessage>(
                        static_cast<std::uint16_t>(msr::kAcknowledgementSize),
                        Bytes(chunk.begin(), chunk.end())));
                } else {
                    acknowledgeSetting(false, snapshot);
                }
                chunk = chunk.subspan(msr::kAcknowledgementSize);
            } else if (startsWith(verdict, "ACK", 3)) {
                if (chunk.size() == msr::kAcknowledgementSize) {
                    // A pass-through that awaits data may have sent a setting: this is its answer.
                    const CommandQueue& queue = std::as_const(*this).commandQueue();
                    if (!queue.empty() &&
                        queue.front().requestType() == RequestTypeMSRPassThrough) {
                        getAndRemoveNextCommand();
                        buffers.scratch.assign(chunk.begin(), chunk.end());
                        deliver<&TrevanoEventsProtocol::msrPassThroughReturnData>(snapshot,
                                                                                  buffers.scratch);
                    } else {
                        acknowledgeSetting(true, snapshot);
                    }
                    ++i;
                    continue;
                }
                acknowledgeSetting(true, snapshot);
                chunk = chunk.subspan(msr::kAcknowledgementSize);
            }
        }

        if (older && !chunk.empty()) {
            addIncomingMessage(std::make_unique<IncomingMessage>(
                std::uint16_t{0}, Bytes(chunk.begin(), chunk.end())));
            ++i;
        } else if (handling && chunk.size() == chunks[i].size()) {
            i += loadChunk(buffers, i, handle);
        } else if (chunk.size() == chunks[i].size()) {
            i += queueChunk(buffers, i);
        } else {
            loadIncomingMessagesFromDataChunk(chunk);
            ++i;
        }

        while (handling && isCompleteMessageAvaiable()) {
            const std::unique_ptr<IncomingMessage> message = getAndRemoveNextMessage();
            handle(message->messageData());
        }
    }
}

MSRDataProcessor::Handled MSRDataProcessor::handleMessage(Span bytes, const Bytes* wholeRead,
                                                          const DelegateSnapshot& delegates,
                                                          ReadBuffers& buffers) {
    Bytes& scratch = buffers.scratch;
    if (isCardData(bytes) && isWellBuiltCardData(bytes)) {
        // Each delegate hears the text and then the bytes before the next one hears anything.
        const std::string* text = nullptr;
        bool copied = false;
        for (std::size_t k = 0; k < delegates.size(); ++k) {
            if (TrevanoDelegateObject* d =
                    delegates.deliverable(k, EventCallback::msrStringDataReceived)) {
                if (!text) text = &textOf(bytes, buffers.text);
                d->msrStringDataReceived(*text, true);
            }
            if (TrevanoDelegateObject* d =
                    delegates.deliverable(k, EventCallback::msrRawDataReceived)) {
                if (!copied) scratch.assign(bytes.begin(), bytes.end());
                copied = true;
                d->msrRawDataReceived(scratch, true);
            }
        }
        deliverCardFields(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), delegates);
        // The read goes on: a second swipe in the same read is reported now, not with the next
        // read (which would show the application the previous card at every later swipe).
        return Handled::Continue;
    }
    if (looksLikeCardData(bytes)) {
        ++notes_->damaged;
        notes_->damagedBytes += bytes.size();
        return Handled::Continue;
    }

    const Span body = bytes.first(bytes.size() - 1);
    const bool valid = bytes.back() == MSRTools::checksumForData(body);
    const DataRequestInfo record = takeRequestFor(bytes, valid);
    const RequestType kind = record.requestType();

    switch (kind) {
        case RequestTypeMSRPassThrough:
            // The whole read, when that read brought this answer whole; else the answer alone.
            if (wholeRead != nullptr && holdsPacketOf(*wholeRead, bytes)) {
                deliver<&TrevanoEventsProtocol::msrPassThroughReturnData>(delegates, *wholeRead);
            } else {
                scratch.assign(bytes.begin(), bytes.end());
                deliver<&TrevanoEventsProtocol::msrPassThroughReturnData>(delegates, scratch);
            }
            break;
        case RequestTypeMSRGeneralSetting:
        case RequestTypeEnableCrypto: {
            // The legacy forms without the leading "M" count only for the setting commands.
            const bool legacy = kind == RequestTypeMSRGeneralSetting;
            if (equals(bytes, msr::kAck) || (legacy && equals(bytes, "SR_ACK"))) break;
            if (equals(bytes, msr::kNak) || (legacy && equals(bytes, "SR_NAK"))) {
                settingRefused(record, delegates);
            } else {
                ++notes_->unknown;
                notes_->unknownBytes += bytes.size();
            }
            break;
        }
        case RequestTypeMSRSerialNumber: {
            const std::string& text = textOf(bytes, buffers.text);
            if (text.size() < 3 && delegates.anyImplements(EventCallback::msrSerialNumber)) {
                return unusableAnswer(record);
            }
            deliver<&TrevanoEventsProtocol::msrSerialNumber>(delegates, text, valid);
            break;
        }
        case RequestTypeMSRFrimwareVersion: {
            const std::string* text = nullptr;
            delegates.forEach(EventCallback::msrFirewareVersion, [&](TrevanoDelegateObject& d) {
                if (!text) text = &textOf(bytes, buffers.text);
                d.msrFirewareVersion(*text, valid);
            });
            break;
        }
        case RequestTypeMSRSecurityLevel:
            if (bytes.size() < msr::kMinimumAnswerSize) return unusableAnswer(record);
            deliver<&TrevanoEventsProtocol::msrCurrentSecurityLevel>(
                delegates, MSRTools::securityLevelWithByteCode(bytes[msr::kAnswerValueIndex]),
                valid);
            break;
        case RequestTypeMSRTrackSelection:
            if (bytes.size() < msr::kMinimumAnswerSize) return unusableAnswer(record);
            deliver<&TrevanoEventsProtocol::msrCurrentTrackSelection>(
                delegates, MSRTools::trackSelectionWithByteCode(bytes[msr::kAnswerValueIndex]),
                valid);
            break;
        default:
            break;  // reader status, all settings, no request: nothing to tell
    }
    return Handled::Continue;
}

DataRequestInfo MSRDataProcessor::takeRequestFor(Span answer, bool valid) {
    const DataRequestInfo none(RequestTypeUndefined);
    const auto next = [&] {
        DataRequestInfo record = none;
        takeNextRequest(record);
        return record;
    };
    const CommandQueue& queue = std::as_const(*this).commandQueue();
    if (isAcknowledgement(answer)) {
        if (queue.empty()) return none;
        switch (queue.front().requestType()) {
            case RequestTypeMSRPassThrough:
            case RequestTypeMSRGeneralSetting:
            case RequestTypeEnableCrypto:
                return next();
            default:
                // Behind a read, an acknowledgement is not the read's: it may answer a
                // pass-through that awaited nothing.
                return none;
        }
    }
    const std::optional<std::uint8_t> op = valid ? MSRTools::answeredCommand(answer) : std::nullopt;
    if (!op) return next();

    if (queue.empty()) return none;
    // Mostly the oldest record's answer. Otherwise whether any record may belong to it comes
    // from the counts per kind; only then is the queue walked, up to that record, and the
    // records in front of it go as lost. A record that awaits exactly this command comes before
    // a pass-through: the pass-through's own answer was lost then, and taking this one would
    // shift every later pairing (its bytes are the caller's, so it is only a fallback).
    const RequestType awaited = kindAnswering(*op);
    const bool awaitedWaits = awaited != RequestTypeUndefined && waitingOfKind(awaited) > 0;
    const RequestType front = queue.front().requestType();
    if (front == RequestTypeMSRPassThrough ? !awaitedWaits : mayAnswer(front, *op)) return next();
    if (!awaitedWaits && waitingOfKind(RequestTypeMSRPassThrough) == 0) {
        ++notes_->unawaited;
        return none;
    }
    const auto found = std::find_if(queue.begin(), queue.end(), [&](const DataRequestInfo& r) {
        return awaitedWaits ? r.requestType() == awaited : mayAnswer(r.requestType(), *op);
    });
    const auto first = static_cast<std::size_t>(found - queue.begin());
    const std::vector<DataRequestInfo> lost = takeFrontRequests(first);
    const DataRequestInfo record = next();
    notes_->lost += first;
    for (const DataRequestInfo& each : lost) {
        requestEnded(each, RequestUnansweredReasonAnswerLost, true);
    }
    return record;
}

// The answer took its record but carries no value: its request still ends exactly once, reported
// like one that got no answer, and the read ends as before.
MSRDataProcessor::Handled MSRDataProcessor::unusableAnswer(const DataRequestInfo& record) {
    requestEnded(record, RequestUnansweredReasonAnswerUnusable);
    return Handled::EndOfRead;
}

void MSRDataProcessor::acknowledgeSetting(bool accepted, const DelegateSnapshot& delegates) {
    const CommandQueue& queue = std::as_const(*this).commandQueue();
    if (queue.empty() || !isSettingRecord(queue.front().requestType())) return;
    const std::optional<DataRequestInfo> record = takeNextRequest();
    if (record && !accepted) settingRefused(*record, delegates);
}

void MSRDataProcessor::settingRefused(const DataRequestInfo& record,
                                      const DelegateSnapshot& delegates) {
    std::string name = record.operation();
    if (name.empty()) {
        name = record.requestType() == RequestTypeEnableCrypto ? "enableMSRCrypto" : "MSR setting";
    }
    logLine(__LINE__, "received MSR_NAK for ", name);
    deliver<&TrevanoEventsProtocol::settingRefused>(delegates, msrProtocolString(), name);
    requestEnded(record, RequestUnansweredReasonRefused, true);
}

}  // namespace trevano
