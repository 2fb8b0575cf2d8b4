// The decoder end to end: the real backend against the virtual sled's scan engine.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "processors/DecoderDataProcessor.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/LinkCounters.h"
#include "trevano/Trevano.h"
#include "trevano/TrevanoException.h"
#include "unit/decoder/DecoderOnSled.h"
#include "unit/decoder/DecoderRecorder.h"

namespace trevano {
namespace {

using testing::DecoderRecorder;
using Events = std::vector<std::string>;

// Drives the public device calls against a simulated scan engine and compares both ends of the
// link. Every test but the last opens with start(), makes its calls, and then lets settle() run
// the queue so that commands and answers can travel. The engine's side is read through setting(),
// savedSetting(), commands() and rejected(), while events() lists what the application's callbacks
// heard, in order, as text. Reading events() also empties it, so each comparison covers only what
// came since the previous one. Commands for pass-through and expected byte strings are written as
// text and turned into Bytes.
Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

using DecoderEndToEnd = testing::DecoderOnSled;

// Every setting with a status form: written, queried, reported through its callback.
TEST_F(DecoderEndToEnd, EverySettingWrittenQueriedAndReported) {
    start();
    struct Row {
        const char* mnemonic;
        std::function<void()> set;
        std::function<void()> query;
        std::string stored;
        const char* event;
    };
    // A lambda cannot capture a member by name, so the pointer is copied into a local that each
    // row captures by value.
    Trevano* d = device;
    // What the engine stores and what the callback reports may differ: BeeperVolumeLow is stored
    // as "1" and reported as 0. Some rows pass values beyond the limit to pin the clamping: 12
    // error beeps become 9, a trigger timeout of 400000 becomes 300000, a preferred symbology
    // timeout of 50 becomes 0100, and a left edge of -4 becomes 000. The stored text keeps its
    // leading zeros, as in 00250 for a delay of 250.
    const std::vector<Row> rows = {
        {"BEPPWR", [d] { d->enableDecoderPowerUpBeep(false); },
         [d] { d->requestDecoderPowerUpBeepStatus(); }, "0", "powerUpBeep:0"},
        {"BEPTRG", [d] { d->enableDecoderTriggerClick(true, false); },
         [d] { d->requestDecoderTriggerClickStatus(); }, "1", "triggerClick:1"},
        {"BEPBEP", [d] { d->enableDecoderBeeperForGoodRead(false, false); },
         [d] { d->requestDecoderBeeperForGoodReadStatus(); }, "0", "goodReadBeep:0"},
        {"BEPLVL", [d] { d->setDecoderGoodReadBeeperVolume(BeeperVolumeLow, false); },
         [d] { d->requestDecoderGoodReadBeeperVolumeStatus(); }, "1", "volume:0"},
        {"BEPFQ1", [d] { d->setDecoderBeeperPitchGoodRead(BeeperPitchHigh, false); },
         [d] { d->requestDecoderBeeperPitchGoodReadStatus(); }, "4200", "pitch:2"},
        {"BEPFQ2", [d] { d->setDecoderBeeperPitchError(BeeperErrorPitchRazz, false); },
         [d] { d->requestDecoderBeeperPitchErrorStatus(); }, "800", "errorPitch:0"},
        {"BEPBIP", [d] { d->setDecoderBeeperDurationGoodRead(BeeperDurationShort, false); },
         [d] { d->requestDecoderBeeperDurationGoodReadStatus(); }, "1", "duration:0"},
        {"BEPRPT", [d] { d->setDecoderNumberOfBeepsGoodRead(3, false); },
         [d] { d->requestDecoderNumberOfBeepsGoodReadStatus(); }, "3", "goodReadBeeps:3"},
        {"BEPERR", [d] { d->setDecoderNumberOfBeepsError(12, false); },
         [d] { d->requestDecoderNumberOfBeepsErrorStatus(); }, "9", "errorBeeps:9"},
        {"DLYGRD", [d] { d->setDecoderGoodReadDelayInMilliSeconds(250, false); },
         [d] { d->requestDecoderGoodReadDelayInMilliSecondsStatus(); }, "00250", "delay:250"},
        {"PAPHH", [d] { d->enableDecoderEnhancedManualTriggerMode(true, false); },
         [d] { d->requestDecoderEnhancedManualTriggerModeStatus(); }, "S", "manualTrigger:PAPHHS"},
        {"TRGSTO", [d] { d->setDecoderSerialTriggerTimeoutInMilliSeconds(400000, false); },
         [d] { d->requestDecoderSerialTriggerTimeoutInMilliSecondsStatus(); }, "300000",
         "triggerTimeout:300000"},
        {"SCNAIM", [d] { d->enableDecoderInterlacedAimerMode(false, false); },
         [d] { d->requestDecoderInterlacedAimerModeStatus(); }, "0", "aimer:0"},
        {"PRFENA", [d] { d->enableDecoderPreferredSymbology(true, false); },
         [d] { d->requestDecoderPreferredSymbologyStatus(); }, "1", "preferred:1"},
        {"PRFCOD",
         [d] { d->setDecoderHighPrioritySymbology(SymbologyQRCodeAndMicroQRCode, false); },
         // 'r': the documented code of the QR code symbology.
         [d] { d->requestDecoderHighPrioritySymbologyStatus(); }, "r", "high:44"},
        {"PRFBLK", [d] { d->setDecoderLowPrioritySymbology(SymbologyAll, false); },
         [d] { d->requestDecoderLowPrioritySymbologyStatus(); }, "0", "low:0"},
        {"PRFPTO", [d] { d->setDecoderPreferredSymbologyTimeoutInMilliSeconds(50, false); },
         [d] { d->requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus(); }, "0100",
         "preferredTimeout:100"},
        {"DECWIN", [d] { d->enableDecoderCentering(true, false); },
         [d] { d->requestDecoderCenteringStatus(); }, "1", "centering:1"},
        {"DECTOP", [d] { d->setDecoderTopOfCenteringWindow(30, false); },
         [d] { d->requestDecoderTopOfCenteringWindowStatus(); }, "030", "top:30"},
        {"DECBOT", [d] { d->setDecoderBottomOfCenteringWindow(70, false); },
         [d] { d->requestDecoderBottomOfCenteringWindowStatus(); }, "070", "bottom:70"},
        {"DECLFT", [d] { d->setDecoderLeftOfCenteringWindow(-4, false); },
         [d] { d->requestDecoderLeftOfCenteringWindowStatus(); }, "000", "left:0"},
        {"DECRGT", [d] { d->setDecoderRightOfCenteringWindow(100, false); },
         [d] { d->requestDecoderRightOfCenteringWindowStatus(); }, "100", "right:100"},
    };
    for (const Row& row : rows) {
        row.set();
        settle(0.5);
        EXPECT_EQ(engine->setting(row.mnemonic), row.stored) << row.mnemonic;
        // Emptied before the query, because the echo reads the same as the status answer: left in
        // place, the volume row would see volume:0 twice and fail against its single expected
        // event.
        events();  // the setting's own echo
        row.query();
        settle(0.5);
        EXPECT_EQ(events(), Events{row.event}) << row.mnemonic;
    }
    // One engine serves the whole table, so this single check covers the set and query commands of
    // every row.
    EXPECT_EQ(engine->rejected(), 0u);
}

TEST_F(DecoderEndToEnd, IdentityAndFixedSettings) {
    start();
    device->requestDecoderRevision();
    device->requestDecoderDriverRevision();
    device->requestDecoderSoftwareRevision();
    device->requestEngineSerialNumber();
    device->requestDecoderSerialNumber();
    // The five requests go out without waiting in between, so the expected list also pins that the
    // answers come back in the order of the requests.
    settle(2.0);
    EXPECT_EQ(events(), (Events{"revision:REV_DR 31.04.02 engine", "driver:REV_SD2.18",
                                "software:REV_WA5.1.7", "engineSerial:USBSRNEN0042917",
                                "serial:DS12345678"}));

    // The last argument decides whether a change is kept. Calls made with false are checked below
    // through setting(), the value in force, and those made with true through savedSetting().
    device->disableDecoderAimer(false);
    device->disableDecoderIllumination(true);
    device->setDecoderPreferredSymbologyToDefaultPersistSetting(true);
    // This has no setting of its own name on the engine: it shows up as "C" in PAPHH, the same
    // setting that holds "S" for the enhanced manual trigger mode.
    device->enableDecoderOptimizationsForMobilePhoneReading(true, false);
    device->disableAllSymbologiesPersistSetting(false);
    settle(2.0);
    EXPECT_EQ(engine->setting("SCNAIM"), "0");
    EXPECT_EQ(engine->savedSetting("SCNLED"), "0");
    EXPECT_EQ(engine->savedSetting("PRFENA"), "1");
    EXPECT_EQ(engine->setting("PAPHH"), "C");
    EXPECT_EQ(engine->setting("QRCENA"), "0");
    EXPECT_EQ(engine->rejected(), 0u);
    EXPECT_THROW(device->isOptimizedForMobilePhoneReading(), TrevanoException);
}

TEST_F(DecoderEndToEnd, SavedSettingsSurviveAPowerCycleUnsavedOnesDoNot) {
    start();
    device->setDecoderGoodReadBeeperVolume(BeeperVolumeHigh, true);
    device->setDecoderGoodReadDelayInMilliSeconds(1200, false);
    settle();
    // The settle() before this matters: both commands must have reached the engine first. The
    // volume was written with true and survives as 3, while the delay of 1200 was written with
    // false and gives way to 750.
    engine->powerCycle();
    EXPECT_EQ(engine->setting("BEPLVL"), "3");
    EXPECT_EQ(engine->setting("DLYGRD"), "750");  // back to what was saved
    device->requestDecoderGoodReadDelayInMilliSecondsStatus();
    settle();
    // Every answer is reported, the echo of a setting too.
    EXPECT_EQ(events(), (Events{"volume:2", "delay:1200", "delay:750"}));
}

// Every symbology record reaches the engine whole: each sub-command accepted and stored.
TEST_F(DecoderEndToEnd, SymbologyConfigurationsAreAccepted) {
    start();
    Code39 code39;
    // Over the limit on purpose. The setter works on the caller's own record, so after the call
    // the field itself reads 48, the same value the engine has saved.
    code39.maxMessageLength = 60;
    code39.enableFullASCII = true;
    device->setDecoderCode39Configuration(code39, true);
    QRCode qr;
    qr.enabled = false;
    qr.maxMessageLength = 10000;
    device->setDecoderQRCodeConfiguration(qr, false);
    UPCA upca;
    UPCE0 upce0;
    EAN13 ean13;
    EAN8 ean8;
    Codabar codabar;
    Interleaved2of5 i25;
    NEC2of5 n25;
    Code93 c93;
    Straight2of5Industrial r25;
    Straight2of5IATA a25;
    Matrix2of5 x25;
    Code11 c11;
    Code128 c128;
    GS1_128 gs1;
    Telepen telepen;
    MSI msi;
    GS1DataBarOmnidirectional omni;
    GS1DataBarLimited limited;
    CodablockA cba;
    CodablockF cbf;
    PDF417 pdf;
    DataMatrix idm;
    MaxiCode maxi;
    Aztec aztec;
    ChineseSensible hx;
    MicroPDF417 mpd;
    TCIFLinkedCode39 t39;
    device->setDecoderUPCAConfiguration(upca, false);
    device->setDecoderUPCE0Configuration(upce0, false);
    device->setDecoderEAN13Configuration(ean13, false);
    device->setDecoderEAN8Configuration(ean8, false);
    device->setDecoderCodabarConfiguration(codabar, false);
    device->setDecoderInterleaved2of5Configuration(i25, false);
    device->setDecoderNEC2of5Configuration(n25, false);
    device->setDecoderCode93Configuration(c93, false);
    device->setDecoderStraight2of5IndustrialConfiguration(r25, false);
    device->setDecoderStraight2of5IATAConfiguration(a25, false);
    device->setDecoderMatrix2of5Configuration(x25, false);
    device->setDecoderCode11Configuration(c11, false);
    device->setDecoderCode128Configuration(c128, false);
    device->setDecoderGS1_128Configuration(gs1, false);
    device->setDecoderTelepenConfiguration(telepen, false);
    device->setDecoderMSIConfiguration(msi, false);
    device->setDecoderGS1DataBarOmnidirectionalConfiguration(omni, false);
    device->setDecoderGS1DataBarLimitedConfiguration(limited, false);
    device->setDecoderCodablockAConfiguration(cba, false);
    device->setDecoderCodablockFConfiguration(cbf, false);
    device->setDecoderPDF417Configuration(pdf, false);
    device->setDecoderDataMatrixConfiguration(idm, false);
    device->setDecoderMaxiCodeConfiguration(maxi, false);
    device->setDecoderAztecConfiguration(aztec, false);
    device->setDecoderChineseSensibleConfiguration(hx, false);
    device->setDecoderMicroPDF417Configuration(mpd, false);
    device->setDecoderTCIFLinkedCode39Configuration(t39, false);
    // The three DataBar records share the composite settings: the last one written wins.
    GS1DataBarExpanded expanded;
    expanded.emulationMode = GS1EmulationdEAN8toEAN13Conversion;
    // Also too large: 9000 arrives as 2435. This record has to be the last DataBar one written, or
    // the defaults of the others would replace both values checked below.
    expanded.compositeCodeMaxMessageLength = 9000;
    device->setDecoderGS1DataBarExpandedConfiguration(expanded, false);
    settle(9.0);
    // One command per record, however many settings it holds: Code 39, QR, the 27 calls in the
    // block above and the expanded DataBar make 30. A symbology added to this test raises the
    // number by one.
    EXPECT_EQ(engine->commands().size(), 30u);
    EXPECT_EQ(engine->rejected(), 0u);
    EXPECT_EQ(engine->savedSetting("C39MAX"), "48");
    EXPECT_EQ(engine->savedSetting("C39ASC"), "1");
    EXPECT_EQ(code39.maxMessageLength, 48);
    EXPECT_EQ(engine->setting("EANEMU"), "4");
    EXPECT_EQ(engine->setting("COMMAX"), "2435");
    EXPECT_EQ(engine->setting("QRCENA"), "0");
    EXPECT_EQ(engine->setting("QRCMAX"), "7089");
    // Unlike the single settings, whose echo is reported, a symbology record causes no callback at
    // all.
    EXPECT_EQ(events(), Events{});
}

TEST_F(DecoderEndToEnd, OperationsWhileTheDecoderIsStoppedDoNothing) {
    start();
    device->stopDecoderHardware();
    EXPECT_FALSE(device->isDecoderRunning());
    QRCode qr;
    // An out-of-range value serves as a probe: building the command would clamp it to the limit of
    // 7089, so finding 10000 afterwards shows that the call returned before that step.
    qr.maxMessageLength = 10000;
    device->setDecoderQRCodeConfiguration(qr, false);
    device->setDecoderGoodReadBeeperVolume(BeeperVolumeHigh, false);
    device->enableDecoderScanning();
    device->decoderPassThrough(bytes("\x16M\rREV_DR!"), true);
    device->FactoryResetting();
    settle(2.0);
    EXPECT_EQ(qr.maxMessageLength, 10000);  // the builder never ran
    EXPECT_TRUE(engine->commands().empty());
}

TEST_F(DecoderEndToEnd, BarcodesAsTextAndBytes) {
    start();
    EXPECT_TRUE(engine->scan("4006381333931"));
    settle(0.1);
    EXPECT_EQ(events(), (Events{"barcode:4006381333931", "raw:4006381333931"}));

    // The trigger command reads the barcode in view.
    engine->setBarcodeInView("HELLO-123");
    // Starting and stopping each count as a trigger on the engine, hence 2 below, yet the barcode
    // in view is reported just once.
    device->startDecoderScanning();
    device->stopDecoderScanning();
    settle();
    EXPECT_EQ(engine->triggers(), 2u);
    EXPECT_EQ(events(), (Events{"barcode:HELLO-123", "raw:HELLO-123"}));

    // Several packets long.
    const std::string big(3000, 'Z');
    EXPECT_TRUE(engine->scan(big));
    settle();
    EXPECT_EQ(events(), (Events{"barcode:" + big, "raw:" + big}));

    // Disabled scanning reads nothing; enabled again it does.
    device->disableDecoderScanning();
    // The disabling command has to reach the engine before the next scan, otherwise scan("1")
    // would still be accepted. The same holds for enabling it again.
    settle();
    EXPECT_FALSE(engine->scan("1"));
    device->enableDecoderScanning();
    settle();
    EXPECT_TRUE(engine->scan("2"));
    settle(0.1);
    EXPECT_EQ(events(), (Events{"barcode:2", "raw:2"}));
}

TEST_F(DecoderEndToEnd, WithoutTheHeaderBarcodesAreNotRecognised) {
    start();
    // A hex escape takes in every hex digit that follows, so \x16 ends here only because M is not
    // one. A command text starting with A to F or a digit would need a split literal.
    device->decoderPassThrough(bytes("\x16M\rDECHDR0!"), false);
    settle();
    EXPECT_FALSE(engine->isHeaderOn());
    engine->scan("12345678901234567890123456789");
    settle();
    EXPECT_EQ(events(), Events{});
}

TEST_F(DecoderEndToEnd, PassThroughWithAndWithoutAnswer) {
    start();
    device->decoderPassThrough(bytes("\x16M\rREV_SD;BEPLVL?!"), true);
    settle();
    // The volume answer appears only inside the pass-through event. Outside a pass-through the
    // same BEPLVL3 would be reported as volume:2.
    EXPECT_EQ(events(), Events{"passThrough:REV_SD2.18\x06;BEPLVL3\x06"});
    EXPECT_FALSE(DecoderDataProcessor::sharedDecoderDataProcessor()->PassThroughReturn());

    // Not expecting an answer: it is swallowed, answers inside it included.
    device->decoderPassThrough(bytes("\x16M\rBEPLVL1."), false);
    settle();
    EXPECT_EQ(events(), Events{});
    // The command ended in '.', and the new value is in the saved settings. This also proves that
    // the command was carried out although its answer was not reported.
    EXPECT_EQ(engine->savedSetting("BEPLVL"), "1");

    // Data that is not a menu command still goes out with the marker query in front.
    device->decoderPassThrough(bytes("XYZW"), true);
    settle();
    const Bytes& written = sled->decoder().transcript();
    // The last 15 bytes are the 11 of the menu prefix with the marker query, then the 4 of the
    // caller's data.
    EXPECT_EQ(Bytes(written.end() - 15, written.end()), bytes("\x16M\rKBDSTY^;XYZW"));
    EXPECT_EQ(events(), Events{});  // no terminator: the engine waits, nothing comes back
}

TEST_F(DecoderEndToEnd, FactoryResetRestoresDefaultsAndKeepsTheHeader) {
    start();
    device->setDecoderGoodReadBeeperVolume(BeeperVolumeOff, true);
    device->setDecoderTopOfCenteringWindow(10, true);
    settle();
    // Drops the echoes of the two settings, so that the empty list expected after the reset speaks
    // for the reset's answer alone.
    events();
    device->FactoryResetting();
    settle();
    // The reset and the header command travel in one menu command, in this order: the defaults
    // come first and DECHDR1 then turns the header on, without which barcodes are not recognised.
    EXPECT_EQ(engine->commands().back(), bytes("\x16M\rKBDSTY^;DEFALT;DECHDR1!"));
    EXPECT_EQ(engine->savedSetting("BEPLVL"), "3");
    EXPECT_EQ(engine->savedSetting("DECTOP"), "40");
    EXPECT_TRUE(engine->isHeaderOn());
    EXPECT_EQ(events(), Events{});  // the answer is swallowed
    engine->scan("AFTER");
    settle(0.1);
    EXPECT_EQ(events(), (Events{"barcode:AFTER", "raw:AFTER"}));

    // A factory default inside a caller's pass-through keeps the header on as well, and the
    // caller hears its own answers only.
    device->decoderPassThrough(bytes("\x16M\rDECTOP20;DEFALT."), true);
    settle();
    EXPECT_TRUE(engine->isHeaderOn());
    // The commands run from left to right, so DEFALT undoes the 20 set just before it and the
    // default of 40 is back.
    EXPECT_EQ(engine->setting("DECTOP"), "40");
    EXPECT_EQ(events(), Events{"passThrough:DECTOP20\x06;DEFALT\x06"});
}

// A long pass-through goes out in pieces of 100 bytes; its answer comes back in several packets.
TEST_F(DecoderEndToEnd, LongPassThroughInPiecesAnsweredInSeveralPackets) {
    start();
    std::string command = "\x16M\r";
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        // Each round adds 8 bytes, so with the 3-byte prefix and the closing query the command is
        // 3 + 480 + 8 = 491 bytes, enough for five pieces even before the marker query is added.
        command += "DECTOP?;";
        expected += std::string(expected.empty() ? "" : ";") + "DECTOP40\x06";
    }
    command += "BEPLVL?!";
    expected += ";BEPLVL3\x06";
    // Both counts include the traffic of start(), so only the differences are compared.
    const std::uint64_t packetsBefore = sled->decoder().packetsDelivered();
    const std::size_t piecesBefore = sled->decoder().pieces().size();
    device->decoderPassThrough(bytes(command), true);
    settle(3.0);
    // 10 bytes of marker query plus the command: 495 bytes, five writes.
    EXPECT_GE(sled->decoder().pieces().size() - piecesBefore, 5u);
    EXPECT_EQ(sled->decoder().packetsDelivered() - packetsBefore, 2u);
    EXPECT_EQ(events(), Events{"passThrough:" + expected});
}

// Faults on the way back lose nothing that can be kept.
TEST_F(DecoderEndToEnd, JoinedSplitAndLostReads) {
    start();
    // Two answers and a barcode reach the phone as one read.
    sled->decoder().joinNextPackets(3);
    device->requestDecoderGoodReadBeeperVolumeStatus();
    device->requestDecoderCenteringStatus();
    settle();
    // The barcode is the third packet of the joined read. The two answers are held back until it
    // arrives, which is why events are not checked before this scan.
    engine->scan("JOINED");
    settle(0.1);
    EXPECT_EQ(events(), (Events{"volume:2", "centering:0", "barcode:JOINED", "raw:JOINED"}));

    // A read cut in the middle of a packet is put together again.
    sled->decoder().splitNextRead(12);
    engine->scan("SPLIT-READ");
    settle(0.1);
    // A second scan shows that nothing left over from the cut read spoils the barcode after it.
    engine->scan("AFTER-SPLIT");
    settle(0.1);
    EXPECT_EQ(events(), (Events{"barcode:SPLIT-READ", "raw:SPLIT-READ", "barcode:AFTER-SPLIT",
                                "raw:AFTER-SPLIT"}));

    // A lost packet of a long barcode, then a good scan.
    sled->decoder().dropPacket(2);
    // The barcode with the missing packet must vanish as a whole: neither a shortened text nor a
    // mixture with the next scan may be reported.
    engine->scan(std::string(1200, 'L'));
    settle(0.1);
    engine->scan("GOOD");
    settle(0.1);
    EXPECT_EQ(events(), (Events{"barcode:GOOD", "raw:GOOD"}));

    // A pass-through answer joined with a barcode: both arrive.
    sled->decoder().joinNextPackets(2);
    device->decoderPassThrough(bytes("\x16M\rBEPLVL?!"), true);
    settle();
    engine->scan("NEXT");
    settle(0.1);
    EXPECT_EQ(events(), (Events{"passThrough:BEPLVL3\x06", "barcode:NEXT", "raw:NEXT"}));
}

// A short barcode and a 600-byte one joined into one read by the link: both whole.
TEST_F(DecoderEndToEnd, AShortAndALongBarcodeInOneRead) {
    start();
    std::string long600(600, 'x');
    // A changing pattern, 'A' to 'Z' and round again, makes swapped or misplaced pieces visible,
    // which a run of one letter would hide.
    for (std::size_t i = 0; i < long600.size(); ++i) long600[i] = static_cast<char>('A' + i % 26);
    sled->decoder().joinNextPackets(3);  // the short one's packet and the long one's two
    engine->scan("SHORT");
    engine->scan(long600);
    settle(0.1);
    EXPECT_EQ(events(),
              (Events{"barcode:SHORT", "raw:SHORT", "barcode:" + long600, "raw:" + long600}));
}

// A loses its second packet and B its first: B's last packet must not complete A.
TEST_F(DecoderEndToEnd, APacketOfAnotherBarcodeDoesNotCompleteOne) {
    start();
    // The numbers count packets from here on. The 600-byte barcode is packets 1 and 2 and the
    // 700-byte one starts at 3, so the first packet of one and the tail of the other arrive back
    // to back.
    sled->decoder().dropPacket(2);
    sled->decoder().dropPacket(3);
    engine->scan(std::string(600, 'a'));
    engine->scan(std::string(700, 'b'));
    settle(0.1);
    engine->scan("NEXT");
    settle(0.1);
    EXPECT_EQ(events(), (Events{"barcode:NEXT", "raw:NEXT"}));
    // Both barcodes are lost but the counter reads 1. The exact comparison relies on it being zero
    // when the test begins.
    EXPECT_EQ(linkCounters().decoderDroppedMessages, 1u);  // what the application can read
}

TEST_F(DecoderEndToEnd, TimedStartTriesOnceMore) {
    // Set up by hand instead of through start(), because the decoder must be started while no sled
    // is plugged in.
    sled = std::make_unique<sim::VirtualSled>();
    engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
    device = Trevano::sharedTrevanoDevice();
    device->addTrevanoDelegate(app);
    device->startDecoderHardware(2.0);  // no sled yet: one more try in 2 s
    queue().runFor(1.0);
    sled->plug();
    // The sled was plugged in at 1.0 s and the retry falls due at 2.0 s, so by 2.5 s the decoder
    // must be running.
    queue().runFor(1.5);
    EXPECT_TRUE(device->isDecoderRunning());
    // One more second would bring out a second start: decoderReady must have been reported exactly
    // once.
    queue().runFor(1.0);
    EXPECT_EQ(events(), Events{"decoderReady"});
}

}  // namespace
}  // namespace trevano
