#include "commands/MSRCommands.h"

#include <initializer_list>

#include "commands/MSRTools.h"
#include "formats/MSRFormat.h"

namespace trevano {

namespace {

// The check byte is pushed last because it covers everything already in the message, lead-in and
// count included. Without arguments, op 'E' gives 1B 45 00 and check byte 5E.
Bytes command(std::uint8_t op, std::initializer_list<std::uint8_t> arguments = {}) {
    Bytes message;
    message.reserve(msr::kCommandHeaderSize + arguments.size() + 1);
    message.push_back(msr::kCommandLead);
    message.push_back(op);
    message.push_back(static_cast<std::uint8_t>(arguments.size()));
    message.insert(message.end(), arguments.begin(), arguments.end());
    message.push_back(MSRTools::checksumForData(message));
    return message;
}

}  // namespace

Bytes MSRCommands::enableMSRMessage() {
    return command(msr::kOpEnableReading);
}

Bytes MSRCommands::disableMSRMessage() {
    return command(msr::kOpDisableReading);
}

Bytes MSRCommands::trackSelectionMessage(TrackSelection selection) {
    return command(msr::kOpSetTrackSelection, {MSRTools::byteCodeForTrackSelection(selection)});
}

Bytes MSRCommands::serialNumberMessage() {
    return command(msr::kOpReadSerialNumber);
}

Bytes MSRCommands::firmwareVersionMessage() {
    return command(msr::kOpReadFirmwareVersion);
}

Bytes MSRCommands::reviewTrackSelectionSettingsMessage() {
    return command(msr::kOpReadTrackSelection);
}

Bytes MSRCommands::reviewSecurityLevelMessage() {
    return command(msr::kOpReadSecurityLevel);
}

// The key code goes before the encryption code: DUKPT with AES gives 1B 43 02 31 32 and check byte
// 59.
Bytes MSRCommands::enableMSRCryptoMessage(KeyManagementType keyType,
                                          EncryptionSetting cryptoSetting) {
    return command(msr::kOpSetEncryption, {MSRTools::byteCodeForKeyManagementType(keyType),
                                           MSRTools::byteCodeForEncryptionSetting(cryptoSetting)});
}

}  // namespace trevano
