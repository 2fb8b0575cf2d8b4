#pragma once

// Builders of the scan engine's menu commands.
//
// A menu command is SYN 'M' CR, a payload (a mnemonic and its value, or several such joined by
// ';'), an optional query mark '?' and a terminator: '.' keeps the setting through a power cycle
// of the decoder, '!' does not. A status query is the mnemonic alone with '?' and '!'.
//
// Values are encoded as switches ("1"/"0" unless noted), as the characters listed for each
// enumerator (a value that is no enumerator adds nothing, the frame is still built), or as
// numbers clamped into the setting's range and left-padded with '0' to its width.
//
// Stateless: every operation is class-level and pure, safe on any thread. The symbology
// configuration builders are the exception to "pure": they correct out-of-range length limits in
// the caller's record, so the record afterwards holds what was sent.

#include <cstdint>
#include <string_view>

#include "trevano/Bytes.h"
#include "trevano/DecoderSettings.h"
#include "trevano/Types.h"

namespace trevano {

// The settings of the one list (trevano/DecoderSettings.h), in its order.
enum class DecoderSetting : std::uint8_t {
#define TREVANO_DECODER_SETTING_ID(P, id, ...) id,
    TREVANO_DECODER_SETTINGS(TREVANO_DECODER_SETTING_ID, _)
#undef TREVANO_DECODER_SETTING_ID
};

class DecoderCommands {
public:
    // SYN 'M' CR: starts every menu command.
    static constexpr std::string_view kMenuHeader{"\x16\x4D\x0D", 3};

    // --- Frame ----------------------------------------------------------------------------------

    // Header, data, '?' if addQueryFooter, then '.' if saveNonVolatile else '!'.
    static Bytes addHeaderFooterToData(const Bytes& data, bool addQueryFooter,
                                       bool saveNonVolatile);
    static Bytes addHeaderFooterToData(const Bytes& data, bool saveNonVolatile);

    // --- Commands sent without the menu frame
    // ------------------------------------------------------

    static Bytes enableScanningMessage();       // SYN '1' CR
    static Bytes disableScanningMessage();      // SYN '0' CR
    static Bytes startScanningMessage();        // SYN 'T' CR
    static Bytes stopScanningMessage();         // SYN 'U' CR
    static Bytes requestDecoderSerialNumber();  // SYN 'Y' CR "SERNUM?."

    // --- Identity queries (never saved)
    // -------------------------------------------------------------

    static Bytes requestDecoderRevisionMessage();            // "REV_DR!"
    static Bytes requestDecoderScanDriverRevisionMessage();  // "REV_SD!"
    static Bytes requestDecoderSoftwareRevisionMessage();    // "REV_WA?!"
    static Bytes requestEngineSerialNumber();                // "USBSRN?!"

    // --- Settings with a status form
    // ----------------------------------------------------------------
    //
    // For each setting: the full form (value, saveNonVolatile, requestStatus) -- with requestStatus
    // the value is ignored and the mnemonic is queried --, the setting form (value,
    // saveNonVolatile) and the status form (a query, never saved).

    // Any setting of the list: its value (a bool, an enumerator or a number, as an integer)
    // encoded as its row says, or its status query. The named forms below are the same
    // commands.
    static Bytes settingMessage(DecoderSetting setting, std::int32_t value, bool saveNonVolatile);
    static Bytes settingStatusMessage(DecoderSetting setting);

    // "BEPPWR", switch.
    static Bytes enablePowerUpBeepMessage(bool enable, bool saveNonVolatile, bool requestStatus);
    static Bytes enablePowerUpBeepMessage(bool enable, bool saveNonVolatile);
    static Bytes enablePowerUpBeepStatusMessage();

    // "BEPTRG", switch.
    static Bytes enableTriggerClickMessage(bool enable, bool saveNonVolatile, bool requestStatus);
    static Bytes enableTriggerClickMessage(bool enable, bool saveNonVolatile);
    static Bytes enableTriggerClickStatusMessage();

