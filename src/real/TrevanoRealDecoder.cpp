// Decoder operations of the real sled: each builds a menu command and queues it on the decoder
// channel. Nothing is awaited; the decoder processor turns the answers into callbacks.

#include <algorithm>
#include <string_view>

#include "commands/DecoderCommands.h"
#include "processors/DecoderDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/TrevanoException.h"
#include "trevano/host/MainQueue.h"
#include "util/DispatchDelay.h"

namespace trevano {

namespace {

// Sent by FactoryResetting_ before rewriting.
constexpr std::string_view kFactoryResetMessage{
    "\x16\x4D\x0D"
    "DEFALT!",
    10};
// Recognises a factory-default command inside a pass-through.
constexpr std::string_view kDefaultMnemonic = "DEFALT";
// Starts every rewritten pass-through; the answer to the marker query "KBDSTY^" tells the
// processor that what follows answers a pass-through.
constexpr std::string_view kPassThroughHeader{
    "\x16\x4D\x0D"
    "KBDSTY^",
    10};
// Largest single write of a pass-through.
constexpr std::size_t kPassThroughPiece = 100;

// Hands out the shared processor that receivedAccessoryData_ feeds and closeChannel resets, so a
// pass-through flag set here is the one in force when the answer's bytes arrive. The pointer is
// borrowed: nothing in this file deletes it.
DecoderDataProcessor* processor() {
    return DecoderDataProcessor::sharedDecoderDataProcessor();
}

// Plain substring search, case-sensitive and at any position: "DEFALT!" contains "DEFALT", while
// "defalt!" does not.
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// --- Lifecycle
// -------------------------------------------------------------------------------------

ProtocolConnectionStatus TrevanoReal::startDecoderHardware_() {
    // The status tells only whether a session was opened. Readiness comes later, when the channel
    // broadcasts it and sledProtocolDidReady_ delivers decoderReady. A live channel is kept and
    // gives AlreadyConnected, even with a low battery, because connectProtocol_ looks for an
    // existing channel before it looks at the battery.
    return connectProtocol_(decoderProtocolString());
}

void TrevanoReal::startDecoderHardware_(double timeout) {
    if (isSledProtocolReady_(decoderProtocolString())) {
        startDecoderHardware_();
        return;
    }
    later(dispatchDelay(timeout), [this] { startDecoderHardware_(); });
}

// The decoder has no guard time like the MSR, so its channel closes within this call and commands
// issued afterwards are dropped. disconnectProtocol_ first marks the protocol as not to be
// reopened. If there is no channel, closeChannel returns early and the delegates hear nothing.
void TrevanoReal::stopDecoderHardware_() {
    disconnectProtocol_(decoderProtocolString());
}

// True from the moment connectProtocol_ has stored an opened channel, which may be before
// decoderReady, until closeChannel clears the flag and takes the channel out of the map. It reads
// the connected flag, not isLive(), so a session that ended unnoticed still counts as running
// until its channel is closed.
bool TrevanoReal::isDecoderRunning_() {
    const std::shared_ptr<ProtocolController> channel = getDecoderController_();
    return channel && channel->isConnected();
}

// The common way out for nearly all decoder commands. It returns nothing, so a caller cannot tell
// a queued command from a dropped one; one that needs to know must ask isDecoderRunning_ first.
void TrevanoReal::writeDecoderCommand(const Bytes& command, RequestType type) {
    // This test is also the null check for the next line: a running decoder implies a channel in
    // the map, and on the main thread nothing can remove it between the two calls.
    if (!isDecoderRunning_()) return;
    // The request type travels with the bytes as their tag, so each operation below must pass the
    // type that fits its command.
    getDecoderController_()->addToWriteQueue(command, type);
}

// --- Scanning
// ----------------------------------------------------------------------------------------

// Enabling and disabling scanning go to whatever decoder channel there is, running or not.
void TrevanoReal::enableDecoderScanning_() {
    // Tests only that a channel exists, not its connected flag, which is why this does not go
    // through writeDecoderCommand. With no channel the command is dropped.
    if (auto channel = getDecoderController_()) {
        channel->addToWriteQueue(DecoderCommands::enableScanningMessage(),
                                 RequestTypeDecoderGeneralSetting);
    }
}

void TrevanoReal::disableDecoderScanning_() {
    if (auto channel = getDecoderController_()) {
        channel->addToWriteQueue(DecoderCommands::disableScanningMessage(),
                                 RequestTypeDecoderGeneralSetting);
    }
}

void TrevanoReal::startDecoderScanning_() {
    writeDecoderCommand(DecoderCommands::startScanningMessage(), RequestTypeDecoderStart);
}

// Unlike the start command, this one is tagged as having no response, the only command in this
// file that is.
void TrevanoReal::stopDecoderScanning_() {
    writeDecoderCommand(DecoderCommands::stopScanningMessage(), RequestTypeNoResponse);
}

// --- Aimer and illumination
// ---------------------------------------------------------------------------

void TrevanoReal::enableDecoderAimer_(bool persist) {
    writeDecoderCommand(DecoderCommands::enableAimer(persist),
                        RequestTypeDecoderInterlacedAimerMode);
}
void TrevanoReal::disableDecoderAimer_(bool persist) {
    writeDecoderCommand(DecoderCommands::disableAimer(persist),
                        RequestTypeDecoderInterlacedAimerMode);
}
void TrevanoReal::enableDecoderIllumination_(bool persist) {
    writeDecoderCommand(DecoderCommands::enableIllumincation(persist),
                        RequestTypeDecoderGeneralSetting);
}
void TrevanoReal::disableDecoderIllumination_(bool persist) {
    writeDecoderCommand(DecoderCommands::disableIllumincation(persist),
                        RequestTypeDecoderGeneralSetting);
}

// --- Settings and their status queries
// -----------------------------------------------------------------

// Every setting of the list: the set operation writes the value as the row encodes it, the
// request its status query, both tagged with the row's kind.
#define TREVANO_REAL_SETTING(P, id, mnemonic, kind, kindValue, set, form, type, param, status,    \
                             ...)                                                                 \
    void TrevanoReal::set##_ TREVANO_SETTING_PARAMS(form, type, param) {                          \
        writeDecoderCommand(                                                                      \
            DecoderCommands::settingMessage(DecoderSetting::id, static_cast<std::int32_t>(param), \
                                            TREVANO_SETTING_PERSIST(form)),                       \
            kind);                                                                                \
    }                                                                                             \
    void TrevanoReal::request##status##_() {                                                      \
        writeDecoderCommand(DecoderCommands::settingStatusMessage(DecoderSetting::id), kind);     \
    }
