#include "processors/DecoderDataProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "commands/DecoderTools.h"
#include "trevano/DecoderSettings.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

using decoder::ByteSpan;
using decoder::findBytes;
using decoder::npos;
using decoder::readInteger;

constexpr std::uint8_t kSeparator = ';';

constexpr std::string_view kMarkerAnswer{"KBDSTY0\x06", 8};
constexpr std::string_view kDefaultAnswer{"DEFALT\x06", 7};
constexpr std::string_view kHeaderAnswer{";DECHDR1\x06", 9};

ByteSpan asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool isAscii(ByteSpan bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (bytes[i] & 0x80) return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at bytes[i], or 0.
std::size_t utf8SequenceAt(ByteSpan bytes, std::size_t i) {
    const std::uint8_t lead = bytes[i];
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The bytes as UTF-8 text into `text` (its capacity kept): ASCII unchanged, well-formed UTF-8
// kept, every other byte U+FFFD.
void textInto(ByteSpan bytes, std::string& text) {
    if (isAscii(bytes)) {
        text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    text.clear();
    text.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] < 0x80) {
            text.push_back(static_cast<char>(bytes[i++]));
        } else if (const std::size_t length = utf8SequenceAt(bytes, i)) {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
            i += length;
        } else {
            text.append("\xEF\xBF\xBD");
            ++i;
        }
    }
}

bool startsWith(ByteSpan bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// "array list:(<WeakZeroingDelegateNode: 0x...>, ...) N", put together in `text` (a buffer kept
// from read to read).
void arrayListLine(const DelegateList& delegates, std::string& text) {
    static constexpr std::string_view kNode = "<WeakZeroingDelegateNode: ";
    static constexpr char kDigits[] = "0123456789abcdef";
    text.clear();
    text.reserve(16 + delegates.size() * (kNode.size() + 22));
    text += "array list:(";
    for (std::size_t i = 0; i < delegates.size(); ++i) {
        if (i != 0) text += ", ";
        text += kNode;
        auto address = reinterpret_cast<std::uintptr_t>(delegates[i].get());
        if (address == 0) {  // as %p writes it
            text += "(nil)>";
            continue;
        }
        text += "0x";
        char digits[2 * sizeof address];
        std::size_t count = 0;
        do {
            digits[count++] = kDigits[address & 0xF];
            address >>= 4;
        } while (address != 0);
        while (count > 0) text += digits[--count];
        text += '>';
    }
    text += ") ";
    text += std::to_string(delegates.size());
}

// --- Answers and their callbacks -----------------------------------------------------------------

// One item as its readings see it: all its bytes, the value behind the mnemonic, and the
// buffers (kept from read to read) for readings that hand a callback bytes or text.
struct Answer {
    ByteSpan nd;
    ByteSpan value;
    Bytes& scratch;
    std::string& text;
};

// Readings. Each may assume the value holds at least its row's minimum.
const std::string& wholeText(const Answer& a) {
    textInto(a.nd, a.text);
    return a.text;
}
const Bytes& wholeBytes(const Answer& a) {
    a.scratch.assign(a.nd.begin(), a.nd.end());
    return a.scratch;
}
// The whole answer's text as bytes; for ASCII those are the answer's own bytes.
const Bytes& wholeTextBytes(const Answer& a) {
    if (isAscii(a.nd)) return wholeBytes(a);
    textInto(a.nd, a.text);
    a.scratch.assign(a.text.begin(), a.text.end());
    return a.scratch;
}
const std::string& valueText(const Answer& a) {
    textInto(a.value, a.text);
    return a.text;
}
std::int32_t valueInteger(const Answer& a) {
    return readInteger(a.value);
}
std::int32_t firstCharacterInteger(const Answer& a) {
    return readInteger(a.value.first(1));
}
template <char On>
bool firstIs(const Answer& a) {
    return a.value[0] == static_cast<std::uint8_t>(On);
}
BeeperVolume volumeOf(const Answer& a) {
    BeeperVolume volume = BeeperVolumeMedium;
    if (firstIs<'3'>(a)) volume = BeeperVolumeHigh;
    if (firstIs<'1'>(a)) volume = BeeperVolumeLow;
    if (firstIs<'0'>(a)) volume = BeeperVolumeOff;
    return volume;
}
BeeperPitch goodReadPitchOf(const Answer& a) {
    BeeperPitch pitch = BeeperPitchMedium;
    if (startsWith(a.value, "1600")) pitch = BeeperPitchLow;
    if (startsWith(a.value, "4200")) pitch = BeeperPitchHigh;
    return pitch;
}
BeeperErrorPitch errorPitchOf(const Answer& a) {
    BeeperErrorPitch pitch = BeeperErrorPitchMedium;
    if (startsWith(a.value, "800")) pitch = BeeperErrorPitchRazz;
    if (startsWith(a.value, "4200")) pitch = BeeperErrorPitchHigh;
    return pitch;
}
BeeperDuration durationOf(const Answer& a) {
    return firstIs<'1'>(a) ? BeeperDurationShort : BeeperDurationNormal;
}
Symbology symbologyOf(const Answer& a) {
    return DecoderTools::lookUpSymbologyFromCode(a.value[0]);
}

using Send = void (*)(const Answer&, const DelegateSnapshot&);

// Reads the answer when the first delegate that takes the callback is found, and sends that one
// value to it and to the rest; nothing is read when none takes it.
template <auto Reading, auto Callback>
void send(const Answer& answer, const DelegateSnapshot& delegates) {
    using Result = decltype(Reading(answer));
    constexpr EventCallback id = detail::CallbackIdOf<Callback>::value;
    if constexpr (std::is_reference_v<Result>) {
        const std::remove_reference_t<Result>* value = nullptr;
        delegates.forEach(id, [&](TrevanoDelegateObject& d) {
            if (value == nullptr) value = &Reading(answer);
            (d.*Callback)(*value);
        });
    } else {
        std::optional<Result> value;
        delegates.forEach(id, [&](TrevanoDelegateObject& d) {
            if (!value) value.emplace(Reading(answer));
            (d.*Callback)(*value);
        });
    }
}

struct AnswerRow {
    RequestType kind;
    std::size_t minimum;  // value bytes the reading needs; a shorter answer is dropped
    Send send;
};

using P = TrevanoEventsProtocol;

// Rows of one kind stand together and are sent in table order.
constexpr AnswerRow kAnswerRows[] = {
    {RequestTypeDecoderDecode, 0, send<wholeText, &P::decoderDataReceived>},
    {RequestTypeDecoderDecode, 0, send<wholeBytes, &P::decoderRawDataReceived>},
    {RequestTypeDecoderRevision, 0, send<wholeText, &P::decoderRevisionReceived>},
    {RequestTypeDecoderDriverRevision, 0, send<wholeText, &P::decoderDriverRevision>},
    {RequestTypeDecoderSoftwareRevision, 0, send<wholeText, &P::decoderSoftwareRevision>},
    {RequestTypeEngineSerialNumber, 0, send<wholeText, &P::EngineSerialNumber>},
    {RequestTypeDecoderSerialNumber, 0, send<valueText, &P::decoderSerialNumber>},
// The settings of the list (trevano/DecoderSettings.h).
#define TREVANO_SETTING_ANSWER_ROW(P, id, mnemonic, kind, kindValue, set, form, type, param,       \
                                   status, callback, answerType, answerParam, answerName, encoder, \
                                   reader, minimum, emulator)                                      \
    {kind, minimum, send<reader, &P::callback>},
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_ANSWER_ROW, P)
#undef TREVANO_SETTING_ANSWER_ROW
};
constexpr std::size_t kAnswerRowCount = std::size(kAnswerRows);

