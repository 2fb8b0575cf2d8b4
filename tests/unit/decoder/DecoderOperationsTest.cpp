#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BytesText.h"
#include "DecoderTestSupport.h"
#include "FakeSled.h"
#include "TestEnvironment.h"
#include "processors/DecoderDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/Trevano.h"
#include "trevano/TrevanoException.h"

namespace trevano {
namespace {

using testing::textOf;
using testing::bytesOf;
using testing::menu;

// The same instance the device works with, so a flag set by a device call can be read here, and
// one set here is seen by the device.
DecoderDataProcessor* processor() {
    return DecoderDataProcessor::sharedDecoderDataProcessor();
}

class DecoderOperationsTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        device = Trevano::sharedTrevanoDevice();
        queue().runFor(0.1);
    }
    // Connects the decoder and lets its channel get ready.
    void connect() {
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.0);
    }
    // What the phone wrote on the decoder protocol since the last call, one entry per write.
    std::vector<std::string> written() {
        queue().runFor(30.0);
        std::vector<std::string> out;
        for (std::size_t i = seen; i < sled.link->writes.size(); ++i) {
            if (sled.link->writes[i].protocol == decoderProtocolString()) {
                out.push_back(textOf(sled.link->writes[i].bytes));
            }
        }
        seen = sled.link->writes.size();
        return out;
    }

    testing::FakeSled sled;
    Trevano* device = nullptr;
    // Index into the link's writes of the first one that written() has not yet looked at.
    std::size_t seen = 0;
};