TREVANO_DECODER_SETTINGS(TREVANO_REAL_SETTING, _)
#undef TREVANO_REAL_SETTING

void TrevanoReal::requestDecoderSerialNumber_() {
    writeDecoderCommand(DecoderCommands::requestDecoderSerialNumber(),
                        RequestTypeDecoderSerialNumber);
}

void TrevanoReal::enableDecoderOptimizationsForMobilePhoneReading_(bool enable, bool persist) {
    writeDecoderCommand(DecoderCommands::optimizeForMobileReadingMessage(enable, persist),
                        RequestTypeDecoderGeneralSetting);
}

bool TrevanoReal::isOptimizedForMobilePhoneReading_() {
    throw TrevanoException("UnimplementedMethodException", "This method is not yet implemented");
}

// Tagged as a general setting, not with the types of the preferred-symbology settings, and no
// query follows it. An application that wants the resulting values has to request them itself.
void TrevanoReal::setDecoderPreferredSymbologyToDefaultPersistSetting_(bool persist) {
    writeDecoderCommand(DecoderCommands::preferredSymbologyToDefaultMessageNonVolatile(persist),
                        RequestTypeDecoderGeneralSetting);
}

// --- Identity
// ------------------------------------------------------------------------------------------

void TrevanoReal::requestDecoderRevision_() {
    // The three revision queries have separate request types because they ask about different
    // things: the decoder, its scan driver and its software.
    writeDecoderCommand(DecoderCommands::requestDecoderRevisionMessage(),
                        RequestTypeDecoderRevision);
}
void TrevanoReal::requestDecoderDriverRevision_() {
    writeDecoderCommand(DecoderCommands::requestDecoderScanDriverRevisionMessage(),
                        RequestTypeDecoderDriverRevision);
}
void TrevanoReal::requestDecoderSoftwareRevision_() {
    writeDecoderCommand(DecoderCommands::requestDecoderSoftwareRevisionMessage(),
                        RequestTypeDecoderSoftwareRevision);
}
void TrevanoReal::requestEngineSerialNumber_() {
    writeDecoderCommand(DecoderCommands::requestEngineSerialNumber(),
                        RequestTypeEngineSerialNumber);
}

// --- Symbologies
// ---------------------------------------------------------------------------------------

void TrevanoReal::enableAllSymbologiesPersistSetting_(bool persist) {
    // A single command covers all symbologies; the configuration records of the application are
    // neither read nor updated by it.
    writeDecoderCommand(DecoderCommands::enableAllSymbologiesMessageSaveNonVolatile(persist),
                        RequestTypeDecoderGeneralSetting);
}
void TrevanoReal::disableAllSymbologiesPersistSetting_(bool persist) {
    writeDecoderCommand(DecoderCommands::disableAllSymbologiesMessageSaveNonVolatile(persist),
                        RequestTypeDecoderGeneralSetting);
}

