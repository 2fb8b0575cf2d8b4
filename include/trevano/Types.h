/*
 * Holds plain data with no functions beyond a compiler-generated comparison, so these types are
 * the vocabulary that callers and the SDK exchange. The enumerations fix their storage at 32 bits,
 * which means a cast from a raw integer can hold a number that has no enumerator, and a switch
 * needs a branch for that. They are also unscoped, so their enumerators share the trevano
 * namespace and a new name must not collide with an existing one. Configuration records use the
 * enumerations as field types and start from usable defaults, so a caller changes just the fields
 * that matter. One record is different in kind: it mirrors bytes from the sled, and compile-time
 * checks pin its layout.
 */
#pragma once

// Public value types of the SDK: every enumeration (values are part of the interface) and the
// value records that the application fills in or receives.

#include <cstddef>
#include <cstdint>
#include <string>

#include "trevano/Bytes.h"
#include "trevano/ProtocolStrings.h"

namespace trevano {

// Result of connecting a protocol.
enum ProtocolConnectionStatus : std::int32_t {
    ProtocolConnectionStatusConnected = 0,
    // Nonzero although the protocol is connected, so a plain zero test on the status takes this
    // case for a failure.
    ProtocolConnectionStatusAlreadyConnected = 1,
    ProtocolConnectionStatusBatteryDepleted = 2,
    ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware = 3,
    ProtocolConnectionStatusUnableToConnect = 4,
    ProtocolConnectionUnableToConnectNOAccessary = 5,
    ProtocolConnectionUnableToConnectNOProtocal = 6,
};

// Keyboard-emulation (HID) state.
enum HIDState : std::int32_t {
    // Two facts are packed into one number: the low bit is set for Unlock, and values from 2 up
    // are Unactive. For example 3 = 2 + 1 is HIDUnactiveUnlock.
    HIDActiveLock = 0,
    HIDActiveUnlock = 1,
    HIDUnactiveLock = 2,
    HIDUnactiveUnlock = 3,
};

enum ScanKeyState : std::int32_t {
    ScanKeyPressing = 0,
    ScanKeyReleased = 1,
};

// Beeper settings of the scan engine.
enum BeeperVolume : std::int32_t {
    BeeperVolumeLow = 0,
    BeeperVolumeMedium = 1,
    BeeperVolumeHigh = 2,
    // Off is the highest value, not zero, so the numbers don't rank by loudness, and a
    // zero-initialized setting means low volume, not silence.
    BeeperVolumeOff = 3,
};

enum BeeperPitch : std::int32_t {
    BeeperPitchLow = 0,
    BeeperPitchMedium = 1,
    BeeperPitchHigh = 2,
};

// Kept apart from BeeperPitch because 0 means razz here and low there, even though 1 and 2 carry
// the same names in both.
enum BeeperErrorPitch : std::int32_t {
    BeeperErrorPitchRazz = 0,
    BeeperErrorPitchMedium = 1,
    BeeperErrorPitchHigh = 2,
};

enum BeeperDuration : std::int32_t {
    BeeperDurationShort = 0,
    BeeperDurationNormal = 1,
};

// Magnetic stripe reader settings.
enum TrackSelection : std::int32_t {
    // Values 1 to 7 behave as a bit mask of required tracks: 1 for track 1, 2 for track 2, 4 for
    // track 3. Requiring 1 and 3 gives 1 + 4 = 5, and all three give 7.
    TrackSelectionAnyTrack = 0,
    TrackSelectionRequire1 = 1,
    TrackSelectionRequire2 = 2,
    TrackSelectionRequire1and2 = 3,
    TrackSelectionRequire3 = 4,
    TrackSelectionRequire1and3 = 5,
    TrackSelectionRequire2and3 = 6,
    TrackSelectionRequireAllTracks = 7,
    // From here the mask reading ends. 8 and 9 are plain codes for either-or choices, so testing
    // their bits for tracks gives wrong answers.
    TrackSelectionAnyTrack1or2 = 8,
    TrackSelectionAnyTrack2or3 = 9,
    TrackSelectionUndefined = 10,
};

enum SecurityLevel : std::int32_t {
    SecurityLevel0 = 0,
    SecurityLevel1 = 1,
    SecurityLevel2 = 2,
    SecurityLevel3 = 3,
    SecurityLevel4 = 4,
    // Sorts above SecurityLevel4, so a check such as "level >= SecurityLevel3" also accepts an
    // undefined level unless it is excluded first.
    SecurityLevelUndefined = 5,
};

enum KeyManagementType : std::int32_t {
    Fixkeymanagement = 0,
    DUKPTkeymanagement = 1,
};

enum EncryptionSetting : std::int32_t {
    EncryptionDisabled = 0,
    EnableTDESEncryption = 1,
    EnableAESEncryption = 2,
};

// Barcode symbologies.
enum Symbology : std::int32_t {
    // The enumerators after this one take their numbers from their position. Inserting one after
    // SymbologyChinaPost (5), for instance, would move SymbologyChineseSensibleCode from 6 to 7
    // and shift all later values that callers may have stored. Zero selects all symbologies, so a
    // zeroed variable doesn't mean "none".
    SymbologyAll = 0,
    SymbologyAustralianPost,
    SymbologyAztecCode,
    SymbologyBritishPost,
    SymbologyCanadianPost,
    SymbologyChinaPost,  // 5
    SymbologyChineseSensibleCode,
    SymbologyCodabar,
    SymbologyCodablockA,
    SymbologyCodablockF,
    SymbologyCode11,  // 10
    SymbologyCode128,
    SymbologyGS1_128,
    SymbologyCode32Pharmaceutical,
    SymbologyCode39,
    SymbologyCode49,  // 15
    SymbologyCode93And93i,
    SymbologyDataMatrix,
    SymbologyEAN13,
    SymbologyEAN13WithAddOn,
    SymbologyEAN13WithExtendedCouponCode,  // 20
    SymbologyEAN8,
    SymbologyEAN8WithAddOn,
    SymbologyGS1Composite,
    SymbologyGS1DataBar,
    SymbologyInfoMail,  // 25
    SymbologyIntelligentMailBarcode,
    SymbologyInterleaved2Of5,
    SymbologyJapanesePost,
    SymbologyKIXPost,
    SymbologyKoreaPost,  // 30
    SymbologyMatrix2Of5,
    SymbologyMaxiCode,
    SymbologyMicroPDF417,
    SymbologyMSI,
    SymbologyNEC2Of5,  // 35
    SymbologyOCRMICR,
    SymbologyOCRSEMIFont,
    SymbologyOCRA,
    SymbologyOCRB,
    SymbologyPDF417,  // 40
    SymbologyPlanetCode,
    SymbologyPostal4i,
    SymbologyPostnet,
    SymbologyQRCodeAndMicroQRCode,
    SymbologyStraight2Of5IATA,  // 45
    SymbologyStraight2Of5Industrial,
    SymbologyTCIFLinkedCode39,
    SymbologyTelepen,
    SymbologyUPCA,
    SymbologyUPCAWithAddOn,  // 50
    SymbologyUPCAWithExtendedCouponCode,
    SymbologyUPCE,
    SymbologyUPCEWithAddOn,
    SymbologyUPCE1,
    // Equals the number of enumerators before it (0 to 54), so adding a symbology ahead of it
    // changes this value too.
    SymbologyUndefined,  // 55
};

// Power management.
enum ChargeStatus : std::int32_t {
    ChargeStatusNotCharging = 0,
    ChargeStatusCharging = 1,
    ChargeStatusChargeComplete = 2,
    ChargeStatusUndefined = 3,
};

enum BatteryStatus : std::int32_t {
    BatteryStatusPowerSourceConnected = 0,
    // For the bar levels, bars = 5 - value: 4 bars is 1 and 0 bars is 5. A larger number therefore
    // means an emptier battery, and neither 0 nor 6 is a level.
    BatteryStatus4Of4Bars = 1,
    BatteryStatus3Of4Bars = 2,
    BatteryStatus2Of4Bars = 3,
    BatteryStatus1Of4Bars = 4,
    BatteryStatus0Of4Bars = 5,
    BatteryStatusUndefined = 6,
};

// Mixes two kinds of answer: 0 and 1 give the state of the trigger key, while 2 to 4 give the
// outcome of a request to change it.
enum TriggerKeyStatus : std::int32_t {
    TriggerKeyStatusEnabled = 0,
    TriggerKeyStatusDisabled = 1,
    TriggerKeyStatusChangeSuccessful = 2,
    TriggerKeyStatusChangeFailed = 3,
    TriggerKeyStatusToggleFeatureUnsupported = 4,
};

enum LedScheme : std::int32_t {
    DefaultLedScheme = 0,
    AlternateLedScheme = 1,
};

// Outcome reported by upgradingFirmwareResult.
enum UpgradeFirmwareResult : std::int32_t {
    StartSuccessfully = 0,
    SledReadyUpgrade = 1,
    // Failures start at this value. SledReadyUpgrade is nonzero but is progress, so a nonzero test
    // alone doesn't detect an error.
    FilePathError = 2,
    FileReadError = 3,
    SecurityError = 4,
    FWPacketError = 5,
    FWUpgradeError = 6,
    SLEDBatteryTooLowToUpgrade = 7,
    // The transfer was given up; the sled has been told to leave update mode.
    FWUpgradeTimeout = 8,  // the sled did not answer in time
    FWUpgradeAborted = 9,  // the sled refused the same packet again after every resend
};

// The sled model.
enum SledType : std::int32_t {
    UNKNOW = 0,
    TREVANO = 1,  // first model: voltage-sampled battery
    SOLVANI = 2,  // second model: smart battery that can charge the phone
};

// Symbology options.
enum UPCA_EAN13_ExtendedCouponCode : std::int32_t {
    UPCA_EAN13_ExtendedCouponCodeOff = 0,
    UPCA_EAN13_ExtendedCouponCodeAllowConcatenation = 1,
    UPCA_EAN13_ExtendedCouponCodeRequireConcatenation = 2,
};

// The check character enumerations for Codabar, Code 39, Interleaved 2 of 5 and NEC 2 of 5 use the
// same three numbers but are separate types, so one can't be assigned to another without a cast.
enum CodabarCheckChar : std::int32_t {
    CodabarCheckCharNoCheckChar = 0,
    CodabarCheckCharValidateNotTransmitted = 1,
    CodabarCheckCharValidateAndTransmit = 2,
};

enum CodabarConcatenation : std::int32_t {
    // On is 0 and Off is 1, the reverse of a bool, so casting true to this type switches
    // concatenation off.
    CodabarConcatenationOn = 0,
    CodabarConcatenationOff = 1,
    CodabarConcatenationRequired = 2,
};

enum Code39CheckChar : std::int32_t {
    Code39CheckCharNoCheckChar = 0,
    Code39CheckCharValidateNotTransmitted = 1,
    Code39CheckCharValidateAndTransmit = 2,
};

enum Interleaved2of5CheckChar : std::int32_t {
    Interleaved2of5CheckCharNoCheckChar = 0,
    Interleaved2of5CheckCharValidateNotTransmitted = 1,
    Interleaved2of5CheckCharValidateAndTransmit = 2,
};

enum NEC2of5CheckChar : std::int32_t {
    NEC2of5CheckCharNoCheckChar = 0,
    NEC2of5CheckCharValidateNotTransmitted = 1,
    NEC2of5CheckCharValidateAndTransmit = 2,
};

enum Code11CheckDigit : std::int32_t {
    // The value is one less than the digit in the name: Code11CheckDigit1 is 0 and
    // Code11CheckDigit2 is 1.
    Code11CheckDigit1 = 0,
    Code11CheckDigit2 = 1,
};

enum TelepenOutput : std::int32_t {
    TelepenOutputAIM = 0,
    TelepenOutputOriginal = 1,
};

enum MSICheckChar : std::int32_t {
    // Up to 5 the values come in pairs, even for not transmitted and odd for transmitted. Zero
    // already validates a check character, unlike the other check character enumerations, and only
    // 6 turns checking off.
    MSICheckCharValidateType10NotTransmitted = 0,
    MSICheckCharValidateType10AndTransmit = 1,
    MSICheckCharValidate2Type10NotTransmitted = 2,
    MSICheckCharValidate2Type10AndTransmit = 3,
    MSICheckCharValidateType10And11NotTransmitted = 4,
    MSICheckCharValidateType10And11AndTransmit = 5,
    MSICheckCharDisableCeckChar = 6,
};

enum GS1Emulation : std::int32_t {
    GS1Emulation128 = 0,
    GS1EmulationdDatabar = 1,
    GS1EmulationdExpansionCodeOff = 2,
    GS1EmulationdEAN8toEAN13Conversion = 3,
    // Off is 4, and zero selects GS1Emulation128, so records must set this value explicitly to
    // start without emulation.
    GS1EmulationdOff = 4,
};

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
    // These limits concern the composite code only; this record has none for the linear symbol
    // itself.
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