// Every operation and the command it writes.
TEST_F(DecoderOperationsTest, EveryOperationWritesItsCommand) {
    connect();
    // A member cannot be captured by name, so this local copy lets the lambdas below capture just
    // the pointer.
    Trevano* d = device;
    // The call is stored, not made, so building the table writes nothing and each command can be
    // checked separately.
    struct Row {
        std::function<void()> call;
        std::string bytes;
    };
    // Literals such as "\x16" "1\r" are split because a hex escape takes every hex digit that
    // follows it. In the setting rows a true last argument ends the command with '.' and a false
    // one with '!', the power-up beep excepted. Several rows pass values out of range to pin the
    // limits: a delay of 99999 goes out as 30000, a preferred timeout of 5000 as 3000, an edge of
    // 250 as 100 and one of -1 as 000, and 0 error beeps as 1.
    const std::vector<Row> rows = {
        {[d] { d->enableDecoderScanning(); },
         "\x16"
         "1\r"},
        {[d] { d->disableDecoderScanning(); },
         "\x16"
         "0\r"},
        {[d] { d->startDecoderScanning(); }, "\x16T\r"},
        {[d] { d->stopDecoderScanning(); }, "\x16U\r"},
        {[d] { d->enableDecoderAimer(true); }, menu("SCNAIM2.")},
        {[d] { d->disableDecoderAimer(false); }, menu("SCNAIM0!")},
        {[d] { d->enableDecoderIllumination(false); }, menu("SCNLED1!")},
        {[d] { d->disableDecoderIllumination(true); }, menu("SCNLED0.")},
        {[d] { d->enableDecoderPowerUpBeep(false); }, menu("BEPPWR0.")},  // always saved
        {[d] { d->requestDecoderPowerUpBeepStatus(); }, menu("BEPPWR?!")},
        {[d] { d->requestDecoderSerialNumber(); }, "\x16Y\rSERNUM?."},
        {[d] { d->enableDecoderTriggerClick(true, true); }, menu("BEPTRG1.")},
        {[d] { d->requestDecoderTriggerClickStatus(); }, menu("BEPTRG?!")},
        {[d] { d->enableDecoderBeeperForGoodRead(false, false); }, menu("BEPBEP0!")},
        {[d] { d->requestDecoderBeeperForGoodReadStatus(); }, menu("BEPBEP?!")},
        {[d] { d->setDecoderGoodReadBeeperVolume(BeeperVolumeHigh, false); }, menu("BEPLVL3!")},
        {[d] { d->requestDecoderGoodReadBeeperVolumeStatus(); }, menu("BEPLVL?!")},
        {[d] { d->setDecoderBeeperPitchGoodRead(BeeperPitchLow, true); }, menu("BEPFQ11600.")},
        {[d] { d->requestDecoderBeeperPitchGoodReadStatus(); }, menu("BEPFQ1?!")},
        {[d] { d->setDecoderBeeperPitchError(BeeperErrorPitchHigh, false); }, menu("BEPFQ24200!")},
        {[d] { d->requestDecoderBeeperPitchErrorStatus(); }, menu("BEPFQ2?!")},
        {[d] { d->setDecoderBeeperDurationGoodRead(BeeperDurationNormal, false); },
         menu("BEPBIP0!")},
        {[d] { d->requestDecoderBeeperDurationGoodReadStatus(); }, menu("BEPBIP?!")},
        {[d] { d->setDecoderNumberOfBeepsGoodRead(4, false); }, menu("BEPRPT4!")},
        {[d] { d->requestDecoderNumberOfBeepsGoodReadStatus(); }, menu("BEPRPT?!")},
        {[d] { d->setDecoderNumberOfBeepsError(0, true); }, menu("BEPERR1.")},
        {[d] { d->requestDecoderNumberOfBeepsErrorStatus(); }, menu("BEPERR?!")},
        {[d] { d->setDecoderGoodReadDelayInMilliSeconds(99999, false); }, menu("DLYGRD30000!")},
        {[d] { d->requestDecoderGoodReadDelayInMilliSecondsStatus(); }, menu("DLYGRD?!")},
        {[d] { d->enableDecoderEnhancedManualTriggerMode(false, false); }, menu("PAPHHF!")},
        {[d] { d->requestDecoderEnhancedManualTriggerModeStatus(); }, menu("PAPHH?!")},
        {[d] { d->setDecoderSerialTriggerTimeoutInMilliSeconds(0, false); }, menu("TRGSTO000000!")},
        {[d] { d->requestDecoderSerialTriggerTimeoutInMilliSecondsStatus(); }, menu("TRGSTO?!")},
        {[d] { d->enableDecoderOptimizationsForMobilePhoneReading(true, true); }, menu("PAPHHC.")},
        {[d] { d->enableDecoderInterlacedAimerMode(true, false); }, menu("SCNAIM2!")},
        {[d] { d->requestDecoderInterlacedAimerModeStatus(); }, menu("SCNAIM?!")},
        {[d] { d->enableDecoderPreferredSymbology(true, false); }, menu("PRFENA1!")},
        {[d] { d->requestDecoderPreferredSymbologyStatus(); }, menu("PRFENA?!")},
        {[d] { d->setDecoderPreferredSymbologyToDefaultPersistSetting(false); }, menu("PRFENA1!")},
        {[d] { d->setDecoderPreferredSymbologyTimeoutInMilliSeconds(5000, false); },
         menu("PRFPTO3000!")},
        {[d] { d->requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus(); },
         menu("PRFPTO?!")},
        {[d] { d->setDecoderHighPrioritySymbology(SymbologyAztecCode, false); }, menu("PRFCODB!")},
        {[d] { d->requestDecoderHighPrioritySymbologyStatus(); }, menu("PRFCOD?!")},
        {[d] { d->setDecoderLowPrioritySymbology(SymbologyUndefined, true); }, menu("PRFBLK9.")},
        {[d] { d->requestDecoderLowPrioritySymbologyStatus(); }, menu("PRFBLK?!")},
        {[d] { d->enableDecoderCentering(true, false); }, menu("DECWIN1!")},
        {[d] { d->requestDecoderCenteringStatus(); }, menu("DECWIN?!")},
        {[d] { d->setDecoderTopOfCenteringWindow(5, false); }, menu("DECTOP005!")},
        {[d] { d->requestDecoderTopOfCenteringWindowStatus(); }, menu("DECTOP?!")},
        {[d] { d->setDecoderBottomOfCenteringWindow(95, false); }, menu("DECBOT095!")},
        {[d] { d->requestDecoderBottomOfCenteringWindowStatus(); }, menu("DECBOT?!")},
        {[d] { d->setDecoderLeftOfCenteringWindow(250, false); }, menu("DECLFT100!")},
        {[d] { d->requestDecoderLeftOfCenteringWindowStatus(); }, menu("DECLFT?!")},
        {[d] { d->setDecoderRightOfCenteringWindow(-1, false); }, menu("DECRGT000!")},
        {[d] { d->requestDecoderRightOfCenteringWindowStatus(); }, menu("DECRGT?!")},
        {[d] { d->requestDecoderRevision(); }, menu("REV_DR!")},
        {[d] { d->requestDecoderDriverRevision(); }, menu("REV_SD!")},
        {[d] { d->requestDecoderSoftwareRevision(); }, menu("REV_WA?!")},
        {[d] { d->requestEngineSerialNumber(); }, menu("USBSRN?!")},
        {[d] { d->enableAllSymbologiesPersistSetting(true); }, menu("ALLENA1.")},
        {[d] { d->disableAllSymbologiesPersistSetting(false); }, menu("ALLENA0!")},
        {[d] {
             TCIFLinkedCode39 t39{true};
             d->setDecoderTCIFLinkedCode39Configuration(t39, false);
         },
         menu("T39ENA1!")},
    };
    // Comparing with a one-element list also proves that the operation made no extra write. The
    // first row covers everything since the link began, so it shows as well that connecting alone
    // writes nothing on the decoder protocol.
    for (const Row& row : rows) {
        row.call();
        EXPECT_EQ(written(), std::vector<std::string>{row.bytes}) << row.bytes;
    }
}