// One operation per configuration record; the builder may correct the record's lengths, and only
// runs while the decoder is running, so a dropped call leaves the record untouched.
#define TREVANO_DECODER_SYMBOLOGY_OPERATION(Record, param)                              \
    void TrevanoReal::setDecoder##Record##Configuration_(Record& param, bool persist) { \
        if (!isDecoderRunning_()) return;                                               \
        writeDecoderCommand(DecoderCommands::set##Record##Message(param, persist),      \
                            RequestTypeDecoderGeneralSetting);                          \
    }

// The first argument is pasted into three names, so it must match the record type, the operation
// and the builder exactly: UPCA gives setDecoderUPCAConfiguration_(UPCA&, bool), which calls
// DecoderCommands::setUPCAMessage. The macro tests for a running decoder itself because the
// builder's call is an argument of writeDecoderCommand and would run, and perhaps alter the
// record, before the test in there.
TREVANO_DECODER_SYMBOLOGY_OPERATION(UPCA, upca)
TREVANO_DECODER_SYMBOLOGY_OPERATION(UPCE0, upce0)
TREVANO_DECODER_SYMBOLOGY_OPERATION(EAN13, ean13)
TREVANO_DECODER_SYMBOLOGY_OPERATION(EAN8, ean8)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Codabar, codabar)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Code39, code39)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Interleaved2of5, interleaved2of5)
TREVANO_DECODER_SYMBOLOGY_OPERATION(NEC2of5, nec2of5)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Code93, code93)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Straight2of5Industrial, straight2of5Industrial)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Straight2of5IATA, straight2of5IATA)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Matrix2of5, matrix2of5)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Code11, code11)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Code128, code128)
TREVANO_DECODER_SYMBOLOGY_OPERATION(GS1_128, gs1_128)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Telepen, telepen)
TREVANO_DECODER_SYMBOLOGY_OPERATION(MSI, msi)
TREVANO_DECODER_SYMBOLOGY_OPERATION(GS1DataBarOmnidirectional, gs1DataBarOmnidirectional)
TREVANO_DECODER_SYMBOLOGY_OPERATION(GS1DataBarLimited, gs1DataBarLimited)
TREVANO_DECODER_SYMBOLOGY_OPERATION(GS1DataBarExpanded, gs1DataBarExpanded)
TREVANO_DECODER_SYMBOLOGY_OPERATION(CodablockA, codablockA)
TREVANO_DECODER_SYMBOLOGY_OPERATION(CodablockF, codablockF)
TREVANO_DECODER_SYMBOLOGY_OPERATION(PDF417, pdf417)
TREVANO_DECODER_SYMBOLOGY_OPERATION(DataMatrix, dataMatrix)
TREVANO_DECODER_SYMBOLOGY_OPERATION(MaxiCode, maxiCode)
TREVANO_DECODER_SYMBOLOGY_OPERATION(Aztec, aztec)
TREVANO_DECODER_SYMBOLOGY_OPERATION(ChineseSensible, chineseSensible)
TREVANO_DECODER_SYMBOLOGY_OPERATION(MicroPDF417, microPDF417)
TREVANO_DECODER_SYMBOLOGY_OPERATION(TCIFLinkedCode39, tcifLinkedCode39)
TREVANO_DECODER_SYMBOLOGY_OPERATION(QRCode, qrCode)

#undef TREVANO_DECODER_SYMBOLOGY_OPERATION

// --- Pass-through and factory reset
// -----------------------------------------------------------------
//
// Pass-through data is handled byte for byte: the rewriting only looks at the ASCII characters
// ';', '.', '!' and "DEFALT", so any other byte (ASCII or not) passes unchanged.