// Per kind, its first row (kAnswerRowCount when it has none).
constexpr std::size_t kKinds = kRequestTypeCount;
constexpr std::array<std::uint8_t, kKinds> kFirstRowOfKind = [] {
    std::array<std::uint8_t, kKinds> first{};
    first.fill(static_cast<std::uint8_t>(kAnswerRowCount));
    for (std::size_t i = kAnswerRowCount; i-- > 0;) {
        first[static_cast<std::size_t>(kAnswerRows[i].kind)] = static_cast<std::uint8_t>(i);
    }
    return first;
}();
static_assert(kAnswerRowCount < 256);
static_assert(
    [] {
        for (std::size_t i = 1; i < kAnswerRowCount; ++i) {
            if (kAnswerRows[i].kind != kAnswerRows[i - 1].kind &&
                kFirstRowOfKind[static_cast<std::size_t>(kAnswerRows[i].kind)] != i) {
                return false;
            }
        }
        return true;
    }(),
    "rows of one kind must stand together");

// --- Refused sub-commands ------------------------------------------------------------------------
//
// The engine echoes a sub-command it refuses with NAK (a value the setting does not take) or ENQ
// (a mnemonic it does not know) in place of the ACK. Such an echo is reported and cut out before
// the answers are searched, so that it is not read as the start of the next answer.

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kEnq = 0x05;

