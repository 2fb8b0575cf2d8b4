/*
 * Turns an enumeration value into the exact text of its enumerator. Overload resolution picks the
 * `name` function by the argument's type, its switch returns the stringized case label, and a
 * value that matches no case leaves the switch and goes to `unknown()`, which prints the number
 * instead. No state is kept, so the functions may be called in any order. The printed text follows
 * the identifiers in the SDK headers: once an enumerator is renamed and its case here follows, the
 * output changes too, along with whatever scripts match on it.
 */
#include "names.h"

// Every switch below lists each enumerator and has no default, so that an enumerator added to a
// public header and left out here fails the build. RequestType's cases come from the header's own
// list (TREVANO_REQUEST_TYPES).

namespace trevano::tool {

namespace {

// Takes the value as a signed 32-bit integer, so the callers rely on implicit conversion from
// their enumerations; a scoped enumeration would need a cast at the call. The sign is kept: 7
// gives "unknown (7)" and -3 gives "unknown (-3)".
std::string unknown(std::int32_t value) {
    return "unknown (" + std::to_string(value) + ")";
}

}  // namespace

// Expands to a case label and its return, with the semicolon included, which is why the uses below
// carry none. The # operator takes the spelling of the argument, so NAME(BeeperPitchLow) returns
// "BeeperPitchLow" and the label and its text cannot drift apart.
#define NAME(enumerator) \
    case enumerator:     \
        return #enumerator;

// Two spellings share this enumeration: the last two names lack the "Status" part, so a reader of
// the output that matches on the prefix "ProtocolConnectionStatus" misses them. Each case returns,
// so the line after the switch is reached only by a value that no case lists.
std::string name(ProtocolConnectionStatus value) {
    switch (value) {
        NAME(ProtocolConnectionStatusConnected)
        NAME(ProtocolConnectionStatusAlreadyConnected)
        NAME(ProtocolConnectionStatusBatteryDepleted)
        NAME(ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware)
        NAME(ProtocolConnectionStatusUnableToConnect)
        NAME(ProtocolConnectionUnableToConnectNOAccessary)
        NAME(ProtocolConnectionUnableToConnectNOProtocal)
    }
    return unknown(value);
}

std::string name(HIDState value) {
    switch (value) {
        NAME(HIDActiveLock)
        NAME(HIDActiveUnlock)
        NAME(HIDUnactiveLock)
        NAME(HIDUnactiveUnlock)
    }
    return unknown(value);
}

std::string name(ScanKeyState value) {
    switch (value) {
        NAME(ScanKeyPressing)
        NAME(ScanKeyReleased)
    }
    return unknown(value);
}

std::string name(BeeperVolume value) {
    switch (value) {
        NAME(BeeperVolumeLow)
        NAME(BeeperVolumeMedium)
        NAME(BeeperVolumeHigh)
        NAME(BeeperVolumeOff)
    }
    return unknown(value);
}

std::string name(BeeperPitch value) {
    switch (value) {
        NAME(BeeperPitchLow)
        NAME(BeeperPitchMedium)
        NAME(BeeperPitchHigh)
    }
    return unknown(value);
}

// A separate type from BeeperPitch with its own overload; the value must keep its enumeration type
// up to the call. A plain integer selects no overload here, because C++ does not convert integers
// to enumerations implicitly.
std::string name(BeeperErrorPitch value) {
    switch (value) {
        NAME(BeeperErrorPitchRazz)
        NAME(BeeperErrorPitchMedium)
        NAME(BeeperErrorPitchHigh)
    }
    return unknown(value);
}

std::string name(BeeperDuration value) {
    switch (value) {
        NAME(BeeperDurationShort)
        NAME(BeeperDurationNormal)
    }
    return unknown(value);
}

// Cases must have distinct values, or the compiler rejects the switch. A combination such as
// TrackSelectionRequire1and2 is therefore an enumerator of its own, matched whole; nothing here
// takes a value apart into tracks.
std::string name(TrackSelection value) {
    switch (value) {
        NAME(TrackSelectionAnyTrack)
        NAME(TrackSelectionRequire1)
        NAME(TrackSelectionRequire2)
        NAME(TrackSelectionRequire1and2)
        NAME(TrackSelectionRequire3)
        NAME(TrackSelectionRequire1and3)
        NAME(TrackSelectionRequire2and3)
        NAME(TrackSelectionRequireAllTracks)
        NAME(TrackSelectionAnyTrack1or2)
        NAME(TrackSelectionAnyTrack2or3)
        NAME(TrackSelectionUndefined)
    }
    return unknown(value);
}

// TrackSelectionUndefined above and SecurityLevelUndefined here are ordinary enumerators and print
// by name. The "unknown (N)" form is left to numbers that the header does not list.
std::string name(SecurityLevel value) {
    switch (value) {
        NAME(SecurityLevel0)
        NAME(SecurityLevel1)
        NAME(SecurityLevel2)
        NAME(SecurityLevel3)
        NAME(SecurityLevel4)
        NAME(SecurityLevelUndefined)
    }
    return unknown(value);
}

// These two names carry no type prefix, so the caller has to say in its own text or JSON key which
// setting is meant.
std::string name(KeyManagementType value) {
    switch (value) {
        NAME(Fixkeymanagement)
        NAME(DUKPTkeymanagement)
    }
    return unknown(value);
}

std::string name(EncryptionSetting value) {
    switch (value) {
        NAME(EncryptionDisabled)
        NAME(EnableTDESEncryption)
        NAME(EnableAESEncryption)
    }
    return unknown(value);
}

// The match is on the exact value, so variants stay apart: SymbologyEAN8WithAddOn never prints as
// SymbologyEAN8. The order of the cases has no effect on the result.
std::string name(Symbology value) {
    switch (value) {
        NAME(SymbologyAll)
        NAME(SymbologyAustralianPost)
        NAME(SymbologyAztecCode)
        NAME(SymbologyBritishPost)
        NAME(SymbologyCanadianPost)
        NAME(SymbologyChinaPost)
        NAME(SymbologyChineseSensibleCode)
        NAME(SymbologyCodabar)
        NAME(SymbologyCodablockA)
        NAME(SymbologyCodablockF)
        NAME(SymbologyCode11)
        NAME(SymbologyCode128)
        NAME(SymbologyGS1_128)
        NAME(SymbologyCode32Pharmaceutical)
        NAME(SymbologyCode39)
        NAME(SymbologyCode49)
        NAME(SymbologyCode93And93i)
        NAME(SymbologyDataMatrix)
        NAME(SymbologyEAN13)
        NAME(SymbologyEAN13WithAddOn)
        NAME(SymbologyEAN13WithExtendedCouponCode)
        NAME(SymbologyEAN8)
        NAME(SymbologyEAN8WithAddOn)
        NAME(SymbologyGS1Composite)
        NAME(SymbologyGS1DataBar)
        NAME(SymbologyInfoMail)
        NAME(SymbologyIntelligentMailBarcode)
        NAME(SymbologyInterleaved2Of5)
        NAME(SymbologyJapanesePost)
        NAME(SymbologyKIXPost)
        NAME(SymbologyKoreaPost)
        NAME(SymbologyMatrix2Of5)
        NAME(SymbologyMaxiCode)
        NAME(SymbologyMicroPDF417)
        NAME(SymbologyMSI)
        NAME(SymbologyNEC2Of5)
        NAME(SymbologyOCRMICR)
        NAME(SymbologyOCRSEMIFont)
        NAME(SymbologyOCRA)
        NAME(SymbologyOCRB)
        NAME(SymbologyPDF417)
        NAME(SymbologyPlanetCode)
        NAME(SymbologyPostal4i)
        NAME(SymbologyPostnet)
        NAME(SymbologyQRCodeAndMicroQRCode)
        NAME(SymbologyStraight2Of5IATA)
        NAME(SymbologyStraight2Of5Industrial)
        NAME(SymbologyTCIFLinkedCode39)
        NAME(SymbologyTelepen)
        NAME(SymbologyUPCA)
        NAME(SymbologyUPCAWithAddOn)
        NAME(SymbologyUPCAWithExtendedCouponCode)
        NAME(SymbologyUPCE)
        NAME(SymbologyUPCEWithAddOn)
        NAME(SymbologyUPCE1)
        NAME(SymbologyUndefined)
    }
    return unknown(value);
}

std::string name(ChargeStatus value) {
    switch (value) {
        NAME(ChargeStatusNotCharging)
        NAME(ChargeStatusCharging)
        NAME(ChargeStatusChargeComplete)
        NAME(ChargeStatusUndefined)
    }
    return unknown(value);
}

std::string name(BatteryStatus value) {
    switch (value) {
        NAME(BatteryStatusPowerSourceConnected)
        NAME(BatteryStatus4Of4Bars)
        NAME(BatteryStatus3Of4Bars)
        NAME(BatteryStatus2Of4Bars)
        NAME(BatteryStatus1Of4Bars)
        NAME(BatteryStatus0Of4Bars)
        NAME(BatteryStatusUndefined)
    }
    return unknown(value);
}

std::string name(TriggerKeyStatus value) {
    switch (value) {
        NAME(TriggerKeyStatusEnabled)
        NAME(TriggerKeyStatusDisabled)
        NAME(TriggerKeyStatusChangeSuccessful)
        NAME(TriggerKeyStatusChangeFailed)
        NAME(TriggerKeyStatusToggleFeatureUnsupported)
    }
    return unknown(value);
}

std::string name(LedScheme value) {
    switch (value) {
        NAME(DefaultLedScheme)
        NAME(AlternateLedScheme)
    }
    return unknown(value);
}

// The returned text does not tell which enumeration it came from: "FileReadError" or
// "StartSuccessfully" needs context from the line it is put in.
std::string name(UpgradeFirmwareResult value) {
    switch (value) {
        NAME(StartSuccessfully)
        NAME(SledReadyUpgrade)
        NAME(FilePathError)
        NAME(FileReadError)
        NAME(SecurityError)
        NAME(FWPacketError)
        NAME(FWUpgradeError)
        NAME(SLEDBatteryTooLowToUpgrade)
        NAME(FWUpgradeTimeout)
        NAME(FWUpgradeAborted)
    }
    return unknown(value);
}

// UNKNOW is a listed enumerator and prints as "UNKNOW"; the lower-case "unknown (N)" means that
// the value matched none of the three cases.
std::string name(SledType value) {
    switch (value) {
        NAME(UNKNOW)
        NAME(TREVANO)
        NAME(SOLVANI)
    }
    return unknown(value);
}

std::string name(RequestType value) {
    switch (value) {
// The header's list hands over an enumerator and its number; the number is dropped, since only the
// label and its spelling are needed. The macro exists just for the expansion below.
#define TREVANO_REQUEST_TYPE_NAME(enumerator, number) NAME(enumerator)
        // Expands to one case per entry of the list, so a request type added there gets its name
        // without a change here.
        TREVANO_REQUEST_TYPES(TREVANO_REQUEST_TYPE_NAME)
#undef TREVANO_REQUEST_TYPE_NAME
    }
    return unknown(value);
}

std::string name(ProtocolCloseReason value) {
    switch (value) {
        NAME(ProtocolCloseReasonUnplugged)
        NAME(ProtocolCloseReasonLowBatteryShutoff)
        NAME(ProtocolCloseReasonBackground)
        NAME(ProtocolCloseReasonRequested)
        NAME(ProtocolCloseReasonSessionEnded)
    }
    return unknown(value);
}

// NAME is undefined right after this function, so a new overload that uses it has to go above that
// point.
std::string name(RequestUnansweredReason value) {
    switch (value) {
        NAME(RequestUnansweredReasonDeadlinePassed)
        NAME(RequestUnansweredReasonChannelClosed)
        NAME(RequestUnansweredReasonRefused)
        NAME(RequestUnansweredReasonAnswerLost)
        NAME(RequestUnansweredReasonTooManyWaiting)
        NAME(RequestUnansweredReasonAnswerUnusable)
    }
    return unknown(value);
}
#undef NAME

}  // namespace trevano::tool