std::optional<Bytes> TrevanoReal::dealWithPassthroughData(const Bytes& data) {
    // The size is taken before any header is removed, so header bytes count towards the four.
    // Callers must handle the empty result by sending nothing.
    if (data.size() < 4) return std::nullopt;
    // A view over the caller's bytes with an explicit length: nothing is copied, and a zero byte
    // does not end the payload early.
    std::string_view payload(reinterpret_cast<const char*>(data.data()), data.size());
    // The output starts with a header of its own, so one the caller supplied is removed; otherwise
    // it would end up in the middle of the command sequence. Data without a header is accepted as
    // it is.
    if (payload.starts_with(DecoderCommands::kMenuHeader)) {
        payload.remove_prefix(DecoderCommands::kMenuHeader.size());
    }
    std::string output(kPassThroughHeader);
    // Without a factory default the payload follows the marker query whole: "ABCDEF1!" becomes the
    // header, then "KBDSTY^;ABCDEF1!". The loop below would build the same bytes, so this is only
    // a shortcut.
    if (!contains(payload, kDefaultMnemonic)) {
        output += ';';
        output += payload;
        return Bytes(output.begin(), output.end());
    }
    // Behind a factory default the message header goes back on, and the default's terminator
    // moves behind that header command.
    std::size_t begin = 0;
    // Walks the components between semicolons and puts a ';' in front of each, which also
    // separates the first from the marker query. For example "DEFALT;ABCDEF1!" comes out as
    // "KBDSTY^;DEFALT;DECHDR1;ABCDEF1!" behind the header.
    for (;;) {
        // When no further ';' is found, find returns npos, the largest size value, and min turns
        // it into the payload's length, so the last component runs to the end.
        const std::size_t end = std::min(payload.find(';', begin), payload.size());
        const std::string_view component = payload.substr(begin, end - begin);
        output += ';';
        output += component;
        // The mnemonic may sit anywhere in the component, and each component that has it gets its
        // own DECHDR1, so several defaults in one payload are all covered.
        if (contains(component, kDefaultMnemonic)) {
            // The terminator keeps its kind: "DEFALT." becomes "DEFALT;DECHDR1." and "DEFALT!"
            // becomes "DEFALT;DECHDR1!". pop_back removes the last character of the output, so
            // this relies on the terminator being the last character of the component. If it
            // stayed in place, it would stand before DECHDR1 and not at the end of the sequence.
            if (contains(component, ".")) {
                output.pop_back();
                output += ";DECHDR1.";
            } else if (contains(component, "!")) {
                output.pop_back();
                output += ";DECHDR1!";
            } else {
                // With no terminator on the default, none is added, so the sequence stays open for
                // the components that follow.
                output += ";DECHDR1";
            }
        }
        // This test comes before `begin` moves on, so begin never exceeds the payload's size and
        // substr stays within range. After a trailing ';' one more round runs with an empty
        // component and writes just the ';', so that character is kept.
        if (end == payload.size()) break;
        begin = end + 1;
    }
    return Bytes(output.begin(), output.end());
}

void TrevanoReal::decoderPassThrough_(const Bytes& data, bool returnData) {
    if (!isDecoderRunning_()) return;
    // Raised before anything is queued, so the flag is already up when the answer arrives. Passing
    // false does not lower it: a flag left by an earlier call stays as it is here, while
    // FactoryResetting_ and closeChannel clear it.
    if (returnData) processor()->setPassThroughBreturn(true);
    const std::optional<Bytes> rewritten = dealWithPassthroughData(data);
    // Data too short to rewrite is dropped without a report to the caller.
    if (!rewritten) return;
    const std::shared_ptr<ProtocolController> channel = getDecoderController_();
    // Cuts the rewritten bytes, marker query included, into queue entries of at most 100 bytes:
    // 250 bytes give 0-99, 100-199 and 200-249. A cut may fall inside a command, so the pieces
    // mean something only when they arrive in order. All carry the pass-through type.
    for (std::size_t at = 0; at < rewritten->size(); at += kPassThroughPiece) {
        // The upper bound keeps the end iterator of the last, shorter piece inside the buffer.
        const std::size_t end = std::min(at + kPassThroughPiece, rewritten->size());
        channel->addToWriteQueue(Bytes(rewritten->begin() + static_cast<std::ptrdiff_t>(at),
                                       rewritten->begin() + static_cast<std::ptrdiff_t>(end)),
                                 RequestTypeDecoderPassThrough);
    }
}

void TrevanoReal::FactoryResetting_() {
    if (!isDecoderRunning_()) return;
    // An earlier pass-through may have left the flag up; it is lowered before the reset is queued,
    // because no data was asked for here.
    processor()->setPassThroughBreturn(false);
    // The reset takes the same path as a caller's pass-through so that the message header is
    // switched on again behind it: once its own header is stripped, "DEFALT!" becomes
    // "KBDSTY^;DEFALT;DECHDR1!".
    const std::optional<Bytes> rewritten =
        dealWithPassthroughData(Bytes(kFactoryResetMessage.begin(), kFactoryResetMessage.end()));
    // The result can be dereferenced without a test because the constant has 10 bytes, more than
    // the four required. The rewritten command is also well under 100 bytes, so it goes out as one
    // entry and needs no cutting.
    writeDecoderCommand(*rewritten, RequestTypeDecoderPassThrough);
}

}  // namespace trevano