    // "DECHDR", switch: the message-header frame around barcodes. No status form.
    static Bytes enableDecoderHeaderMessage(bool enable, bool saveNonVolatile, bool requestStatus);
    static Bytes enableDecoderHeaderMessage(bool enable, bool saveNonVolatile);

    // "BEPBEP", switch.
    static Bytes enableBeeperGoodReadMessage(bool enable, bool saveNonVolatile, bool requestStatus);
    static Bytes enableBeeperGoodReadMessage(bool enable, bool saveNonVolatile);
    static Bytes enableBeeperGoodReadStatusMessage();

    // "BEPLVL": low "1", medium "2", high "3", off "0".
    static Bytes goodReadBeeperVolumeMessage(BeeperVolume beeperVolume, bool saveNonVolatile,
                                             bool requestStatus);
    static Bytes goodReadBeeperVolumeMessage(BeeperVolume beeperVolume, bool saveNonVolatile);
    static Bytes goodReadBeeperVolumeStatusMessage();

    // "BEPFQ1": low "1600", medium "2700", high "4200" (Hz).
    static Bytes goodReadBeeperPitchMessage(BeeperPitch beeperPitch, bool saveNonVolatile,
                                            bool requestStatus);
    static Bytes goodReadBeeperPitchMessage(BeeperPitch beeperPitch, bool saveNonVolatile);
    static Bytes goodReadBeeperPitchStatusMessage();

    // "BEPFQ2": razz "800", medium "250", high "4200" (Hz).
    static Bytes errorReadBeeperPitchMessage(BeeperErrorPitch beeperPitch, bool saveNonVolatile,
                                             bool requestStatus);
    static Bytes errorReadBeeperPitchMessage(BeeperErrorPitch beeperPitch, bool saveNonVolatile);
    static Bytes errorReadBeeperPitchStatusMessage();

    // "BEPBIP": short "1", normal "0".
    static Bytes goodReadBeeperDurationMessage(BeeperDuration beeperDuration, bool saveNonVolatile,
                                               bool requestStatus);
    static Bytes goodReadBeeperDurationMessage(BeeperDuration beeperDuration, bool saveNonVolatile);
    static Bytes goodReadBeeperDurationStatusMessage();

    // "BEPRPT", 1 to 9, one digit.
    static Bytes goodReadNumberOfBeepsMessage(std::int32_t numberOfBeeps, bool saveNonVolatile,
                                              bool requestStatus);
    static Bytes goodReadNumberOfBeepsMessage(std::int32_t numberOfBeeps, bool saveNonVolatile);
    static Bytes goodReadNumberOfBeepsStatusMessage();

    // "BEPERR", 1 to 9, one digit.
    static Bytes errorReadNumberOfBeepsMessage(std::int32_t numberOfBeeps, bool saveNonVolatile,
                                               bool requestStatus);
    static Bytes errorReadNumberOfBeepsMessage(std::int32_t numberOfBeeps, bool saveNonVolatile);
    static Bytes errorReadNumberOfBeepsStatusMessage();

    // "DLYGRD", 0 to 30000 ms, five digits.
    static Bytes goodReadDelayInMilisecondsMessage(std::int32_t delay, bool saveNonVolatile,
                                                   bool requestStatus);
    static Bytes goodReadDelayInMilisecondsMessage(std::int32_t delay, bool saveNonVolatile);
    static Bytes goodReadDelayInMilisecondsStatusMessage();

    // "PAPHH": on "S", off "F".
    static Bytes enableEnhancedManualTriggerModeMessage(bool enable, bool saveNonVolatile,
                                                        bool requestStatus);
    static Bytes enableEnhancedManualTriggerModeMessage(bool enable, bool saveNonVolatile);
    static Bytes enableEnhancedManualTriggerModeStatusMessage();