// Each symbology operation writes its record's message and leaves the corrected record behind.
TEST_F(DecoderOperationsTest, SymbologyOperationsCorrectTheCallersRecord) {
    connect();
    Codabar codabar;
    // Both lengths are outside the accepted range: 1 is raised to 2 and 99 lowered to 60. The
    // command carries the corrected values as CBRMIN02 and CBRMAX60, with all settings joined by
    // ';' in one write.
    codabar.minMessageLength = 1;
    codabar.maxMessageLength = 99;
    device->setDecoderCodabarConfiguration(codabar, true);
    EXPECT_EQ(written(),
              std::vector<std::string>{menu("CBRENA0;CBRSSX0;CBRCK20;CBRCCT0;CBRMIN02;CBRMAX60.")});
    EXPECT_EQ(codabar.minMessageLength, 2);
    EXPECT_EQ(codabar.maxMessageLength, 60);
}

TEST_F(DecoderOperationsTest, NothingIsWrittenWhileTheDecoderIsNotRunning) {
    device->setDecoderGoodReadBeeperVolume(BeeperVolumeHigh, false);
    device->enableDecoderScanning();  // no channel at all
    QRCode qr;
    qr.maxMessageLength = 10000;
    device->setDecoderQRCodeConfiguration(qr, false);
    device->decoderPassThrough(bytesOf(menu("REV_DR!")), true);
    EXPECT_FALSE(processor()->PassThroughReturn());
    EXPECT_EQ(qr.maxMessageLength, 10000);
    EXPECT_TRUE(written().empty());
    EXPECT_FALSE(device->isDecoderRunning());

    // A channel that no longer counts as connected: settings are dropped, while enabling and
    // disabling scanning still go to the channel.
    connect();
    device->getDecoderController()->setIsConnected(false);
    EXPECT_FALSE(device->isDecoderRunning());
    device->setDecoderGoodReadBeeperVolume(BeeperVolumeHigh, false);
    device->startDecoderScanning();
    device->enableDecoderScanning();
    device->disableDecoderScanning();
    EXPECT_EQ(written(), (std::vector<std::string>{"\x16"
                                                   "1\r",
                                                   "\x16"
                                                   "0\r"}));
}

