#pragma once

// Builds the magnetic stripe reader's command messages (docs/msr-wire-format.md). Every
// operation gives one complete message, which the backend writes unchanged on the MSR channel.

#include "trevano/Bytes.h"
#include "trevano/Types.h"

namespace trevano {

class MSRCommands {
public:
    MSRCommands() = delete;

    static Bytes enableMSRMessage();
    static Bytes disableMSRMessage();
    // A selection without a code (TrackSelectionUndefined) is sent as one the reader refuses.
    static Bytes trackSelectionMessage(TrackSelection selection);
    static Bytes serialNumberMessage();
    static Bytes firmwareVersionMessage();
    static Bytes reviewTrackSelectionSettingsMessage();
    static Bytes reviewSecurityLevelMessage();
    static Bytes enableMSRCryptoMessage(KeyManagementType keyType, EncryptionSetting cryptoSetting);
};

}  // namespace trevano