bool isMnemonicCharacter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// The name of a refused sub-command: the known mnemonic it starts with, else its first six
// characters; empty when it does not start like a mnemonic (five such characters at least). Only
// the name is taken, never the value.
std::string refusedName(ByteSpan command, const std::vector<CommandName_Type>& table) {
    std::size_t run = 0;
    while (run < command.size() && run < 6 && isMnemonicCharacter(command[run])) ++run;
    if (run < 5) return {};
    for (const CommandName_Type& entry : table) {
        if (entry.ns.size() <= command.size() && startsWith(command, entry.ns)) return entry.ns;
    }
    return std::string(reinterpret_cast<const char*>(command.data()), run);
}

// The shortest refused sub-command: a name of five characters and its NAK or ENQ.
constexpr std::size_t kRefusalMinimum = 6;

// Cuts the refused sub-commands out of a message: a stretch from the message start, a ';' or an
// ACK up to a NAK or ENQ that ends the message or stands before a ';' (which goes too). Gives the
// names, in order; `kept` holds the rest when there is any name. A message with a barcode frame
// is left alone: barcode data may hold any byte.
std::vector<std::string> cutRefusals(ByteSpan message, const std::vector<CommandName_Type>& table,
                                     Bytes& kept) {
    std::vector<std::string> names;
    const auto holds = [&](std::uint8_t byte) {
        if (message.size() > 32)
            return std::memchr(message.data(), byte, message.size()) != nullptr;
        return std::find(message.begin(), message.end(), byte) != message.end();
    };
    if (!holds(kNak) && !holds(kEnq)) return names;
    if (findBytes(message, asBytes("MSGGET")) != npos) return names;
    kept.clear();
    std::size_t start = 0;   // where the current sub-command starts
    std::size_t copied = 0;  // message bytes before this are in kept (or cut)
    for (std::size_t i = 0; i < message.size(); ++i) {
        const std::uint8_t b = message[i];
        if (b == kSeparator || b == kAck) {
            start = i + 1;
            continue;
        }
        if (b != kNak && b != kEnq) continue;
        const bool ends = i + 1 == message.size() || message[i + 1] == kSeparator;
        std::string name = ends ? refusedName(message.subspan(start, i - start), table) : "";
        if (name.empty()) {
            start = i + 1;
            continue;
        }
        kept.insert(kept.end(), message.begin() + static_cast<std::ptrdiff_t>(copied),
                    message.begin() + static_cast<std::ptrdiff_t>(start));
        copied = std::min(i + 2, message.size());
        names.push_back(std::move(name));
        start = copied;
        i = copied - 1;
    }
    if (!names.empty()) {
        kept.insert(kept.end(), message.begin() + static_cast<std::ptrdiff_t>(copied),
                    message.end());
    }
    return names;
}

// --- Barcode records ---------------------------------------------------------------------------

constexpr EventCallback kBarcodeRecord = EventCallback::decoderBarcodeReceived;

// `barcode`: the record, kept from read to read.
void deliverBarcode(ByteSpan data, std::uint8_t code, double arrival,
                    const DelegateSnapshot& delegates, Barcode& barcode) {
    textInto(data, barcode.text);
    barcode.data.assign(data.begin(), data.end());
    barcode.symbology = DecoderTools::symbologyOfBarcodeCode(code);
    barcode.symbologyCode = code;
    barcode.arrivalTime = arrival;
    deliver<&TrevanoEventsProtocol::decoderBarcodeReceived>(delegates, barcode);
}

}  // namespace

// --- The processor -----------------------------------------------------------------------------

DecoderDataProcessor* DecoderDataProcessor::sharedDecoderDataProcessor() {
    static DecoderDataProcessor* const instance = new DecoderDataProcessor();
    return instance;
}

DecoderDataProcessor::DecoderDataProcessor() {
    initComName_TypeQueue();
}

DecoderDataProcessor::~DecoderDataProcessor() = default;

void DecoderDataProcessor::initComName_TypeQueue() {
    commandNames_.clear();
    // Search order matters: an earlier entry's answer is found first.
    initComName_TypeQueue("REV_DR ", RequestTypeDecoderRevision);
    initComName_TypeQueue("REV_SD", RequestTypeDecoderDriverRevision);
    initComName_TypeQueue("REV_WA", RequestTypeDecoderSoftwareRevision);
#define TREVANO_SETTING_MNEMONIC(P, id, mnemonic, kind, ...) initComName_TypeQueue(mnemonic, kind);
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_MNEMONIC, _)
#undef TREVANO_SETTING_MNEMONIC
    initComName_TypeQueue("SERNUM", RequestTypeDecoderSerialNumber);
    initComName_TypeQueue("USBSRN", RequestTypeEngineSerialNumber);
}

