#pragma once

// The magnetic stripe reader's check byte and the lookups between its setting codes and the
// public enumerations (docs/msr-wire-format.md).

#include <cstdint>
#include <optional>
#include <span>

#include "trevano/Bytes.h"
#include "trevano/Types.h"

namespace trevano {

class MSRTools {
public:
    MSRTools() = delete;

    // The check byte the reader appends to its answers (and the phone to its commands): the XOR
    // of every byte. 0 for no bytes.
    static std::uint8_t checksumForData(const Bytes& data);
    static std::uint8_t checksumForData(std::span<const std::uint8_t> data);

    // Reader codes to enumerations; a code the format does not define gives the Undefined value.
    static SecurityLevel securityLevelWithByteCode(std::uint8_t code);
    static TrackSelection trackSelectionWithByteCode(std::uint8_t code);

    // Enumerations to reader codes; a value without a code gives msr::kNoCode, which the reader
    // refuses.
    static std::uint8_t byteCodeForSecurityLevel(SecurityLevel level);
    static std::uint8_t byteCodeForTrackSelection(TrackSelection selection);
    static std::uint8_t byteCodeForKeyManagementType(KeyManagementType keyType);
    static std::uint8_t byteCodeForEncryptionSetting(EncryptionSetting setting);

    // The command a reader answer names (its op byte), when the bytes have the answer layout;
    // none otherwise.
    static std::optional<std::uint8_t> answeredCommand(std::span<const std::uint8_t> answer);
};

}  // namespace trevano
