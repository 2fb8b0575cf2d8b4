#pragma once

// Public value types of the SDK: every enumeration (values are part of the interface) and the
// value records that the application fills in or receives. Each enumeration is one list
// (EnumNames.h): its enumerators, their values and toString() come from it. RequestType's list is
// in RequestType.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "trevano/Bytes.h"
#include "trevano/EnumNames.h"
#include "trevano/ProtocolStrings.h"

namespace trevano {

// Result of connecting a protocol.
#define TREVANO_PROTOCOL_CONNECTION_STATUS_VALUES(X)                      \
    X(ProtocolConnectionStatusConnected, 0)                               \
    X(ProtocolConnectionStatusAlreadyConnected, 1)                        \
    X(ProtocolConnectionStatusBatteryDepleted, 2)                         \
    X(ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware, 3) \
    X(ProtocolConnectionStatusUnableToConnect, 4)                         \
    X(ProtocolConnectionUnableToConnectNOAccessary, 5)                    \
    X(ProtocolConnectionUnableToConnectNOProtocal, 6)
enum ProtocolConnectionStatus : std::int32_t {
    TREVANO_PROTOCOL_CONNECTION_STATUS_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(ProtocolConnectionStatus, TREVANO_PROTOCOL_CONNECTION_STATUS_VALUES)

// Keyboard-emulation (HID) state.
#define TREVANO_HID_STATE_VALUES(X) \
    X(HIDActiveLock, 0)             \
    X(HIDActiveUnlock, 1)           \
    X(HIDUnactiveLock, 2)           \
    X(HIDUnactiveUnlock, 3)
enum HIDState : std::int32_t { TREVANO_HID_STATE_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(HIDState, TREVANO_HID_STATE_VALUES)

#define TREVANO_SCAN_KEY_STATE_VALUES(X) \
    X(ScanKeyPressing, 0)                \
    X(ScanKeyReleased, 1)
enum ScanKeyState : std::int32_t { TREVANO_SCAN_KEY_STATE_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(ScanKeyState, TREVANO_SCAN_KEY_STATE_VALUES)

// Beeper settings of the scan engine.
#define TREVANO_BEEPER_VOLUME_VALUES(X) \
    X(BeeperVolumeLow, 0)               \
    X(BeeperVolumeMedium, 1)            \
    X(BeeperVolumeHigh, 2)              \
    X(BeeperVolumeOff, 3)
enum BeeperVolume : std::int32_t { TREVANO_BEEPER_VOLUME_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(BeeperVolume, TREVANO_BEEPER_VOLUME_VALUES)

#define TREVANO_BEEPER_PITCH_VALUES(X) \
    X(BeeperPitchLow, 0)               \
    X(BeeperPitchMedium, 1)            \
    X(BeeperPitchHigh, 2)
enum BeeperPitch : std::int32_t { TREVANO_BEEPER_PITCH_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(BeeperPitch, TREVANO_BEEPER_PITCH_VALUES)

#define TREVANO_BEEPER_ERROR_PITCH_VALUES(X) \
    X(BeeperErrorPitchRazz, 0)               \
    X(BeeperErrorPitchMedium, 1)             \
    X(BeeperErrorPitchHigh, 2)
enum BeeperErrorPitch : std::int32_t { TREVANO_BEEPER_ERROR_PITCH_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(BeeperErrorPitch, TREVANO_BEEPER_ERROR_PITCH_VALUES)

#define TREVANO_BEEPER_DURATION_VALUES(X) \
    X(BeeperDurationShort, 0)             \
    X(BeeperDurationNormal, 1)
enum BeeperDuration : std::int32_t { TREVANO_BEEPER_DURATION_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(BeeperDuration, TREVANO_BEEPER_DURATION_VALUES)

// Magnetic stripe reader settings.
#define TREVANO_TRACK_SELECTION_VALUES(X) \
    X(TrackSelectionAnyTrack, 0)          \
    X(TrackSelectionRequire1, 1)          \
    X(TrackSelectionRequire2, 2)          \
    X(TrackSelectionRequire1and2, 3)      \
    X(TrackSelectionRequire3, 4)          \
    X(TrackSelectionRequire1and3, 5)      \
    X(TrackSelectionRequire2and3, 6)      \
    X(TrackSelectionRequireAllTracks, 7)  \
    X(TrackSelectionAnyTrack1or2, 8)      \
    X(TrackSelectionAnyTrack2or3, 9)      \
    X(TrackSelectionUndefined, 10)
enum TrackSelection : std::int32_t { TREVANO_TRACK_SELECTION_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(TrackSelection, TREVANO_TRACK_SELECTION_VALUES)

#define TREVANO_SECURITY_LEVEL_VALUES(X) \
    X(SecurityLevel0, 0)                 \
    X(SecurityLevel1, 1)                 \
    X(SecurityLevel2, 2)                 \
    X(SecurityLevel3, 3)                 \
    X(SecurityLevel4, 4)                 \
    X(SecurityLevelUndefined, 5)
enum SecurityLevel : std::int32_t { TREVANO_SECURITY_LEVEL_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(SecurityLevel, TREVANO_SECURITY_LEVEL_VALUES)

#define TREVANO_KEY_MANAGEMENT_TYPE_VALUES(X) \
    X(Fixkeymanagement, 0)                    \
    X(DUKPTkeymanagement, 1)
enum KeyManagementType : std::int32_t { TREVANO_KEY_MANAGEMENT_TYPE_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(KeyManagementType, TREVANO_KEY_MANAGEMENT_TYPE_VALUES)

#define TREVANO_ENCRYPTION_SETTING_VALUES(X) \
    X(EncryptionDisabled, 0)                 \
    X(EnableTDESEncryption, 1)               \
    X(EnableAESEncryption, 2)
enum EncryptionSetting : std::int32_t { TREVANO_ENCRYPTION_SETTING_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(EncryptionSetting, TREVANO_ENCRYPTION_SETTING_VALUES)

// Barcode symbologies.
#define TREVANO_SYMBOLOGY_VALUES(X)             \
    X(SymbologyAll, 0)                          \
    X(SymbologyAustralianPost, 1)               \
    X(SymbologyAztecCode, 2)                    \
    X(SymbologyBritishPost, 3)                  \
    X(SymbologyCanadianPost, 4)                 \
    X(SymbologyChinaPost, 5)                    \
    X(SymbologyChineseSensibleCode, 6)          \
    X(SymbologyCodabar, 7)                      \
    X(SymbologyCodablockA, 8)                   \
    X(SymbologyCodablockF, 9)                   \
    X(SymbologyCode11, 10)                      \
    X(SymbologyCode128, 11)                     \
    X(SymbologyGS1_128, 12)                     \
    X(SymbologyCode32Pharmaceutical, 13)        \
    X(SymbologyCode39, 14)                      \
    X(SymbologyCode49, 15)                      \
    X(SymbologyCode93And93i, 16)                \
    X(SymbologyDataMatrix, 17)                  \
    X(SymbologyEAN13, 18)                       \
    X(SymbologyEAN13WithAddOn, 19)              \
    X(SymbologyEAN13WithExtendedCouponCode, 20) \
    X(SymbologyEAN8, 21)                        \
    X(SymbologyEAN8WithAddOn, 22)               \
    X(SymbologyGS1Composite, 23)                \
    X(SymbologyGS1DataBar, 24)                  \
    X(SymbologyInfoMail, 25)                    \
    X(SymbologyIntelligentMailBarcode, 26)      \
    X(SymbologyInterleaved2Of5, 27)             \
    X(SymbologyJapanesePost, 28)                \
    X(SymbologyKIXPost, 29)                     \
    X(SymbologyKoreaPost, 30)                   \
    X(SymbologyMatrix2Of5, 31)                  \
    X(SymbologyMaxiCode, 32)                    \
    X(SymbologyMicroPDF417, 33)                 \
    X(SymbologyMSI, 34)                         \
    X(SymbologyNEC2Of5, 35)                     \
    X(SymbologyOCRMICR, 36)                     \
    X(SymbologyOCRSEMIFont, 37)                 \
    X(SymbologyOCRA, 38)                        \
    X(SymbologyOCRB, 39)                        \
    X(SymbologyPDF417, 40)                      \
    X(SymbologyPlanetCode, 41)                  \
    X(SymbologyPostal4i, 42)                    \
    X(SymbologyPostnet, 43)                     \
    X(SymbologyQRCodeAndMicroQRCode, 44)        \
    X(SymbologyStraight2Of5IATA, 45)            \
    X(SymbologyStraight2Of5Industrial, 46)      \
    X(SymbologyTCIFLinkedCode39, 47)            \
    X(SymbologyTelepen, 48)                     \
    X(SymbologyUPCA, 49)                        \
    X(SymbologyUPCAWithAddOn, 50)               \
    X(SymbologyUPCAWithExtendedCouponCode, 51)  \
    X(SymbologyUPCE, 52)                        \
    X(SymbologyUPCEWithAddOn, 53)               \
    X(SymbologyUPCE1, 54)                       \
    X(SymbologyUndefined, 55)
enum Symbology : std::int32_t { TREVANO_SYMBOLOGY_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(Symbology, TREVANO_SYMBOLOGY_VALUES)

// Power management.
#define TREVANO_CHARGE_STATUS_VALUES(X) \
    X(ChargeStatusNotCharging, 0)       \
    X(ChargeStatusCharging, 1)          \
    X(ChargeStatusChargeComplete, 2)    \
    X(ChargeStatusUndefined, 3)
enum ChargeStatus : std::int32_t { TREVANO_CHARGE_STATUS_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(ChargeStatus, TREVANO_CHARGE_STATUS_VALUES)

#define TREVANO_BATTERY_STATUS_VALUES(X)    \
    X(BatteryStatusPowerSourceConnected, 0) \
    X(BatteryStatus4Of4Bars, 1)             \
    X(BatteryStatus3Of4Bars, 2)             \
    X(BatteryStatus2Of4Bars, 3)             \
    X(BatteryStatus1Of4Bars, 4)             \
    X(BatteryStatus0Of4Bars, 5)             \
    X(BatteryStatusUndefined, 6)
enum BatteryStatus : std::int32_t { TREVANO_BATTERY_STATUS_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(BatteryStatus, TREVANO_BATTERY_STATUS_VALUES)

#define TREVANO_TRIGGER_KEY_STATUS_VALUES(X) \
    X(TriggerKeyStatusEnabled, 0)            \
    X(TriggerKeyStatusDisabled, 1)           \
    X(TriggerKeyStatusChangeSuccessful, 2)   \
    X(TriggerKeyStatusChangeFailed, 3)       \
    X(TriggerKeyStatusToggleFeatureUnsupported, 4)
enum TriggerKeyStatus : std::int32_t { TREVANO_TRIGGER_KEY_STATUS_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(TriggerKeyStatus, TREVANO_TRIGGER_KEY_STATUS_VALUES)

#define TREVANO_LED_SCHEME_VALUES(X) \
    X(DefaultLedScheme, 0)           \
    X(AlternateLedScheme, 1)
enum LedScheme : std::int32_t { TREVANO_LED_SCHEME_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(LedScheme, TREVANO_LED_SCHEME_VALUES)

// Outcome reported by upgradingFirmwareResult.
#define TREVANO_UPGRADE_FIRMWARE_RESULT_VALUES(X)                                 \
    X(StartSuccessfully, 0)                                                       \
    X(SledReadyUpgrade, 1)                                                        \
    X(FilePathError, 2)                                                           \
    X(FileReadError, 3)                                                           \
    X(SecurityError, 4)                                                           \
    X(FWPacketError, 5)                                                           \
    X(FWUpgradeError, 6)                                                          \
    X(SLEDBatteryTooLowToUpgrade, 7)                                              \
    /* The transfer was given up; the sled has been told to leave update mode. */ \
    X(FWUpgradeTimeout, 8) /* the sled did not answer in time */                  \
    X(FWUpgradeAborted, 9) /* the sled refused the same packet again after every resend */
enum UpgradeFirmwareResult : std::int32_t {
    TREVANO_UPGRADE_FIRMWARE_RESULT_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(UpgradeFirmwareResult, TREVANO_UPGRADE_FIRMWARE_RESULT_VALUES)

// The sled model.
#define TREVANO_SLED_TYPE_VALUES(X)                          \
    X(UNKNOW, 0)                                             \
    X(TREVANO, 1) /* first model: voltage-sampled battery */ \
    X(SOLVANI, 2) /* second model: smart battery that can charge the phone */
enum SledType : std::int32_t { TREVANO_SLED_TYPE_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(SledType, TREVANO_SLED_TYPE_VALUES)

// Symbology options.
#define TREVANO_UPCA_EAN13_EXTENDED_COUPON_CODE_VALUES(X) \
    X(UPCA_EAN13_ExtendedCouponCodeOff, 0)                \
    X(UPCA_EAN13_ExtendedCouponCodeAllowConcatenation, 1) \
    X(UPCA_EAN13_ExtendedCouponCodeRequireConcatenation, 2)
enum UPCA_EAN13_ExtendedCouponCode : std::int32_t {
    TREVANO_UPCA_EAN13_EXTENDED_COUPON_CODE_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(UPCA_EAN13_ExtendedCouponCode, TREVANO_UPCA_EAN13_EXTENDED_COUPON_CODE_VALUES)

#define TREVANO_CODABAR_CHECK_CHAR_VALUES(X)     \
    X(CodabarCheckCharNoCheckChar, 0)            \
    X(CodabarCheckCharValidateNotTransmitted, 1) \
    X(CodabarCheckCharValidateAndTransmit, 2)
enum CodabarCheckChar : std::int32_t { TREVANO_CODABAR_CHECK_CHAR_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(CodabarCheckChar, TREVANO_CODABAR_CHECK_CHAR_VALUES)

#define TREVANO_CODABAR_CONCATENATION_VALUES(X) \
    X(CodabarConcatenationOn, 0)                \
    X(CodabarConcatenationOff, 1)               \
    X(CodabarConcatenationRequired, 2)
enum CodabarConcatenation : std::int32_t {
    TREVANO_CODABAR_CONCATENATION_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(CodabarConcatenation, TREVANO_CODABAR_CONCATENATION_VALUES)

#define TREVANO_CODE39_CHECK_CHAR_VALUES(X)     \
    X(Code39CheckCharNoCheckChar, 0)            \
    X(Code39CheckCharValidateNotTransmitted, 1) \
    X(Code39CheckCharValidateAndTransmit, 2)
enum Code39CheckChar : std::int32_t { TREVANO_CODE39_CHECK_CHAR_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(Code39CheckChar, TREVANO_CODE39_CHECK_CHAR_VALUES)

#define TREVANO_INTERLEAVED2OF5_CHECK_CHAR_VALUES(X)     \
    X(Interleaved2of5CheckCharNoCheckChar, 0)            \
    X(Interleaved2of5CheckCharValidateNotTransmitted, 1) \
    X(Interleaved2of5CheckCharValidateAndTransmit, 2)
enum Interleaved2of5CheckChar : std::int32_t {
    TREVANO_INTERLEAVED2OF5_CHECK_CHAR_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(Interleaved2of5CheckChar, TREVANO_INTERLEAVED2OF5_CHECK_CHAR_VALUES)

#define TREVANO_NEC2OF5_CHECK_CHAR_VALUES(X)     \
    X(NEC2of5CheckCharNoCheckChar, 0)            \
    X(NEC2of5CheckCharValidateNotTransmitted, 1) \
    X(NEC2of5CheckCharValidateAndTransmit, 2)
enum NEC2of5CheckChar : std::int32_t { TREVANO_NEC2OF5_CHECK_CHAR_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(NEC2of5CheckChar, TREVANO_NEC2OF5_CHECK_CHAR_VALUES)

#define TREVANO_CODE11_CHECK_DIGIT_VALUES(X) \
    X(Code11CheckDigit1, 0)                  \
    X(Code11CheckDigit2, 1)
enum Code11CheckDigit : std::int32_t { TREVANO_CODE11_CHECK_DIGIT_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(Code11CheckDigit, TREVANO_CODE11_CHECK_DIGIT_VALUES)

#define TREVANO_TELEPEN_OUTPUT_VALUES(X) \
    X(TelepenOutputAIM, 0)               \
    X(TelepenOutputOriginal, 1)
enum TelepenOutput : std::int32_t { TREVANO_TELEPEN_OUTPUT_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(TelepenOutput, TREVANO_TELEPEN_OUTPUT_VALUES)

#define TREVANO_MSI_CHECK_CHAR_VALUES(X)                \
    X(MSICheckCharValidateType10NotTransmitted, 0)      \
    X(MSICheckCharValidateType10AndTransmit, 1)         \
    X(MSICheckCharValidate2Type10NotTransmitted, 2)     \
    X(MSICheckCharValidate2Type10AndTransmit, 3)        \
    X(MSICheckCharValidateType10And11NotTransmitted, 4) \
    X(MSICheckCharValidateType10And11AndTransmit, 5)    \
    X(MSICheckCharDisableCeckChar, 6)
enum MSICheckChar : std::int32_t { TREVANO_MSI_CHECK_CHAR_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(MSICheckChar, TREVANO_MSI_CHECK_CHAR_VALUES)

#define TREVANO_GS1_EMULATION_VALUES(X)      \
    X(GS1Emulation128, 0)                    \
    X(GS1EmulationdDatabar, 1)               \
    X(GS1EmulationdExpansionCodeOff, 2)      \
    X(GS1EmulationdEAN8toEAN13Conversion, 3) \
    X(GS1EmulationdOff, 4)
enum GS1Emulation : std::int32_t { TREVANO_GS1_EMULATION_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(GS1Emulation, TREVANO_GS1_EMULATION_VALUES)

// Why a protocol channel closed (protocolClosed).
#define TREVANO_PROTOCOL_CLOSE_REASON_VALUES(X)                                                  \
    X(ProtocolCloseReasonUnplugged, 0)         /* the sled went away */                          \
    X(ProtocolCloseReasonLowBatteryShutoff, 1) /* the sled battery reached its shut-off level */ \
    X(ProtocolCloseReasonBackground, 2)        /* the application entered the background */      \
    X(ProtocolCloseReasonRequested, 3)         /* the application asked (disconnect, stop) */    \
    X(ProtocolCloseReasonSessionEnded, 4)      /* the system ended the session; sled still there */
enum ProtocolCloseReason : std::int32_t {
    TREVANO_PROTOCOL_CLOSE_REASON_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(ProtocolCloseReason, TREVANO_PROTOCOL_CLOSE_REASON_VALUES)

// Why a request ended without its answer (requestUnanswered).
#define TREVANO_REQUEST_UNANSWERED_REASON_VALUES(X)                                             \
    X(RequestUnansweredReasonDeadlinePassed, 0) /* no answer within the deadline */             \
    X(RequestUnansweredReasonChannelClosed, 1)  /* its channel closed first */                  \
    X(RequestUnansweredReasonRefused, 2)        /* the sled refused it */                       \
    X(RequestUnansweredReasonAnswerLost, 3)     /* a later request's answer came first */       \
    X(RequestUnansweredReasonTooManyWaiting, 4) /* not sent: too many requests await answers */ \
    X(RequestUnansweredReasonAnswerUnusable, 5) /* its answer came too short to hold a value */
enum RequestUnansweredReason : std::int32_t {
    TREVANO_REQUEST_UNANSWERED_REASON_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(RequestUnansweredReason, TREVANO_REQUEST_UNANSWERED_REASON_VALUES)

// What reopenChannels gives.
#define TREVANO_REOPEN_CHANNELS_STATUS_VALUES(X)                                               \
    /* A reopen started: exactly one sledReconnected follows, never inside the call itself. */ \
    X(ReopenChannelsStarted, 0)                                                                \
    /* A reopen was still running: this call joins it, and the running reopen's one */         \
    /* sledReconnected answers this call too. No second callback follows. */                   \
    X(ReopenChannelsJoined, 1)                                                                 \
    /* The backend cannot reopen channels: no sledReconnected follows. */                      \
    X(ReopenChannelsUnavailable, 2)
enum ReopenChannelsStatus : std::int32_t {
    TREVANO_REOPEN_CHANNELS_STATUS_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(ReopenChannelsStatus, TREVANO_REOPEN_CHANNELS_STATUS_VALUES)

// Why a channel did not come back.
#define TREVANO_CHANNEL_NOT_BACK_REASON_VALUES(X)                                                 \
    /* No sled was attached when the channel was to be reopened. */                               \
    X(ChannelNotBackReasonNoSled, 0)                                                              \
    /* The connect was refused: `status` says why (old firmware, battery depleted, the sled no */ \
    /* longer offers the protocol). */                                                            \
    X(ChannelNotBackReasonRefused, 1)                                                             \
    /* The channel opened, but the sled went away before the channel was ready. */                \
    X(ChannelNotBackReasonUnplugged, 2)                                                           \
    /* The channel opened, but closed otherwise before it was ready (the system ended the */      \
    /* session, low-battery shut-off, the background, the application stopped it); the */         \
    /* delegates heard protocolClosed with the reason. */                                         \
    X(ChannelNotBackReasonClosed, 3)                                                              \
    /* The channel opened, but was not ready within ReconnectResult::kReadyDeadline. */           \
    X(ChannelNotBackReasonNotReady, 4)
enum ChannelNotBackReason : std::int32_t {
    TREVANO_CHANNEL_NOT_BACK_REASON_VALUES(TREVANO_ENUMERATOR)
};
TREVANO_ENUM_NAMES(ChannelNotBackReason, TREVANO_CHANNEL_NOT_BACK_REASON_VALUES)

// Which part of the text an error is about.
#define TREVANO_CARD_FIELD_VALUES(X)                                                               \
    X(CardFieldSwipe, 0) /* the swipe as a whole: no track 1 or 2, encrypted, stray bytes */       \
    X(CardFieldStartSentinel, 1)     /* '%' (track 1) or ';' (track 2) */                          \
    X(CardFieldFormatCode, 2)        /* 'B' (track 1) */                                           \
    X(CardFieldAccountNumber, 3)     /* 8 to 19 digits */                                          \
    X(CardFieldSeparator, 4)         /* '^' (track 1) or '=' (track 2) */                          \
    X(CardFieldName, 5)              /* track 1: SURNAME/FIRST NAME.TITLE, 2 to 26 characters */   \
    X(CardFieldExpiry, 6)            /* YYMM */                                                    \
    X(CardFieldServiceCode, 7)       /* three digits */                                            \
    X(CardFieldDiscretionaryData, 8) /* whatever the issuer put before the end sentinel */         \
    X(CardFieldEndSentinel, 9)       /* '?' */                                                     \
    X(CardFieldCheckCharacter, 10) /* the longitudinal redundancy check after '?', when present */ \
    X(CardFieldLength, 11)         /* track 1 at most 79 characters, track 2 at most 40 */
enum CardField : std::int32_t { TREVANO_CARD_FIELD_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(CardField, TREVANO_CARD_FIELD_VALUES)

// Whether a result carries the whole account number or the masked one.
#define TREVANO_ACCOUNT_NUMBER_FORM_VALUES(X) \
    X(AccountNumberMasked, 0)                 \
    X(AccountNumberFull, 1)
enum AccountNumberForm : std::int32_t { TREVANO_ACCOUNT_NUMBER_FORM_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(AccountNumberForm, TREVANO_ACCOUNT_NUMBER_FORM_VALUES)

// How the first of two versions stands to the second.
#define TREVANO_VERSION_COMPARE_VALUES(X)                                       \
    X(VersionCompareNewer, 0) /* the first version is higher than the second */ \
    X(VersionCompareOlder, 1) /* the first version is lower than the second */  \
    X(VersionCompareSame, 2)  /* all three components are equal */
enum VersionCompare : std::int32_t { TREVANO_VERSION_COMPARE_VALUES(TREVANO_ENUMERATOR) };
TREVANO_ENUM_NAMES(VersionCompare, TREVANO_VERSION_COMPARE_VALUES)

// The manufacturing block of the power-management controller: 68 raw bytes laid over the sled's
// answer, fields in order and without gaps.
struct MfgBlockData {
    // Byte arrays have an alignment of 1, so the compiler has no reason to pad, and byte order
    // plays no part. No field reserves room for a terminating null, so read each with its array
    // size, not as a C string.
    std::uint8_t mfgSignature[4];
    std::uint8_t partNumber[18];
    std::uint8_t configurationNumber[20];
    std::uint8_t serialNumber[10];
    std::uint8_t finalAssemblyDate[8];
    std::uint8_t odmTrackingNumber[8];
};
// The total alone would miss two swapped fields, so the offsets are checked as well. They are
// running sums: 4, 4 + 18 = 22, 22 + 20 = 42, 42 + 10 = 52, 52 + 8 = 60, and the last 8 bytes end
// at 68.
static_assert(sizeof(MfgBlockData) == 68, "MfgBlockData is a 68-byte wire layout");
static_assert(offsetof(MfgBlockData, partNumber) == 4);
static_assert(offsetof(MfgBlockData, configurationNumber) == 22);
static_assert(offsetof(MfgBlockData, serialNumber) == 42);
static_assert(offsetof(MfgBlockData, finalAssemblyDate) == 52);
static_assert(offsetof(MfgBlockData, odmTrackingNumber) == 60);

// Description of a firmware file.
struct SledFirmwareHeader {
    // The width of long differs between platforms and the strings own heap memory, so this record
    // must be filled field by field, never copied over raw file bytes.
    long ver = 0;
    long size = 0;
    std::string version;
    std::string type;
    std::string date;
    std::string time;