void DecoderDataProcessor::initComName_TypeQueue(const std::string& nsCommandStr,
                                                 RequestType type) {
    // The search numbers its mnemonics with 16 bits; a table this long is no table.
    if (commandNames_.size() >= kMaxCommandNames) return;
    commandNames_.push_back({type, nsCommandStr});
    search_.configure(commandNames_);
}

DecoderDataProcessor::Range DecoderDataProcessor::HasData(const Bytes* data,
                                                          std::span<const std::uint8_t> SUBDATA) {
    if (data == nullptr) return {};
    const std::size_t at = findBytes(ByteSpan(*data), SUBDATA);
    if (at == npos) return {};
    return {at, SUBDATA.size()};
}

void DecoderDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    if (delegates.empty()) return;
    // Written only for a sink that keeps lines, from a buffer kept for it: no allocation.
    if (host::Log::keepsLines()) {
        arrayListLine(delegates, logLine_);
        host::Log::write(logLine_);
    }
    const DelegateSnapshot snapshot(delegates);
    ReadScope scope(*this);
    ReadBuffers& buffers = scope.buffers();
    cutRead(data, buffers);
    double arrival = std::numeric_limits<double>::quiet_NaN();  // taken for a barcode record
    // One line for the read, however many refusals it held (also when a callback throws).
    struct Logged {
        Refusals refusals;
        ~Logged() {
            try {
                refusals.log();
            } catch (...) {  // a sink that throws loses the line, not the read
            }
        }
    } logged;
    const auto handle = [&](ByteSpan message) {
        handleMessage(message, snapshot, buffers, arrival, logged.refusals);
    };
    for (std::size_t i = 0; i < buffers.chunks.size();) {
        i += loadChunk(buffers, i, handle);
        while (isCompleteMessageAvaiable()) {
            const std::unique_ptr<IncomingMessage> message = getAndRemoveNextMessage();
            handle(message->messageData());
        }
    }
}

void DecoderDataProcessor::Refusals::log() const {
    if (count == 0) return;
    host::Log::writeLazily([&] {
        if (count == 1) return "the decoder refused the setting " + first[0];
        std::string line =
            "the decoder refused " + std::to_string(count) + " settings: " + first[0];
        for (std::size_t i = 1; i < std::min(count, first.size()); ++i) line += ", " + first[i];
        if (count > first.size()) line += ", ...";
        return line;
    });
}

void DecoderDataProcessor::handleMessage(std::span<const std::uint8_t> message,
                                         const DelegateSnapshot& delegates, ReadBuffers& buffers,
                                         double& arrival, Refusals& refusals) {
    // The items of a message handled from inside a callback of this one go elsewhere.
    NestedReads<decoder::FoundItems>::Scope scope(found_);
    decoder::FoundItems& found = scope.buffers();
    found.clear();
    struct Handled {
        DecoderDataProcessor& self;
        decoder::FoundItems& found;
        ~Handled() {
            self.last_ = &found;
            self.ingoingStale_ = true;
        }
    } handled{*this, found};
    // Shorter than a refused sub-command (a five-letter name and its NAK) and than every
    // mnemonic and frame: nothing to find.
    if (message.size() < kRefusalMinimum && message.size() < search_.shortestItem()) return;
    // A pass-through answer is one message; what follows it is read as usual.
    if (passThrough(message, delegates, buffers.scratch)) return;
    Bytes kept;
    const std::vector<std::string> refused = cutRefusals(message, commandNames_, kept);
    for (const std::string& name : refused) {
        refusals.add(name);
        deliver<&TrevanoEventsProtocol::settingRefused>(delegates, decoderProtocolString(), name);
    }
    const ByteSpan answers = refused.empty() ? message : ByteSpan(kept);
    if (!search_.scanInPlace(answers, found)) found.clear();
    for (const decoder::FoundItems::Item& item : found.items) {
        const ByteSpan bytes = found.bytesOf(item);
        const bool record =
            item.rt == RequestTypeDecoderDecode && delegates.anyImplements(kBarcodeRecord);
        // The clock is read once per read, before the first barcode's callbacks.
        if (record && std::isnan(arrival)) arrival = host::MainQueue::main().now();
        deliverItem(item.rt, bytes, item.mnemonicLength, delegates, buffers);
        if (record) deliverBarcode(bytes, item.symbologyCode, arrival, delegates, buffers.barcode);
    }
    found.keep();  // the message goes; its items stay readable (ingoingCommandQueue)
}

