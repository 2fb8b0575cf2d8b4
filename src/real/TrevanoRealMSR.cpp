// Magnetic stripe reader operations of the real sled.

#include "commands/MSRCommands.h"
#include "processors/MSRDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/RequestType.h"
#include "trevano/host/MainQueue.h"
#include "util/DispatchDelay.h"

namespace trevano {

ProtocolConnectionStatus TrevanoReal::startMSRHardware_() {
    return connectProtocol_(msrProtocolString());
}

void TrevanoReal::startMSRHardware_(double timeout) {
    if (isSledProtocolReady_(msrProtocolString())) {
        startMSRHardware_();
        return;
    }
    // One try, whatever the readiness is then.
    later(dispatchDelay(timeout), [this] { startMSRHardware_(); });
}

void TrevanoReal::stopMSRHardware_() {
    disconnectProtocol_(msrProtocolString());
}

bool TrevanoReal::isMSRRunning_() {
    const std::shared_ptr<ProtocolController> channel = getMSRController_();
    return channel && channel->isConnected();
}

void TrevanoReal::sendMSRRequest(std::optional<RequestType> record, const char* operation,
                                 const Bytes& message, RequestType writeKind) {
    if (pendingMSRShutdown_() || !isMSRRunning_()) return;
    std::function<void()> sent;
    if (record) {
        // The record goes first, so that an answer arriving at once already finds it; its clock
        // starts once the command has left the phone.
        MSRDataProcessor* processor = MSRDataProcessor::sharedMSRDataProcessor();
        const std::uint64_t identifier = processor->addAwaitedRequest(*record, operation);
        if (identifier == 0) return;  // too many wait already: refused, and reported
        sent = [identifier] {
            MSRDataProcessor::sharedMSRDataProcessor()->startAnswerClock(identifier);
        };
    }
    getMSRController_()->addToWriteQueue(message, writeKind, std::move(sent));
}

// The settings place records too: their acknowledgement pairs with them, and a refusal names them.

void TrevanoReal::enableMSRReader_() {
    sendMSRRequest(RequestTypeMSRGeneralSetting, "enableMSRReader", MSRCommands::enableMSRMessage(),
                   RequestTypeMSRGeneralSetting);
}

void TrevanoReal::disableMSRReader_() {
    sendMSRRequest(RequestTypeMSRGeneralSetting, "disableMSRReader",
                   MSRCommands::disableMSRMessage(), RequestTypeMSRGeneralSetting);
}

void TrevanoReal::setMSRTrackSelection_(TrackSelection selection) {
    sendMSRRequest(RequestTypeMSRGeneralSetting, "setMSRTrackSelection",
                   MSRCommands::trackSelectionMessage(selection), RequestTypeMSRGeneralSetting);
}

void TrevanoReal::requestMSRSerialNumber_() {
    sendMSRRequest(RequestTypeMSRSerialNumber, "requestMSRSerialNumber",
                   MSRCommands::serialNumberMessage(), RequestTypeMSRSerialNumber);
}

void TrevanoReal::requestMSRFirmwareVersion_() {
    sendMSRRequest(RequestTypeMSRFrimwareVersion, "requestMSRFirmwareVersion",
                   MSRCommands::firmwareVersionMessage(), RequestTypeMSRFrimwareVersion);
}

void TrevanoReal::requestMSRTrackSettings_() {
    sendMSRRequest(RequestTypeMSRTrackSelection, "requestMSRTrackSettings",
                   MSRCommands::reviewTrackSelectionSettingsMessage(),
                   RequestTypeMSRTrackSelection);
}

void TrevanoReal::requestMSRSecurityLevel_() {
    sendMSRRequest(RequestTypeMSRSecurityLevel, "requestMSRSecurityLevel",
                   MSRCommands::reviewSecurityLevelMessage(), RequestTypeMSRSecurityLevel);
}

void TrevanoReal::msrPassThrough_(const Bytes& data, bool returnData) {
    // An empty buffer is never written, so no answer could ever pair with a record for it.
    const bool awaitAnswer = returnData && !data.empty();
    sendMSRRequest(
        awaitAnswer ? std::optional<RequestType>(RequestTypeMSRPassThrough) : std::nullopt,
        "msrPassThrough", data, RequestTypeMSRPassThrough);
}

void TrevanoReal::enableMSRCrypto_(KeyManagementType keyType, EncryptionSetting setting) {
    sendMSRRequest(RequestTypeEnableCrypto, "enableMSRCrypto",
                   MSRCommands::enableMSRCryptoMessage(keyType, setting), RequestTypeEnableCrypto);
}

}  // namespace trevano
