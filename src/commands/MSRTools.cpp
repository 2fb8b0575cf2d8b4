#include "commands/MSRTools.h"

#include <cstring>

#include "formats/MSRFormat.h"

namespace trevano {

std::uint8_t MSRTools::checksumForData(const Bytes& data) {
    return checksumForData(std::span<const std::uint8_t>(data));
}

std::uint8_t MSRTools::checksumForData(std::span<const std::uint8_t> data) {
    // Eight bytes at a time, folded at the end: long reads are checked at memory speed.
    std::uint64_t wide = 0;
    std::size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        std::uint64_t word;
        // memcpy because the span may start at an address not aligned for a 64-bit read.
        std::memcpy(&word, data.data() + i, 8);
        wide ^= word;
    }
    // Each shift XORs the upper half onto the lower, so the low byte ends as the XOR of all eight
    // byte lanes. Byte order has no effect, since every lane counts alike.
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    auto check = static_cast<std::uint8_t>(wide);
    // Takes the last 0 to 7 bytes; of a 10-byte message, 8 went through the loop above and 2
    // remain.
    for (; i < data.size(); ++i) check ^= data[i];
    return check;
}

SecurityLevel MSRTools::securityLevelWithByteCode(std::uint8_t code) {
    if (code < msr::kSecurityLevelCodeFirst || code > msr::kSecurityLevelCodeLast) {
        return SecurityLevelUndefined;
    }
    // Relies on enumerators numbered like the levels: '3' is 0x33, less 0x30 gives 3.
    return static_cast<SecurityLevel>(code - msr::kSecurityLevelCodeFirst);
}

TrackSelection MSRTools::trackSelectionWithByteCode(std::uint8_t code) {
    if (code < msr::kTrackSelectionCodeFirst || code > msr::kTrackSelectionCodeLast) {
        return TrackSelectionUndefined;
    }
    return static_cast<TrackSelection>(code - msr::kTrackSelectionCodeFirst);
}

std::uint8_t MSRTools::byteCodeForSecurityLevel(SecurityLevel level) {
    if (level < SecurityLevel0 || level > SecurityLevel4) return msr::kNoCode;
    return static_cast<std::uint8_t>(msr::kSecurityLevelCodeFirst + level);
}

std::uint8_t MSRTools::byteCodeForTrackSelection(TrackSelection selection) {
    if (selection < TrackSelectionAnyTrack || selection > TrackSelectionAnyTrack2or3) {
        return msr::kNoCode;
    }
    return static_cast<std::uint8_t>(msr::kTrackSelectionCodeFirst + selection);
}

std::uint8_t MSRTools::byteCodeForKeyManagementType(KeyManagementType keyType) {
    switch (keyType) {
        case Fixkeymanagement:
            return msr::kKeyFixed;
        case DUKPTkeymanagement:
            return msr::kKeyDUKPT;
    }
    // Reached by an integer cast to the enumeration that matches no case.
    return msr::kNoCode;
}

std::uint8_t MSRTools::byteCodeForEncryptionSetting(EncryptionSetting setting) {
    switch (setting) {
        case EncryptionDisabled:
            return msr::kEncryptionOff;
        case EnableTDESEncryption:
            return msr::kEncryptionTDES;
        case EnableAESEncryption:
            return msr::kEncryptionAES;
    }
    return msr::kNoCode;
}

std::optional<std::uint8_t> MSRTools::answeredCommand(std::span<const std::uint8_t> answer) {
    // The size test must stay first, as it guards the reads of indexes 0 to 2.
    if (answer.size() < msr::kMinimumAnswerSize || answer[0] != msr::kAnswerLead ||
        answer[msr::kAnswerValueIndex - 1] != msr::kAnswerSeparator) {
        return std::nullopt;
    }
    return answer[msr::kAnswerOpIndex];
}

}  // namespace trevano