    // "TRGSTO", 0 to 300000 ms, six digits.
    static Bytes serialTriggerTimeoutInMilisecondsMessage(std::int32_t timeout,
                                                          bool saveNonVolatile, bool requestStatus);
    static Bytes serialTriggerTimeoutInMilisecondsMessage(std::int32_t timeout,
                                                          bool saveNonVolatile);
    static Bytes serialTriggerTimeoutInMilisecondsStatusMessage();

    // "SCNAIM": on "2" (interlaced), off "0".
    static Bytes enableAimerModeMessage(bool enable, bool saveNonVolatile, bool requestStatus);
    static Bytes enableAimerModeMessage(bool enable, bool saveNonVolatile);
    static Bytes enableAimerModeStatusMessage();

    // "PRFENA", switch.
    static Bytes enableHighPrioritySymbologyMessage(bool enable, bool saveNonVolatile,
                                                    bool requestStatus);
    static Bytes enableHighPrioritySymbologyMessage(bool enable, bool saveNonVolatile);
    static Bytes enableHighPrioritySymbologyStatusMessage();

    // "PRFCOD", the symbology's one-byte code (DecoderTools).
    static Bytes highPrioritySymbologyMessage(Symbology symbology, bool saveNonVolatile,
                                              bool requestStatus);
    static Bytes highPrioritySymbologyMessage(Symbology symbology, bool saveNonVolatile);
    static Bytes highPrioritySymbologyStatusMessage();

    // "PRFBLK", the symbology's one-byte code (DecoderTools).
    static Bytes lowPrioritySymbologyMessage(Symbology symbology, bool saveNonVolatile,
                                             bool requestStatus);
    static Bytes lowPrioritySymbologyMessage(Symbology symbology, bool saveNonVolatile);
    static Bytes lowPrioritySymbologyStatusMessage();

    // "PRFPTO", 100 to 3000 ms, four digits.
    static Bytes symbologyTimeoutMessage(std::int32_t timeout, bool saveNonVolatile,
                                         bool requestStatus);
    static Bytes symbologyTimeoutMessage(std::int32_t timeout, bool saveNonVolatile);
    static Bytes symbologyTimeoutStatusMessage();

    // "DECWIN", switch.
    static Bytes enableCenteringMessage(bool enable, bool saveNonVolatile, bool requestStatus);
    static Bytes enableCenteringMessage(bool enable, bool saveNonVolatile);
    static Bytes enableCenteringStatusMessage();

