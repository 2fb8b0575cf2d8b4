#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "BytesText.h"
#include "DecoderTestSupport.h"
#include "commands/DecoderCommands.h"
#include "commands/DecoderTools.h"

namespace trevano {
namespace {

using testing::textOf;
using testing::menu;

using C = DecoderCommands;

TEST(DecoderCommandsTest, FrameAndUnframedCommands) {
    const Bytes payload{'A', 'B', 0x00, 0xFF};
    EXPECT_EQ(textOf(C::addHeaderFooterToData(payload, true, false)),
              menu(std::string("AB\0\xFF", 4) + "?!"));
    EXPECT_EQ(textOf(C::addHeaderFooterToData(payload, false, true)),
              menu(std::string("AB\0\xFF", 4) + "."));
    EXPECT_EQ(C::addHeaderFooterToData(payload, true),
              C::addHeaderFooterToData(payload, false, true));
    EXPECT_EQ(textOf(C::addHeaderFooterToData({}, false)), menu("!"));

    EXPECT_EQ(textOf(C::enableScanningMessage()),
              "\x16"
              "1\r");
    EXPECT_EQ(textOf(C::disableScanningMessage()),
              "\x16"
              "0\r");
    EXPECT_EQ(textOf(C::startScanningMessage()), "\x16T\r");
    EXPECT_EQ(textOf(C::stopScanningMessage()), "\x16U\r");
    EXPECT_EQ(textOf(C::requestDecoderSerialNumber()), "\x16Y\rSERNUM?.");
    EXPECT_EQ(C::requestDecoderSerialNumber().size(), 11u);

    EXPECT_EQ(textOf(C::requestDecoderRevisionMessage()), menu("REV_DR!"));
    EXPECT_EQ(textOf(C::requestDecoderScanDriverRevisionMessage()), menu("REV_SD!"));
    EXPECT_EQ(textOf(C::requestDecoderSoftwareRevisionMessage()), menu("REV_WA?!"));
    EXPECT_EQ(textOf(C::requestEngineSerialNumber()), menu("USBSRN?!"));
}

// Every setting with a status form: the setting form (saved and not), the full form asking for
// the status (value ignored, terminator kept), and the status form.
TEST(DecoderCommandsTest, EveryStatusFormRow) {
    struct Row {
        const char* mnemonic;
        std::function<Bytes(bool save, bool requestStatus)> full;
        std::function<Bytes(bool save)> set;
        const char* value;  // what `set` encodes
        std::function<Bytes()> status;
    };
    const std::vector<Row> rows = {
        {"BEPPWR", [](bool s, bool r) { return C::enablePowerUpBeepMessage(true, s, r); },
         [](bool s) { return C::enablePowerUpBeepMessage(true, s); }, "1",
         C::enablePowerUpBeepStatusMessage},
        {"BEPTRG", [](bool s, bool r) { return C::enableTriggerClickMessage(false, s, r); },
         [](bool s) { return C::enableTriggerClickMessage(false, s); }, "0",
         C::enableTriggerClickStatusMessage},
        {"BEPBEP", [](bool s, bool r) { return C::enableBeeperGoodReadMessage(true, s, r); },
         [](bool s) { return C::enableBeeperGoodReadMessage(true, s); }, "1",
         C::enableBeeperGoodReadStatusMessage},
        {"BEPLVL",
         [](bool s, bool r) { return C::goodReadBeeperVolumeMessage(BeeperVolumeHigh, s, r); },
         [](bool s) { return C::goodReadBeeperVolumeMessage(BeeperVolumeHigh, s); }, "3",
         C::goodReadBeeperVolumeStatusMessage},
        {"BEPFQ1",
         [](bool s, bool r) { return C::goodReadBeeperPitchMessage(BeeperPitchLow, s, r); },
         [](bool s) { return C::goodReadBeeperPitchMessage(BeeperPitchLow, s); }, "1600",
         C::goodReadBeeperPitchStatusMessage},
        {"BEPFQ2",
         [](bool s, bool r) { return C::errorReadBeeperPitchMessage(BeeperErrorPitchRazz, s, r); },
         [](bool s) { return C::errorReadBeeperPitchMessage(BeeperErrorPitchRazz, s); }, "800",
         C::errorReadBeeperPitchStatusMessage},
        {"BEPBIP",
         [](bool s, bool r) { return C::goodReadBeeperDurationMessage(BeeperDurationShort, s, r); },
         [](bool s) { return C::goodReadBeeperDurationMessage(BeeperDurationShort, s); }, "1",
         C::goodReadBeeperDurationStatusMessage},
        {"BEPRPT", [](bool s, bool r) { return C::goodReadNumberOfBeepsMessage(3, s, r); },
         [](bool s) { return C::goodReadNumberOfBeepsMessage(3, s); }, "3",
         C::goodReadNumberOfBeepsStatusMessage},
        {"BEPERR", [](bool s, bool r) { return C::errorReadNumberOfBeepsMessage(9, s, r); },
         [](bool s) { return C::errorReadNumberOfBeepsMessage(9, s); }, "9",
         C::errorReadNumberOfBeepsStatusMessage},
        {"DLYGRD", [](bool s, bool r) { return C::goodReadDelayInMilisecondsMessage(250, s, r); },
         [](bool s) { return C::goodReadDelayInMilisecondsMessage(250, s); }, "00250",
         C::goodReadDelayInMilisecondsStatusMessage},
        {"PAPHH",
         [](bool s, bool r) { return C::enableEnhancedManualTriggerModeMessage(true, s, r); },
         [](bool s) { return C::enableEnhancedManualTriggerModeMessage(true, s); }, "S",
         C::enableEnhancedManualTriggerModeStatusMessage},
        {"TRGSTO",
         [](bool s, bool r) { return C::serialTriggerTimeoutInMilisecondsMessage(4500, s, r); },
         [](bool s) { return C::serialTriggerTimeoutInMilisecondsMessage(4500, s); }, "004500",
         C::serialTriggerTimeoutInMilisecondsStatusMessage},
        {"SCNAIM", [](bool s, bool r) { return C::enableAimerModeMessage(true, s, r); },
         [](bool s) { return C::enableAimerModeMessage(true, s); }, "2",
         C::enableAimerModeStatusMessage},
        {"PRFENA", [](bool s, bool r) { return C::enableHighPrioritySymbologyMessage(true, s, r); },
         [](bool s) { return C::enableHighPrioritySymbologyMessage(true, s); }, "1",
         C::enableHighPrioritySymbologyStatusMessage},
        {"PRFCOD",
         [](bool s, bool r) { return C::highPrioritySymbologyMessage(SymbologyAll, s, r); },
         [](bool s) { return C::highPrioritySymbologyMessage(SymbologyAll, s); }, "0",
         C::highPrioritySymbologyStatusMessage},
        {"PRFBLK",
         [](bool s, bool r) { return C::lowPrioritySymbologyMessage(SymbologyAztecCode, s, r); },
         [](bool s) { return C::lowPrioritySymbologyMessage(SymbologyAztecCode, s); }, "B",
         C::lowPrioritySymbologyStatusMessage},
        {"PRFPTO", [](bool s, bool r) { return C::symbologyTimeoutMessage(500, s, r); },
         [](bool s) { return C::symbologyTimeoutMessage(500, s); }, "0500",
         C::symbologyTimeoutStatusMessage},
        {"DECWIN", [](bool s, bool r) { return C::enableCenteringMessage(false, s, r); },
         [](bool s) { return C::enableCenteringMessage(false, s); }, "0",
         C::enableCenteringStatusMessage},
        {"DECTOP",
         [](bool s, bool r) { return C::topOfCenteringWindowAdjustmentMessage(40, s, r); },
         [](bool s) { return C::topOfCenteringWindowAdjustmentMessage(40, s); }, "040",
         C::topOfCenteringWindowAdjustmentStatusMessage},
        {"DECBOT",
         [](bool s, bool r) { return C::bottomOfCenteringWindowAdjustmentMessage(60, s, r); },
         [](bool s) { return C::bottomOfCenteringWindowAdjustmentMessage(60, s); }, "060",
         C::bottomOfCenteringWindowAdjustmentStatusMessage},
        {"DECLFT",
         [](bool s, bool r) { return C::leftOfCenteringWindowAdjustmentMessage(5, s, r); },
         [](bool s) { return C::leftOfCenteringWindowAdjustmentMessage(5, s); }, "005",
         C::leftOfCenteringWindowAdjustmentStatusMessage},
        {"DECRGT",
         [](bool s, bool r) { return C::rightOfCenteringWindowAdjustmentMessage(100, s, r); },
         [](bool s) { return C::rightOfCenteringWindowAdjustmentMessage(100, s); }, "100",
         C::rightOfCenteringWindowAdjustmentStatusMessage},
    };
    ASSERT_EQ(rows.size(), 22u);
    for (const Row& row : rows) {
        const std::string m = row.mnemonic;
        EXPECT_EQ(textOf(row.set(true)), menu(m + row.value + ".")) << m;
        EXPECT_EQ(textOf(row.set(false)), menu(m + row.value + "!")) << m;
        EXPECT_EQ(row.full(true, false), row.set(true)) << m;
        EXPECT_EQ(textOf(row.full(true, true)), menu(m + "?.")) << m;
        EXPECT_EQ(textOf(row.full(false, true)), menu(m + "?!")) << m;
        EXPECT_EQ(textOf(row.status()), menu(m + "?!")) << m;
    }
    // The header switch has the setting forms only.
    EXPECT_EQ(textOf(C::enableDecoderHeaderMessage(true, false)), menu("DECHDR1!"));
    EXPECT_EQ(textOf(C::enableDecoderHeaderMessage(false, true, true)), menu("DECHDR?."));
}

TEST(DecoderCommandsTest, NumbersAreClampedAndPadded) {
    struct Case {
        std::function<Bytes(std::int32_t)> build;
        std::int32_t value;
        const char* payload;
    };
    const auto unsaved = [](Bytes (*f)(std::int32_t, bool)) {
        return [f](std::int32_t v) { return f(v, false); };
    };
    const std::vector<Case> cases = {
        {unsaved(C::goodReadDelayInMilisecondsMessage), -5, "DLYGRD00000"},
        {unsaved(C::goodReadDelayInMilisecondsMessage), 99999, "DLYGRD30000"},
        {unsaved(C::goodReadDelayInMilisecondsMessage), INT32_MIN, "DLYGRD00000"},
        {unsaved(C::serialTriggerTimeoutInMilisecondsMessage), 300001, "TRGSTO300000"},
        {unsaved(C::serialTriggerTimeoutInMilisecondsMessage), 0, "TRGSTO000000"},
        {unsaved(C::symbologyTimeoutMessage), 50, "PRFPTO0100"},
        {unsaved(C::symbologyTimeoutMessage), 5000, "PRFPTO3000"},
        {unsaved(C::goodReadNumberOfBeepsMessage), 0, "BEPRPT1"},
        {unsaved(C::goodReadNumberOfBeepsMessage), 12, "BEPRPT9"},
        {unsaved(C::errorReadNumberOfBeepsMessage), -1, "BEPERR1"},
        {unsaved(C::leftOfCenteringWindowAdjustmentMessage), 5, "DECLFT005"},
        {unsaved(C::leftOfCenteringWindowAdjustmentMessage), 250, "DECLFT100"},
        {unsaved(C::topOfCenteringWindowAdjustmentMessage), -7, "DECTOP000"},
        {unsaved(C::bottomOfCenteringWindowAdjustmentMessage), INT32_MAX, "DECBOT100"},
        {unsaved(C::rightOfCenteringWindowAdjustmentMessage), 7, "DECRGT007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.build(c.value)), menu(std::string(c.payload) + "!"));
    EXPECT_EQ(textOf(C::goodReadDelayInMilisecondsMessage(250, true)), menu("DLYGRD00250."));
}

TEST(DecoderCommandsTest, EnumerationsAndFixedSettings) {
    const auto body = [](const Bytes& b) { return textOf(b).substr(3); };
    EXPECT_EQ(body(C::goodReadBeeperVolumeMessage(BeeperVolumeLow, false)), "BEPLVL1!");
    EXPECT_EQ(body(C::goodReadBeeperVolumeMessage(BeeperVolumeMedium, false)), "BEPLVL2!");
    EXPECT_EQ(body(C::goodReadBeeperVolumeMessage(BeeperVolumeOff, false)), "BEPLVL0!");
    EXPECT_EQ(body(C::goodReadBeeperPitchMessage(BeeperPitchMedium, false)), "BEPFQ12700!");
    EXPECT_EQ(body(C::goodReadBeeperPitchMessage(BeeperPitchHigh, false)), "BEPFQ14200!");
    EXPECT_EQ(body(C::errorReadBeeperPitchMessage(BeeperErrorPitchMedium, false)), "BEPFQ2250!");
    EXPECT_EQ(body(C::errorReadBeeperPitchMessage(BeeperErrorPitchHigh, false)), "BEPFQ24200!");
    EXPECT_EQ(body(C::goodReadBeeperDurationMessage(BeeperDurationNormal, false)), "BEPBIP0!");
    EXPECT_EQ(body(C::enableAimerModeMessage(false, false)), "SCNAIM0!");
    // A value that is no enumerator adds nothing; the frame is still built.
    EXPECT_EQ(body(C::goodReadBeeperVolumeMessage(static_cast<BeeperVolume>(7), false)), "BEPLVL!");
    EXPECT_EQ(body(C::goodReadBeeperPitchMessage(static_cast<BeeperPitch>(-1), true)), "BEPFQ1.");
    EXPECT_EQ(body(C::goodReadBeeperDurationMessage(static_cast<BeeperDuration>(2), false)),
              "BEPBIP!");

    EXPECT_EQ(body(C::enableEnhancedManualTriggerModeMessage(false, false)), "PAPHHF!");
    EXPECT_EQ(body(C::optimizeForMobileReadingMessage(false, false)), "PAPHHF!");
    EXPECT_EQ(body(C::optimizeForMobileReadingMessage(true, true)), "PAPHHC.");
    EXPECT_EQ(body(C::preferredSymbologyToDefaultMessageNonVolatile(true)), "PRFENA1.");
    EXPECT_EQ(body(C::enableAimer(false)), "SCNAIM2!");
    EXPECT_EQ(body(C::disableAimer(true)), "SCNAIM0.");
    EXPECT_EQ(body(C::enableIllumincation(true)), "SCNLED1.");
    EXPECT_EQ(body(C::disableIllumincation(false)), "SCNLED0!");
    EXPECT_EQ(body(C::enableAllSymbologiesMessageSaveNonVolatile(true)), "ALLENA1.");
    EXPECT_EQ(body(C::disableAllSymbologiesMessageSaveNonVolatile(false)), "ALLENA0!");
}

TEST(DecoderToolsTest, EverySymbologyHasItsOwnCodeAndReadsBack) {
    std::vector<bool> used(256, false);
    for (int s = SymbologyAll; s <= SymbologyUndefined; ++s) {
        const std::uint8_t code = DecoderTools::lookUpSymbologyCode(static_cast<Symbology>(s));
        EXPECT_FALSE(used[code]) << s;
        used[code] = true;
        EXPECT_EQ(DecoderTools::lookUpSymbologyFromCode(code), s);
        // Never a byte with a meaning of its own inside a menu command or an answer.
        EXPECT_TRUE(std::isalnum(code)) << s;
        EXPECT_EQ(DecoderTools::ConverBytetoNSData(code), Bytes{code});
        EXPECT_EQ(textOf(C::highPrioritySymbologyMessage(static_cast<Symbology>(s), false)),
                  menu(std::string("PRFCOD") + static_cast<char>(code) + "!"));
    }
    for (int byte = 0; byte < 256; ++byte) {
        if (!used[byte]) {
            EXPECT_EQ(DecoderTools::lookUpSymbologyFromCode(static_cast<std::uint8_t>(byte)),
                      SymbologyUndefined);
        }
    }
    EXPECT_EQ(DecoderTools::lookUpSymbologyCode(static_cast<Symbology>(56)),
              DecoderTools::lookUpSymbologyCode(SymbologyUndefined));
    EXPECT_EQ(DecoderTools::lookUpSymbologyCode(static_cast<Symbology>(-1)),
              DecoderTools::lookUpSymbologyCode(SymbologyUndefined));
}

// The barcode header's code byte, against the documented table (not the library's own string):
// every documented code but the one for "all symbologies" names the symbology of a read; every
// other byte is unknown and reads as SymbologyUndefined.
TEST(DecoderToolsTest, BarcodeCodeByteGivesTheDocumentedSymbologyOrUndefined) {
    // A code byte as it stands in the header of a read, with the symbology it must give. The code
    // is a char so that the table can be compared letter by letter with the documentation.
    struct Row {
        char code;
        Symbology symbology;
    };
    // clang-format off
    const std::vector<Row> documented = {
        {'A', SymbologyAustralianPost}, {'B', SymbologyAztecCode},
        {'C', SymbologyBritishPost}, {'D', SymbologyCanadianPost}, {'E', SymbologyChinaPost},
        {'F', SymbologyChineseSensibleCode}, {'G', SymbologyCodabar}, {'H', SymbologyCodablockA},
        {'I', SymbologyCodablockF}, {'J', SymbologyCode11}, {'K', SymbologyCode128},
        {'L', SymbologyGS1_128}, {'M', SymbologyCode32Pharmaceutical}, {'N', SymbologyCode39},
        {'O', SymbologyCode49}, {'P', SymbologyCode93And93i}, {'Q', SymbologyDataMatrix},
        {'R', SymbologyEAN13}, {'S', SymbologyEAN13WithAddOn},
        {'T', SymbologyEAN13WithExtendedCouponCode}, {'U', SymbologyEAN8},
        {'V', SymbologyEAN8WithAddOn}, {'W', SymbologyGS1Composite}, {'X', SymbologyGS1DataBar},
        {'Y', SymbologyInfoMail}, {'Z', SymbologyIntelligentMailBarcode},
        {'a', SymbologyInterleaved2Of5}, {'b', SymbologyJapanesePost}, {'c', SymbologyKIXPost},
        {'d', SymbologyKoreaPost}, {'e', SymbologyMatrix2Of5}, {'f', SymbologyMaxiCode},
        {'g', SymbologyMicroPDF417}, {'h', SymbologyMSI}, {'i', SymbologyNEC2Of5},
        {'j', SymbologyOCRMICR}, {'k', SymbologyOCRSEMIFont}, {'l', SymbologyOCRA},
        {'m', SymbologyOCRB}, {'n', SymbologyPDF417}, {'o', SymbologyPlanetCode},
        {'p', SymbologyPostal4i}, {'q', SymbologyPostnet}, {'r', SymbologyQRCodeAndMicroQRCode},
        {'s', SymbologyStraight2Of5IATA}, {'t', SymbologyStraight2Of5Industrial},
        {'u', SymbologyTCIFLinkedCode39}, {'v', SymbologyTelepen}, {'w', SymbologyUPCA},
        {'x', SymbologyUPCAWithAddOn}, {'y', SymbologyUPCAWithExtendedCouponCode},
        {'z', SymbologyUPCE}, {'1', SymbologyUPCEWithAddOn}, {'2', SymbologyUPCE1},
        {'9', SymbologyUndefined}
    };
    // clang-format on
    std::vector<bool> listed(256, false);
    for (const Row& row : documented) {
        // Converted to an unsigned byte because it serves both as the argument and as the index
        // into the 256 marks.
        const auto code = static_cast<std::uint8_t>(row.code);
        listed[code] = true;
        EXPECT_EQ(DecoderTools::symbologyOfBarcodeCode(code), row.symbology) << row.code;
    }
    // There are 26 capitals, 26 small letters and the digits 1, 2 and 9, which makes 55. The check
    // fails when an enumerator is added before SymbologyUndefined without a row here.
    EXPECT_EQ(documented.size(), static_cast<std::size_t>(SymbologyUndefined));
    // The general lookup reads this code back as SymbologyAll, since the priority command uses it
    // for that. A single read cannot be of all symbologies, so this function must answer
    // differently.
    EXPECT_EQ(DecoderTools::symbologyOfBarcodeCode('0'), SymbologyUndefined);  // "all"
    for (int byte = 0; byte < 256; ++byte) {
        // Listed codes were checked above, which leaves 201 bytes, '0' among them.
        if (listed[static_cast<std::size_t>(byte)]) continue;
        EXPECT_EQ(DecoderTools::symbologyOfBarcodeCode(static_cast<std::uint8_t>(byte)),
                  SymbologyUndefined)
            << byte;
    }
}

}  // namespace
}  // namespace trevano
