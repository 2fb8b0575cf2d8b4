#include "processors/MSRDataProcessor.h"

#include <cstring>
#include <memory>
#include <string>

#include "commands/MSRFormat.h"
#include "commands/MSRTools.h"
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
//   to any answer. When no record may belong to it, the answer is dropped and the queue left as
//   it is.
// - An acknowledgement text ("MSR_ACK", "MSR_NAK" and their forms without the "M") answers a
//   setting, the crypto request or a pass-through, never a read command. It takes the oldest
//   record only when that record is of one of those kinds; otherwise (it may answer a
//   pass-through that awaited nothing) it is dropped, leaving the record for the answer still to
//   come.
//   A bare "MSR_ACK" read, which otherwise ends the read untouched, is likewise the answer of
//   a pass-through record at the front of the queue, so that record cannot take a later answer.
// - Every other message (a bad check byte, a foreign layout) takes the oldest record.
// - The setting commands place records too (with the operation's name), so that an acknowledgement
//   pairs with its setting and a refusal names it. An acknowledgement in front of a framed
//   message in the same read answers a setting record at the front of the queue.
// - A record ends with its answer or is reported unanswered (DataProcessor): records dropped as
//   lost, a setting refused with MSR_NAK, and records past their deadline.

namespace trevano {

namespace {

constexpr const char* kOperation = "processesData";

void logLine(int line, const std::string& text) {
    host::Log::write(std::string(kOperation) + " [OS:" + host::Device::systemVersion() + "][Line " +
                     std::to_string(line) + "] " + text);
}

// The message's bytes as text, each byte one char (what messageString gives), in one copy.
std::string textOf(const Bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool startsWith(std::span<const std::uint8_t> bytes, const char* text, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

bool equals(const Bytes& bytes, const char* text) {
    const std::size_t length = std::strlen(text);
    return bytes.size() == length && std::memcmp(bytes.data(), text, length) == 0;
}

bool isAcknowledgement(const Bytes& message) {
    return equals(message, msr::kAck) || equals(message, msr::kNak) || equals(message, "SR_ACK") ||
           equals(message, "SR_NAK");
}

bool isSettingRecord(RequestType kind) {
    return kind == RequestTypeMSRGeneralSetting || kind == RequestTypeEnableCrypto;
}

bool isCardData(const Bytes& message) {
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

MSRDataProcessor* MSRDataProcessor::sharedMSRDataProcessor() {
    static MSRDataProcessor* const instance = new MSRDataProcessor();
    return instance;
}

void MSRDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    dropOverdueRequests();  // a late answer must not take the record of a later request
    bool handling = true;
    for (const Bytes& chunkBytes : getMessageChunksFromData(data)) {
        std::span<const std::uint8_t> chunk(chunkBytes);

        // Bare acknowledgements come without packet framing.
        if (chunk.size() >= msr::kAcknowledgementSize && startsWith(chunk, "MSR_", 4)) {
            const auto verdict = chunk.subspan(4, 3);
            if (startsWith(verdict, "NAK", 3)) {
                if (chunk.size() == msr::kAcknowledgementSize) {
                    addIncomingMessage(std::make_unique<IncomingMessage>(
                        static_cast<std::uint16_t>(msr::kAcknowledgementSize),
                        Bytes(chunk.begin(), chunk.end())));
                } else {
                    acknowledgeSetting(false, delegates);
                }
                chunk = chunk.subspan(msr::kAcknowledgementSize);
            } else if (startsWith(verdict, "ACK", 3)) {
                if (chunk.size() == msr::kAcknowledgementSize) {
                    // A pass-through that awaits data may have sent a setting: this is its answer.
                    if (isCommandAvailable() &&
                        commandQueue().front().requestType() == RequestTypeMSRPassThrough) {
                        getAndRemoveNextCommand();
                        deliver<&TrevanoEventsProtocol::msrPassThroughReturnData>(delegates, data);
                    } else {
                        acknowledgeSetting(true, delegates);
                    }
                    return;
                }
                acknowledgeSetting(true, delegates);
                chunk = chunk.subspan(msr::kAcknowledgementSize);
            }
        }

        if (usesOlderFraming() && !chunk.empty()) {
            addIncomingMessage(std::make_unique<IncomingMessage>(
                std::uint16_t{0}, Bytes(chunk.begin(), chunk.end())));
        } else {
            loadIncomingMessagesFromDataChunk(chunk);
        }

        while (handling && isCompleteMessageAvaiable()) {
            const std::unique_ptr<IncomingMessage> message = getAndRemoveNextMessage();
            if (message->messageData().size() < 2) continue;
            if (handleMessage(*message, data, delegates) == Handled::EndOfRead) handling = false;
        }
    }
}

MSRDataProcessor::Handled MSRDataProcessor::handleMessage(const IncomingMessage& message,
                                                          const Bytes& read,
                                                          const DelegateList& delegates) {
    const Bytes& bytes = message.messageData();

    if (isCardData(bytes)) {
        const std::string text = textOf(bytes);
        // Each delegate hears the text and then the bytes before the next one hears anything.
        DelegateList one(1);
        for (const DelegateNodePointer& node : DelegateList(delegates)) {
            one[0] = node;
            deliver<&TrevanoEventsProtocol::msrStringDataReceived>(one, text, true);
            deliver<&TrevanoEventsProtocol::msrRawDataReceived>(one, bytes, true);
        }
        // The read goes on: a second swipe in the same read is reported now, not with the next
        // read (which would show the application the previous card at every later swipe).
        return Handled::Continue;
    }

    const std::span<const std::uint8_t> body(bytes.data(), bytes.size() - 1);
    const bool valid = bytes.back() == MSRTools::checksumForData(body);
    const DataRequestInfo record = takeRequestFor(bytes, valid);
    const RequestType kind = record.requestType();

    switch (kind) {
        case RequestTypeMSRPassThrough:
            deliver<&TrevanoEventsProtocol::msrPassThroughReturnData>(delegates, read);
            break;
        case RequestTypeMSRGeneralSetting:
        case RequestTypeEnableCrypto: {
            // The legacy forms without the leading "M" count only for the setting commands.
            const bool legacy = kind == RequestTypeMSRGeneralSetting;
            if (equals(bytes, msr::kAck) || (legacy && equals(bytes, "SR_ACK"))) break;
            if (equals(bytes, msr::kNak) || (legacy && equals(bytes, "SR_NAK"))) {
                settingRefused(record, delegates);
            } else {
                // The text may hold card data: only its length is logged.
                logLine(__LINE__, "Recived unknow response from MSR: " +
                                      std::to_string(bytes.size()) + " bytes");
            }
            break;
        }
        case RequestTypeMSRSerialNumber: {
            const std::string text = textOf(bytes);
            if (text.size() < 3 &&
                anyDelegateImplements(delegates, EventCallback::msrSerialNumber)) {
                return Handled::EndOfRead;
            }
            deliver<&TrevanoEventsProtocol::msrSerialNumber>(delegates, text, valid);
            break;
        }
        case RequestTypeMSRFrimwareVersion:
            deliver<&TrevanoEventsProtocol::msrFirewareVersion>(delegates, textOf(bytes), valid);
            break;
        case RequestTypeMSRSecurityLevel:
            if (bytes.size() < msr::kMinimumAnswerSize) return Handled::EndOfRead;
            deliver<&TrevanoEventsProtocol::msrCurrentSecurityLevel>(
                delegates, MSRTools::securityLevelWithByteCode(bytes[msr::kAnswerValueIndex]),
                valid);
            break;
        case RequestTypeMSRTrackSelection:
            if (bytes.size() < msr::kMinimumAnswerSize) return Handled::EndOfRead;
            deliver<&TrevanoEventsProtocol::msrCurrentTrackSelection>(
                delegates, MSRTools::trackSelectionWithByteCode(bytes[msr::kAnswerValueIndex]),
                valid);
            break;
        default:
            break;  // reader status, all settings, no request: nothing to tell
    }
    return Handled::Continue;
}

DataRequestInfo MSRDataProcessor::takeRequestFor(const Bytes& answer, bool valid) {
    const DataRequestInfo none(RequestTypeUndefined);
    if (isAcknowledgement(answer)) {
        if (!isCommandAvailable()) return none;
        switch (commandQueue().front().requestType()) {
            case RequestTypeMSRPassThrough:
            case RequestTypeMSRGeneralSetting:
            case RequestTypeEnableCrypto:
                return takeNextRequest().value_or(none);
            default:
                // Behind a read, an acknowledgement is not the read's: it may answer a
                // pass-through that awaited nothing.
                return none;
        }
    }
    const std::optional<std::uint8_t> op = valid ? MSRTools::answeredCommand(answer) : std::nullopt;
    if (!op) return takeNextRequest().value_or(none);

    CommandQueue& queue = commandQueue();
    std::size_t first = 0;
    while (first < queue.size() && !mayAnswer(queue[first].requestType(), *op)) ++first;
    if (first == queue.size()) {
        if (!queue.empty()) logLine(__LINE__, "dropped an MSR answer that no request awaits");
        return none;
    }
    if (first > 0) {
        const std::vector<DataRequestInfo> lost(queue.begin(),
                                                queue.begin() + static_cast<std::ptrdiff_t>(first));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(first));
        const DataRequestInfo record = takeNextRequest().value_or(none);
        logLine(__LINE__,
                "dropped " + std::to_string(first) + " MSR request(s) whose answers were lost");
        for (const DataRequestInfo& each : lost) {
            requestEnded(each, RequestUnansweredReasonAnswerLost, true);
        }
        return record;
    }
    return takeNextRequest().value_or(none);
}

void MSRDataProcessor::acknowledgeSetting(bool accepted, const DelegateList& delegates) {
    if (!isCommandAvailable() || !isSettingRecord(commandQueue().front().requestType())) return;
    const std::optional<DataRequestInfo> record = takeNextRequest();
    if (record && !accepted) settingRefused(*record, delegates);
}

void MSRDataProcessor::settingRefused(const DataRequestInfo& record,
                                      const DelegateList& delegates) {
    std::string name = record.operation();
    if (name.empty()) {
        name = record.requestType() == RequestTypeEnableCrypto ? "enableMSRCrypto" : "MSR setting";
    }
    logLine(__LINE__, "received MSR_NAK for " + name);
    deliver<&TrevanoEventsProtocol::settingRefused>(delegates, msrProtocolString(), name);
    requestEnded(record, RequestUnansweredReasonRefused, true);
}

}  // namespace trevano
