/*
 * Checks the text that the DecoderCommands setters write for each symbology record: a three-byte
 * header, sub-commands made of a mnemonic and its value with semicolons between them, and a last
 * byte that is '.' when the bool argument is true and '!' when it is false. The first test walks a
 * table in which each row builds its own record, so no state passes between rows. The other two
 * cover a record that is sent more than once and enum values that have no enumerator. Setters
 * change the record they are given, so its lengths are read after the call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BytesText.h"
#include "commands/DecoderCommands.h"

namespace trevano {
namespace {

using testing::textOf;

using C = DecoderCommands;

// One row of the table. The expected text leaves out the header because the loop puts it in front,
// and the name only labels a failure.
struct Case {
    const char* name;
    // Builds the message and checks the record's corrected lengths.
    std::function<Bytes()> build;
    const char* expected;  // after the header
};

// Sets the fields by name, so it fits any default-constructible record with these three, wherever
// they stand in it. Fields it does not set keep what R's default construction gives them.
template <class R>
R lengths(bool enabled, std::int32_t min, std::int32_t max) {
    R r;
    r.enabled = enabled;
    r.minMessageLength = min;
    r.maxMessageLength = max;
    return r;
}

// One case per record. Switches follow a mixed pattern so that two sub-commands swapped in the
// order would show; out-of-range lengths check the correction written back into the record.
TEST(DecoderSymbologyCommandsTest, EveryRecord) {
    const std::vector<Case> cases = {
        {"UPCA",
         [] {
             // The initializers are positional and follow the order of the sub-commands, so a
             // field moved within the record shows up here as a wrong digit.
             UPCA r{true, false, false, true,
                    true, false, true,  UPCA_EAN13_ExtendedCouponCodeRequireConcatenation};
             return C::setUPCAMessage(r, true);
         },
         "UPAENA1;UPACKX0;UPANSX0;UPAAD21;UPAAD51;UPAAPR0;UPAADS1;CPNENA2."},
        {"UPCE0",
         [] {
             // The first and last flags differ on purpose for the reader: UPEEN01 is UPEEN0 with
             // value 1, and UPEEN10 is UPEEN1 with value 0.
             UPCE0 r{true, false, false, true, true, false, true, false, false};
             return C::setUPCE0Message(r, false);
         },
         "UPEEN01;UPEEXP0;UPEARQ0;UPEADS1;UPECKX1;UPENSX0;UPEAD21;UPEAD50;UPEEN10!"},
        {"EAN13",
         [] {
             EAN13 r{true, false, false, true, true, false, true};
             return C::setEAN13Message(r, true);
         },
         "E13ENA1;E13CKX0;E13AD20;E13AD51;E13ARQ1;E13ADS0;E13ISB1."},
        {"EAN8",
         [] {
             EAN8 r{false, true, true, false, false, true};
             return C::setEAN8Message(r, false);
         },
         "EA8ENA0;EA8CKX1;EA8AD21;EA8AD50;EA8ARQ0;EA8ADS1!"},
        {"Codabar",
         [] {
             Codabar r{true, false, CodabarCheckCharValidateAndTransmit, CodabarConcatenationOn,
                       1,    99};
             // The message is kept in a local because the checks must run after the setter has
             // corrected r and before r goes out of scope. Here 1 is raised to 2 and 99 lowered to
             // 60, and the text carries the corrected values, padded to two digits.
             Bytes b = C::setCodabarMessage(r, true);
             EXPECT_EQ(r.minMessageLength, 2);
             EXPECT_EQ(r.maxMessageLength, 60);
             return b;
         },
         "CBRENA1;CBRSSX0;CBRCK22;CBRCCT1;CBRMIN02;CBRMAX60."},
        {"Code39",
         [] {
             // Only the maximum is out of range: 4 stays as it is and 60 becomes 48.
             Code39 r{true, false, Code39CheckCharValidateAndTransmit, 4, 60, false, false, true};
             Bytes b = C::setCode39Message(r, true);
             EXPECT_EQ(r.minMessageLength, 4);
             EXPECT_EQ(r.maxMessageLength, 48);
             return b;
         },
         "C39ENA1;C39SSX0;C39CK22;C39MIN04;C39MAX48;C39APP0;C39B320;C39ASC1."},
        {"Interleaved2of5",
         [] {
             // Both lengths lie one step outside the range, which pins its exact ends: 1 becomes 2
             // and 81 becomes 80.
             Interleaved2of5 r{false, Interleaved2of5CheckCharValidateNotTransmitted, 1, 81};
             Bytes b = C::setInterleaved2of5Message(r, false);
             EXPECT_EQ(r.minMessageLength, 2);
             EXPECT_EQ(r.maxMessageLength, 80);
             return b;
         },
         "I25ENA0;I25CK21;I25MIN02;I25MAX80!"},
        {"NEC2of5",
         [] {
             NEC2of5 r{true, NEC2of5CheckCharNoCheckChar, 10, 20};
             return C::setNEC2of5Message(r, false);
         },
         "N25ENA1;N25CK20;N25MIN10;N25MAX20!"},
        {"Code93",
         [] {
             // The lower end is 0 here, so -1 becomes 0 and not 1 as in the records that follow.
             auto r = lengths<Code93>(true, -1, 90);
             Bytes b = C::setCode93Message(r, false);
             EXPECT_EQ(r.minMessageLength, 0);
             EXPECT_EQ(r.maxMessageLength, 80);
             return b;
         },
         "C93ENA1;C93MIN00;C93MAX80!"},
        {"Straight2of5Industrial",
         [] {
             auto r = lengths<Straight2of5Industrial>(false, 0, 49);
             return C::setStraight2of5IndustrialMessage(r, false);
         },
         "R25ENA0;R25MIN01;R25MAX48!"},
        {"Straight2of5IATA",
         [] {
             // 48 is the upper end itself and must pass unchanged; the row before shows 49 being
             // cut to it.
             auto r = lengths<Straight2of5IATA>(true, 5, 48);
             return C::setStraight2of5IATAMessage(r, true);
         },
         "A25ENA1;A25MIN05;A25MAX48."},
        {"Matrix2of5",
         [] {
             auto r = lengths<Matrix2of5>(true, 0, 81);
             return C::setMatrix2of5Message(r, false);
         },
         "X25ENA1;X25MIN01;X25MAX80!"},
        {"Code11",
         [] {
             // The digit sent need not match the enumerator's name: Code11CheckDigit1 goes out as
             // 0.
             Code11 r{true, 0, 81, Code11CheckDigit1};
             return C::setCode11Message(r, false);
         },
         "C11ENA1;C11MIN01;C11MAX80;C11CK20!"},
        {"Code128",
         [] {
             // The maximum reaches 90, the minimum only 80.
             Code128 r{true, 85, 85, true};
             Bytes b = C::setCode128Message(r, false);
             EXPECT_EQ(r.minMessageLength, 80);
             EXPECT_EQ(r.maxMessageLength, 85);
             return b;
         },
         "128ENA1;128MIN80;128MAX85;ISBENA1!"},
        {"GS1_128",
         [] {
             // The maximum may be 0, the minimum not.
             auto r = lengths<GS1_128>(false, 0, 0);
             Bytes b = C::setGS1_128Message(r, false);
             // Each length is corrected on its own. The minimum ends above the maximum, and the
             // setter neither swaps them nor raises the maximum.
             EXPECT_EQ(r.minMessageLength, 1);
             EXPECT_EQ(r.maxMessageLength, 0);
             return b;
         },
         "GS1ENA0;GS1MIN01;GS1MAX00!"},
        {"Telepen",
         [] {
             Telepen r{true, 0, 61, TelepenOutputOriginal};
             return C::setTelepenMessage(r, false);
         },
         "TELENA1;TELMIN01;TELMAX60;TELOLD1!"},
        {"MSI",
         [] {
             MSI r{true, 3, 49, MSICheckCharDisableCeckChar};
             return C::setMSIMessage(r, false);
         },
         "MSIENA1;MSIMIN04;MSIMAX48;MSICHK6!"},
        {"GS1DataBarOmnidirectional",
         [] {
             // The composite lengths are padded to four digits, so 0 goes out as 0001, and 9999 is
             // cut to 2435.
             GS1DataBarOmnidirectional r{true, false, true, 0, 9999, GS1EmulationdOff};
             Bytes b = C::setGS1DataBarOmnidirectionalMessage(r, false);
             EXPECT_EQ(r.compositeCodeMinMessageLength, 1);
             EXPECT_EQ(r.compositeCodeMaxMessageLength, 2435);
             return b;
         },
         "RSSENA1;COMENA0;COMUPC1;COMMIN0001;COMMAX2435;EANEMU0!"},
        {"GS1DataBarLimited",
         [] {
             GS1DataBarLimited r{false, true, false, 12, 2435, GS1Emulation128};
             return C::setGS1DataBarLimitedMessage(r, true);
         },
         "RSLENA0;COMENA1;COMUPC0;COMMIN0012;COMMAX2435;EANEMU1."},
        {"GS1DataBarExpanded",
         [] {
             // This record has two pairs of lengths with different ranges and widths: 3 and 75
             // become 04 and 74 in two digits, while 1 and 100 stay and go out as 0001 and 0100.
             GS1DataBarExpanded r{true, 3, 75,  true,
                                  true, 1, 100, GS1EmulationdEAN8toEAN13Conversion};
             return C::setGS1DataBarExpandedMessage(r, false);
         },
         "RSEENA1;RSEMIN04;RSEMAX74;COMENA1;COMUPC1;COMMIN0001;COMMAX0100;EANEMU4!"},
        {"CodablockA",
         [] {
             auto r = lengths<CodablockA>(true, 0, 601);
             return C::setCodablockAMessage(r, false);
         },
         "CBAENA1;CBAMIN0001;CBAMAX0600!"},
        {"CodablockF",
         [] {
             // The minimum sits on the upper end and stays, and 3000 is cut down to it, so both go
             // out as 2048.
             auto r = lengths<CodablockF>(false, 2048, 3000);
             return C::setCodablockFMessage(r, false);
         },
         "CBFENA0;CBFMIN2048;CBFMAX2048!"},
        {"PDF417",
         [] {
             auto r = lengths<PDF417>(true, 1, 2750);
             return C::setPDF417Message(r, false);
         },
         "PDFENA1;PDFMIN0001;PDFMAX2750!"},
        {"DataMatrix",
         [] {
             auto r = lengths<DataMatrix>(true, 10, 4000);
             return C::setDataMatrixMessage(r, false);
         },
         "IDMENA1;IDMMIN0010;IDMMAX3116!"},
        {"MaxiCode",
         [] {
             auto r = lengths<MaxiCode>(true, 1, 7834);
             return C::setMaxiCodeMessage(r, false);
         },
         "MAXENA1;MAXMIN0001;MAXMAX7833!"},
        {"Aztec",
         [] {
             auto r = lengths<Aztec>(false, 3832, 3832);
             return C::setAztecMessage(r, false);
         },
         "AZTENA0;AZTMIN3832;AZTMAX3832!"},
        {"ChineseSensible",
         [] {
             auto r = lengths<ChineseSensible>(true, -5, 7833);
             return C::setChineseSensibleMessage(r, false);
         },
         "HX_ENA1;HX_MIN0001;HX_MAX7833!"},
        {"MicroPDF417",
         [] {
             auto r = lengths<MicroPDF417>(true, 366, 367);
             return C::setMicroPDF417Message(r, false);
         },
         "MPDENA1;MPDMIN0366;MPDMAX0366!"},
        {"TCIFLinkedCode39",
         [] {
             // With a single sub-command there is no semicolon; the terminator follows it
             // directly.
             TCIFLinkedCode39 r{true};
             return C::setTCIFLinkedCode39Message(r, false);
         },
         "T39ENA1!"},
        {"QRCode",
         [] {
             auto r = lengths<QRCode>(true, 1, 7);
             return C::setQRCodeMessage(r, false);
         },
         "QRCENA1;QRCMIN0001;QRCMAX0007!"},
    };
    // Guards against a row lost in an edit. A new record needs a new row and a higher count here.
    ASSERT_EQ(cases.size(), 30u);
    for (const Case& c : cases) {
        // The hex escape ends at 'M', which is no hex digit, so the header is the bytes 0x16, 'M'
        // and carriage return.
        EXPECT_EQ(textOf(c.build()), "\x16M\r" + std::string(c.expected)) << c.name;
    }
}

TEST(DecoderSymbologyCommandsTest, LengthsAreCorrectedEveryTime) {
    Code39 code39;
    code39.minMessageLength = -3;
    EXPECT_NE(textOf(C::setCode39Message(code39, false)).find("C39MIN00;"), std::string::npos);
    EXPECT_EQ(code39.minMessageLength, 0);

    // One record serves both calls, so the correction has to look at the current value each time:
    // 10000 becomes 7089, then 0 becomes 1.
    QRCode qr;
    qr.maxMessageLength = 10000;
    EXPECT_NE(textOf(C::setQRCodeMessage(qr, false)).find("QRCMAX7089!"), std::string::npos);
    EXPECT_EQ(qr.maxMessageLength, 7089);
    qr.maxMessageLength = 0;  // the caller changes it again: corrected again
    EXPECT_NE(textOf(C::setQRCodeMessage(qr, false)).find("QRCMAX0001!"), std::string::npos);
    EXPECT_EQ(qr.maxMessageLength, 1);
}

TEST(DecoderSymbologyCommandsTest, AChoiceOutsideItsEnumeratorsWritesNothingButItsSeparator) {
    // The fields left alone appear in the expected text with their defaults, so changing a default
    // of UPCA breaks this test too.
    UPCA upca;
    upca.extendedCouponCode = static_cast<UPCA_EAN13_ExtendedCouponCode>(3);
    upca.enableAddendaSeparator = false;
    EXPECT_EQ(textOf(C::setUPCAMessage(upca, true)),
              "\x16M\rUPAENA1;UPACKX1;UPANSX1;UPAAD20;UPAAD50;UPAAPR0;UPAADS0;.");

    Codabar codabar;
    // Here the choice sits in the middle of the message, so the missing CBRCK2 sub-command leaves
    // two semicolons in a row.
    codabar.checkCharStatus = static_cast<CodabarCheckChar>(-1);
    const std::string text = textOf(C::setCodabarMessage(codabar, false));
    EXPECT_NE(text.find("CBRSSX0;;CBRCCT0;"), std::string::npos) << text;

    GS1DataBarExpanded expanded;
    expanded.emulationMode = static_cast<GS1Emulation>(5);
    const std::string tail = textOf(C::setGS1DataBarExpandedMessage(expanded, false));
    // The last 12 characters are the ten of COMMAX2435, the semicolon and the terminator, with
    // nothing where EANEMU would stand. A text shorter than that would make the subtraction wrap
    // and substr throw.
    EXPECT_EQ(tail.substr(tail.size() - 12), "COMMAX2435;!");
}

}  // namespace
}  // namespace trevano