    // Compares every member, so a field added later joins the comparison by itself. Two headers
    // that differ only in time are unequal.
    bool operator==(const SledFirmwareHeader&) const = default;
};

// Symbology configuration records. Every field is read when a record is applied; length limits
// outside the decoder's range are corrected in the caller's record.
struct UPCA {
    bool enabled = true;
    bool enableCheckDigit = true;
    bool enableNumberSystem = true;
    bool enable2DigitAddenda = false;
    bool enable5DigitAddenda = false;
    bool requireAddenda = false;
    bool enableAddendaSeparator = true;
    UPCA_EAN13_ExtendedCouponCode extendedCouponCode = UPCA_EAN13_ExtendedCouponCodeOff;
};

// The field order differs from UPCA. As nearly all are bools, positional initialization compiles
// with the wrong meaning: the second value is enableCheckDigit there but enableExpand here. Set
// fields by name.
struct UPCE0 {
    bool enabled = true;
    bool enableExpand = false;
    bool requireAddenda = false;
    bool enableAddendaSeparator = true;
    bool enableCheckDigit = true;
    bool enableNumberSystem = false;
    bool enable2DigitAddenda = false;
    bool enable5DigitAddenda = false;
    // UPC-E1 has no record of its own; its switch travels with this one and starts off.
    bool enableUPCE1 = false;
};

struct EAN13 {
    bool enabled = true;
    bool enableCheckDigit = true;
    bool enable2DigitAddenda = false;
    bool enable5DigitAddenda = false;
    bool requireAddenda = false;
    bool enableAddendaSeparator = true;
    bool enableISBNtranslate = false;
};

struct EAN8 {
    bool enabled = true;
    bool enableCheckDigit = true;
    bool enable2DigitAddenda = false;
    bool enable5DigitAddenda = false;
    bool requireAddenda = false;
    bool enableAddendaSeparator = true;
};

// Off by default, so a caller must set enabled as well as any other option here.
struct Codabar {
    bool enabled = false;
    bool transmitStatStopChar = false;
    CodabarCheckChar checkCharStatus = CodabarCheckCharNoCheckChar;
    CodabarConcatenation concatenationStatus = CodabarConcatenationOff;
    std::int32_t minMessageLength = 4;
    std::int32_t maxMessageLength = 60;
};

struct Code39 {
    bool enabled = true;
    bool transmitStatStopChar = false;
    Code39CheckChar checkCharStatus = Code39CheckCharNoCheckChar;
    std::int32_t minMessageLength = 0;
    std::int32_t maxMessageLength = 48;
    bool enableAppendMode = false;
    // Code 32 has its own Symbology value but no record, so its switch sits here.
    bool enableCode32Pharmaceutical = false;
    bool enableFullASCII = false;
};

struct Interleaved2of5 {
    bool enabled = true;
    Interleaved2of5CheckChar checkCharStatus = Interleaved2of5CheckCharNoCheckChar;
    std::int32_t minMessageLength = 4;
    std::int32_t maxMessageLength = 80;
};

// Same shape as Interleaved2of5, but it starts disabled and uses its own check character type.
struct NEC2of5 {
    bool enabled = false;
    NEC2of5CheckChar checkCharStatus = NEC2of5CheckCharNoCheckChar;
    std::int32_t minMessageLength = 4;
    std::int32_t maxMessageLength = 80;
};

struct Code11 {
    bool enabled = false;
    std::int32_t minMessageLength = 4;
    std::int32_t maxMessageLength = 80;
    Code11CheckDigit checkDigit = Code11CheckDigit2;
};

struct Code128 {
    bool enabled = true;
    std::int32_t minMessageLength = 0;
    std::int32_t maxMessageLength = 80;
    bool enableISBTconcatenation = false;
};

struct Telepen {
    bool enabled = false;
    std::int32_t minMessageLength = 1;
    std::int32_t maxMessageLength = 60;
    TelepenOutput output = TelepenOutputAIM;
};

struct MSI {
    bool enabled = false;
    std::int32_t minMessageLength = 4;
    std::int32_t maxMessageLength = 48;
    // The default validates a check character, whereas the Codabar, Code 39 and 2 of 5 records
    // above start with no check.
    MSICheckChar checkChar = MSICheckCharValidateType10NotTransmitted;
};

struct GS1DataBarOmnidirectional {
    bool enabled = true;
    bool enableGS1CompositeCodes = false;
    bool enableUPC_EANversion = false;
    std::int32_t compositeCodeMinMessageLength = 1;
    std::int32_t compositeCodeMaxMessageLength = 2435;
    GS1Emulation emulationMode = GS1EmulationdOff;
};

// Repeats the fields and defaults of GS1DataBarOmnidirectional as an unrelated type, so a change
// to one doesn't reach the other.
struct GS1DataBarLimited {
    bool enabled = true;
    bool enableGS1CompositeCodes = false;
    bool enableUPC_EANversion = false;
    std::int32_t compositeCodeMinMessageLength = 1;
    std::int32_t compositeCodeMaxMessageLength = 2435;
    GS1Emulation emulationMode = GS1EmulationdOff;
};

struct GS1DataBarExpanded {
    bool enabled = true;
    // Limits for the symbol itself, held separately from the composite limits below: 4 to 74
    // against 1 to 2435.
    std::int32_t minMessageLength = 4;
    std::int32_t maxMessageLength = 74;
    bool enableGS1CompositeCodes = false;
    bool enableUPC_EANversion = false;
    std::int32_t compositeCodeMinMessageLength = 1;
    std::int32_t compositeCodeMaxMessageLength = 2435;
    GS1Emulation emulationMode = GS1EmulationdOff;
};

// The records that carry only an enable switch and length limits.
struct SymbologyLengthConfiguration {
    // These defaults are inherited by all the records derived below, so changing one here changes
    // every one of them. A default PDF417, for example, is enabled with lengths 1 to 80.
    bool enabled = true;
    std::int32_t minMessageLength = 1;
    std::int32_t maxMessageLength = 80;
};

// The derived types add no data; the type name alone tells which symbology is meant. Copying one
// into the base type loses that. Designated initializers can't name inherited fields, so assign
// them after construction.
struct Code93 : SymbologyLengthConfiguration {};
struct Straight2of5Industrial : SymbologyLengthConfiguration {};
struct Straight2of5IATA : SymbologyLengthConfiguration {};
struct Matrix2of5 : SymbologyLengthConfiguration {};
struct GS1_128 : SymbologyLengthConfiguration {};
struct CodablockA : SymbologyLengthConfiguration {};
struct CodablockF : SymbologyLengthConfiguration {};
struct PDF417 : SymbologyLengthConfiguration {};
struct ChineseSensible : SymbologyLengthConfiguration {};
struct Aztec : SymbologyLengthConfiguration {};
struct MaxiCode : SymbologyLengthConfiguration {};
struct DataMatrix : SymbologyLengthConfiguration {};
struct MicroPDF417 : SymbologyLengthConfiguration {};
struct QRCode : SymbologyLengthConfiguration {};

struct TCIFLinkedCode39 {
    bool enabled = false;
};

// The second sled model's smart battery and the LED scheme.
struct solvaniBatteryCharger {
    bool enable = false;
    // Eight bits hold 0 to 255. A larger integer assigned here wraps, so 300 would be stored as
    // 44.
    std::uint8_t start = 0;
    std::uint8_t stop = 0;
    std::uint8_t sledminLimitPower = 0;
};

struct solvaniBatteryDetailInfo {
    // Check this before the readings: a default record has zeros throughout, which otherwise look
    // like an empty battery, and dividing by its totalCapacity would divide by zero.
    bool valid = false;
    std::uint16_t percentage = 0;
    std::uint16_t remainCapacity = 0;
    std::uint16_t totalCapacity = 0;
    double temperture = 0.0;
    double voltage = 0.0;
};

// Has no validity flag, so a default record can't be told from a real answer of no external power
// and no charging.
struct solvaniBatteryChargingInfo {
    bool isExternalPowerPlugin = false;
    bool isChargingforSolvani = false;
    bool reserved = false;
};

struct LedSchemeResponse {
    // Check this before scheme, because a default response already carries DefaultLedScheme
    // without any success.
    bool bConfigSuccess = false;
    LedScheme scheme = DefaultLedScheme;
};

}  // namespace trevano