    // "DECTOP", "DECBOT", "DECLFT", "DECRGT": 0 to 100 percent, three digits.
    static Bytes topOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                       bool saveNonVolatile, bool requestStatus);
    static Bytes topOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                       bool saveNonVolatile);
    static Bytes topOfCenteringWindowAdjustmentStatusMessage();
    static Bytes bottomOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                          bool saveNonVolatile, bool requestStatus);
    static Bytes bottomOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                          bool saveNonVolatile);
    static Bytes bottomOfCenteringWindowAdjustmentStatusMessage();
    static Bytes leftOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                        bool saveNonVolatile, bool requestStatus);
    static Bytes leftOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                        bool saveNonVolatile);
    static Bytes leftOfCenteringWindowAdjustmentStatusMessage();
    static Bytes rightOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                         bool saveNonVolatile, bool requestStatus);
    static Bytes rightOfCenteringWindowAdjustmentMessage(std::int32_t adjustment,
                                                         bool saveNonVolatile);
    static Bytes rightOfCenteringWindowAdjustmentStatusMessage();

    // --- Fixed settings
    // ---------------------------------------------------------------------------------

    static Bytes optimizeForMobileReadingMessage(bool optimize, bool saveNonVolatile);  // PAPHHC/F
    static Bytes preferredSymbologyToDefaultMessageNonVolatile(bool saveNonVolatile);   // PRFENA1
    static Bytes enableAimer(bool saveNonVolatile);                                     // SCNAIM2
    static Bytes disableAimer(bool saveNonVolatile);                                    // SCNAIM0
    static Bytes enableIllumincation(bool saveNonVolatile);                             // SCNLED1
    static Bytes disableIllumincation(bool saveNonVolatile);                            // SCNLED0
    static Bytes enableAllSymbologiesMessageSaveNonVolatile(bool saveNonVolatile);      // ALLENA1
    static Bytes disableAllSymbologiesMessageSaveNonVolatile(bool saveNonVolatile);     // ALLENA0

    // --- Symbology configuration
    // ------------------------------------------------------------------
    //
    // One menu command carrying every option of the record, sub-commands joined by ';'. Length
    // limits outside the decoder's range are corrected in the record before they are written.

    static Bytes setUPCAMessage(UPCA& upca, bool saveNonVolatile);
    static Bytes setUPCE0Message(UPCE0& upce0, bool saveNonVolatile);
    static Bytes setEAN13Message(EAN13& ean13, bool saveNonVolatile);
    static Bytes setEAN8Message(EAN8& ean8, bool saveNonVolatile);
    static Bytes setCodabarMessage(Codabar& codabar, bool saveNonVolatile);
    static Bytes setCode39Message(Code39& code39, bool saveNonVolatile);
    static Bytes setInterleaved2of5Message(Interleaved2of5& interleaved2of5, bool saveNonVolatile);
    static Bytes setNEC2of5Message(NEC2of5& nec2of5, bool saveNonVolatile);
    static Bytes setCode93Message(Code93& code93, bool saveNonVolatile);
    static Bytes setStraight2of5IndustrialMessage(Straight2of5Industrial& straight2of5Industrial,
                                                  bool saveNonVolatile);
    static Bytes setStraight2of5IATAMessage(Straight2of5IATA& straight2of5IATA,
                                            bool saveNonVolatile);
    static Bytes setMatrix2of5Message(Matrix2of5& matrix2of5, bool saveNonVolatile);
    static Bytes setCode11Message(Code11& code11, bool saveNonVolatile);
    static Bytes setCode128Message(Code128& code128, bool saveNonVolatile);
    static Bytes setGS1_128Message(GS1_128& gs1_128, bool saveNonVolatile);
    static Bytes setTelepenMessage(Telepen& telepen, bool saveNonVolatile);
    static Bytes setMSIMessage(MSI& msi, bool saveNonVolatile);
    static Bytes setGS1DataBarOmnidirectionalMessage(
        GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool saveNonVolatile);
    static Bytes setGS1DataBarLimitedMessage(GS1DataBarLimited& gs1DataBarLimited,
                                             bool saveNonVolatile);
    static Bytes setGS1DataBarExpandedMessage(GS1DataBarExpanded& gs1DataBarExpanded,
                                              bool saveNonVolatile);
    static Bytes setCodablockAMessage(CodablockA& codablockA, bool saveNonVolatile);
    static Bytes setCodablockFMessage(CodablockF& codablockF, bool saveNonVolatile);
    static Bytes setPDF417Message(PDF417& pdf417, bool saveNonVolatile);
    static Bytes setDataMatrixMessage(DataMatrix& dataMatrix, bool saveNonVolatile);
    static Bytes setMaxiCodeMessage(MaxiCode& maxiCode, bool saveNonVolatile);
    static Bytes setAztecMessage(Aztec& aztec, bool saveNonVolatile);
    static Bytes setChineseSensibleMessage(ChineseSensible& chineseSensible, bool saveNonVolatile);
    static Bytes setMicroPDF417Message(MicroPDF417& microPDF417, bool saveNonVolatile);
    static Bytes setTCIFLinkedCode39Message(TCIFLinkedCode39& tcifLinkedCode39,
                                            bool saveNonVolatile);
    static Bytes setQRCodeMessage(QRCode& qrCode, bool saveNonVolatile);

    DecoderCommands() = delete;
};

}  // namespace trevano