std::vector<ComResTypeData>& DecoderDataProcessor::ingoingCommandQueue() {
    if (ingoingStale_) {
        ingoingStale_ = false;
        ingoing_.clear();
        for (const decoder::FoundItems::Item& item : last_->items) {
            const ByteSpan bytes = last_->bytesOf(item);
            ingoing_.push_back({item.rt, Bytes(bytes.begin(), bytes.end()), item.mnemonicLength});
        }
    }
    return ingoing_;
}

bool DecoderDataProcessor::parsePassThrough(const IncomingMessage& message,
                                            const DelegateList& toDelegateList) {
    const DelegateSnapshot snapshot(toDelegateList);
    Bytes scratch;
    return passThrough(message.messageData(), snapshot, scratch);
}

bool DecoderDataProcessor::passThrough(std::span<const std::uint8_t> bytes,
                                       const DelegateSnapshot& delegates, Bytes& delivered) {
    if (bytes.size() < 9) return false;
    const std::size_t marker = findBytes(bytes, asBytes(kMarkerAnswer));
    if (marker == npos) return false;
    if (std::find(bytes.begin(), bytes.end(), kSeparator) == bytes.end()) return false;
    if (!passThroughReturn_.load()) return true;  // swallowed

    // Take out the marker answer and one ';' next to it.
    std::size_t from = marker;
    std::size_t to = marker + kMarkerAnswer.size();
    if (marker > 0 && bytes[marker - 1] == kSeparator) {
        --from;
    } else if (to < bytes.size() && bytes[to] == kSeparator && to + 1 < bytes.size()) {
        ++to;
    }
    delivered.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
    delivered.insert(delivered.end(), bytes.begin() + static_cast<std::ptrdiff_t>(to), bytes.end());

    // After a factory default, the header answer that the library added is not the caller's.
    const std::size_t defaults = findBytes(delivered, asBytes(kDefaultAnswer));
    if (defaults != npos) {
        const std::size_t after = defaults + kDefaultAnswer.size();
        const ByteSpan remainder = ByteSpan(delivered).subspan(after);
        if (remainder.size() > kHeaderAnswer.size() && startsWith(remainder, kHeaderAnswer)) {
            delivered.erase(
                delivered.begin() + static_cast<std::ptrdiff_t>(after),
                delivered.begin() + static_cast<std::ptrdiff_t>(after + kHeaderAnswer.size()));
        } else {
            delivered.resize(after);
        }
    }
    delegates.forEach(EventCallback::decoderPassThroughReturnData, [&](TrevanoDelegateObject& d) {
        passThroughReturn_.store(false);
        d.decoderPassThroughReturnData(delivered);
    });
    return true;
}

void DecoderDataProcessor::BuildCommandResponse(std::span<const std::uint8_t> CommandData) {
    std::vector<ComResTypeData>& queue = ingoingCommandQueue();
    if (CommandData.empty()) return;
    decoder::FoundItems found;
    if (!search_.scan(CommandData, found)) return;  // the whole message is dropped
    for (const decoder::FoundItems::Item& item : found.items) {
        const ByteSpan bytes = found.bytesOf(item);
        queue.push_back({item.rt, Bytes(bytes.begin(), bytes.end()), item.mnemonicLength});
    }
}

void DecoderDataProcessor::parseCommandResponse(const IncomingMessage& message) {
    BuildCommandResponse(message.messageData());
}

void DecoderDataProcessor::deliverItem(const ComResTypeData& item, const DelegateList& delegates) {
    if (delegates.empty()) return;
    const DelegateSnapshot snapshot(delegates);
    ReadBuffers buffers;
    deliverItem(item.rt, item.nd, item.mnemonicLength, snapshot, buffers);
}

void DecoderDataProcessor::deliverItem(RequestType rt, std::span<const std::uint8_t> nd,
                                       std::size_t mnemonicLength,
                                       const DelegateSnapshot& delegates, ReadBuffers& buffers) {
    if (rt < 0 || static_cast<std::size_t>(rt) >= kKinds) return;  // no callback
    const Answer answer{nd, nd.subspan(std::min(mnemonicLength, nd.size())), buffers.scratch,
                        buffers.text};
    for (std::size_t i = kFirstRowOfKind[static_cast<std::size_t>(rt)];
         i < kAnswerRowCount && kAnswerRows[i].kind == rt; ++i) {
        if (answer.value.size() >= kAnswerRows[i].minimum) kAnswerRows[i].send(answer, delegates);
    }
}

}  // namespace trevano