TEST_F(DecoderOperationsTest, StopDisconnectsAndIsOptimizedIsUnimplemented) {
    connect();
    EXPECT_TRUE(device->isDecoderRunning());
    device->stopDecoderHardware();
    EXPECT_FALSE(device->isDecoderRunning());
    EXPECT_EQ(device->getDecoderController(), nullptr);
    try {
        device->isOptimizedForMobilePhoneReading();
        FAIL() << "no exception";
    } catch (const TrevanoException& e) {
        EXPECT_EQ(e.name(), "UnimplementedMethodException");
        EXPECT_STREQ(e.reason(), "This method is not yet implemented");
    }
}

TEST_F(DecoderOperationsTest, TimedStartTriesOnceMoreAndNotAgain) {
    sled.unplug();
    device->startDecoderHardware(2.0);
    // Half a second beyond the 2.0 passed to the start, so the single retry is already spent when
    // the next sled appears.
    queue().runFor(2.5);  // the retry found no sled
    testing::FakeSled later;
    // A sled is present during this whole stretch, so a further attempt would connect and make the
    // next check fail.
    queue().runFor(30.0);
    EXPECT_FALSE(device->isDecoderRunning());

    // With the protocol offered, the start is made at once.
    device->startDecoderHardware(2.0);
    EXPECT_TRUE(device->isDecoderRunning());
}

TEST(DecoderPassThroughRewriteTest, Cases) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const std::string head = menu("KBDSTY^");
    const std::vector<Case> cases = {
        {menu("BEPLVL3;DEFALT."), head + ";BEPLVL3;DEFALT;DECHDR1."},
        {menu("DEFALT!"), head + ";DEFALT;DECHDR1!"},
        {menu("REV_DR!"), head + ";REV_DR!"},
        {"DEFALT", head + ";DEFALT;DECHDR1"},  // no frame, no terminator
        {"ABCD", head + ";ABCD"},
        {menu("A;;DEFALT.;B!"), head + ";A;;DEFALT;DECHDR1.;B!"},
        {menu("X\xFFY!"), head + ";X\xFFY!"},  // other bytes pass unchanged
        {"\x16M\r", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Bytes> got = TrevanoReal::dealWithPassthroughData(bytesOf(c.in));
        if (!c.out) {
            EXPECT_FALSE(got.has_value()) << c.in;
        } else {
            ASSERT_TRUE(got.has_value()) << c.in;
            EXPECT_EQ(textOf(*got), *c.out) << c.in;
        }
    }
}

TEST_F(DecoderOperationsTest, PassThroughPiecesAndTheFlag) {
    connect();
    device->decoderPassThrough(bytesOf(menu("REV_DR!")), true);
    EXPECT_TRUE(processor()->PassThroughReturn());
    EXPECT_EQ(written(), std::vector<std::string>{menu("KBDSTY^;REV_DR!")});

    // 250 bytes after rewriting: 100, 100 and 50.
    std::string payload(250 - 11, 'A');
    device->decoderPassThrough(bytesOf(payload), false);
    std::vector<std::string> pieces = written();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], menu("KBDSTY^;") + payload.substr(0, 89));
    EXPECT_EQ(pieces[1].size(), 100u);
    EXPECT_EQ(pieces[2].size(), 50u);
    EXPECT_TRUE(processor()->PassThroughReturn());  // not expecting: left as it was

    // 200 bytes: two writes of 100.
    device->decoderPassThrough(bytesOf(std::string(200 - 11, 'B')), false);
    EXPECT_EQ(written().size(), 2u);

    // Too short: nothing, though the flag may already be set.
    processor()->setPassThroughBreturn(false);
    device->decoderPassThrough(bytesOf("\x16M\r"), true);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(processor()->PassThroughReturn());

    // The factory reset clears the flag and writes its command whole.
    device->FactoryResetting();
    EXPECT_FALSE(processor()->PassThroughReturn());
    EXPECT_EQ(written(), std::vector<std::string>{menu("KBDSTY^;DEFALT;DECHDR1!")});
}

}  // namespace
}  // namespace trevano
