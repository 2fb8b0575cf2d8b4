/*
 * Drives the public device object against a fake sled and compares, byte for byte, what is written
 * on the PM protocol and which events reach the recorder. A test that needs a settled connection
 * calls plug, runs an operation and then reads pmWrites, which runs the queue and empties the
 * write log so that the next check starts fresh; messages in the other direction enter through
 * fromSled. The device and the PM data processor are shared objects reached through static
 * accessors, whereas the sled and the recorder belong to the fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeSled.h"
#include "PMRecorder.h"
#include "TestEnvironment.h"
#include "processors/PMDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

using testing::FakeSled;
using testing::hex;
using testing::HostTest;
using testing::PMRecorder;
using testing::sledInfo;
using testing::unhex;
using Writes = std::vector<std::string>;

// After 04 A2 comes the 16-byte settings record: eight signature bytes, the HID mode, the timeout
// (low byte first), four charger bytes and a closing byte. The closing byte makes the record
// alone, without 04 A2, sum to a multiple of 256; here 01 + FF = 0x100.
constexpr const char* kZeroRecordModeOn = "04 A2 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 FF";

class PMOperationsTest : public HostTest {
protected:
    // Plugs a sled in, lets the library connect the PM protocol and settle (the trigger-key
    // setting is re-applied one second after the channel is ready), then forgets what happened.
    void plug(const std::string& firmware = "51.16", const std::string& model = "SL100") {
        sled = std::make_unique<FakeSled>(sledInfo(firmware, "Trevano Sled", model));
        device = Trevano::sharedTrevanoDevice();
        real = dynamic_cast<TrevanoReal*>(device->TrevanoM());
        device->addTrevanoDelegate(recorder);
        // Must outlast the one-second delay of the trigger-key setting, or that packet would turn
        // up in the first pmWrites of a test.
        queue().runFor(2.0);
        // A failed ASSERT returns from plug only; the body of the calling test still runs on.
        ASSERT_NE(device->getPMController(), nullptr);
        // The first model's battery monitor polls every second after its start; stop it so
        // that each test sees only the packets it asks for.
        device->stopbatterymonitor();
        // Lets work that was already queued when the monitor stopped run out, so that forget
        // discards its packets too.
        queue().runFor(1.0);
        forget();
    }
    void forget() {
        sled->link->writes.clear();
        recorder->events.clear();
    }
    // What the phone wrote on the PM protocol since the last call.
    Writes pmWrites() {
        // The wait covers delayed writes as well, so an empty result means that nothing was sent
        // in these three seconds, not merely nothing at once.
        queue().runFor(3.0);
        Writes out;
        for (const auto& w : sled->link->writes) {
            if (w.protocol == pmProtocolString()) out.push_back(hex(w.bytes));
        }
        // Clears the writes of all protocols, including those the filter above left out of the
        // result.
        sled->link->writes.clear();
        return out;
    }
    // Needs a plugged sled. Anything the library writes in reply stays in the log for the next
    // pmWrites.
    void fromSled(const std::string& bytes) {
        sled->accessory->deliver(pmProtocolString(), unhex(bytes));
        queue().runFor(0.1);
    }
    // Returns a reference into the shared processor, so each call sees the edits made so far.
    SLED_HID_SETTING& record() { return PMDataProcessor::sharedPMDataProcessor()->settinginfo(); }

    std::unique_ptr<FakeSled> sled;
    Trevano* device = nullptr;
    TrevanoReal* real = nullptr;
    // Created with the fixture rather than in plug, so a test that never calls plug can still
    // register it.
    std::shared_ptr<PMRecorder> recorder = std::make_shared<PMRecorder>();
};

TEST_F(PMOperationsTest, PacketOperationsWriteTheirPacket) {
    plug();
    // Fixes the level that feedbackBatteryQuery sends: 0.5 of 255 is 127.5, cut to 7F.
    host::Device::setBatteryLevel(0.5f);
    solvaniBatteryCharger charger;
    charger.enable = true;
    charger.start = 20;
    charger.stop = 90;
    charger.sledminLimitPower = 30;
    struct Case {
        const char* name;
        std::function<void()> op;
        Writes writes;
    };
    // The cases share one device and run in order, so whatever state one leaves is there for the
    // next. Packets with a closing checksum sum to a multiple of 256, as in 02 + 03 + FB = 0x100;
    // short ones such as 04 09 01 00 carry none. Threshold percentages are scaled to 255: 20 gives
    // 51 (33), 80 gives 204 (CC) and 50 gives 127.5, cut to 7F. A start above the stop sends
    // nothing.
    const std::vector<Case> cases{
        {"activateHID", [&] { device->activateHID(); }, {"04 09 01 00"}},
        {"deActivateHID", [&] { device->deActivateHID(); }, {"04 09 00 00"}},
        {"unLockHIDMode", [&] { device->unLockHIDMode(); }, {"04 04 01 00"}},
        {"lockHIDMode", [&] { device->lockHIDMode(); }, {"02 04 00 00"}},
        {"requestHIDStatus", [&] { device->requestHIDStatus(); }, {"04 11 00 00"}},
        {"queryHIDTimeout", [&] { device->queryHIDTimeout(); }, {"03 A0 00 00"}},
        {"enableBatteryQuery", [&] { device->enableBatteryQuery(); }, {"04 05 01"}},
        {"disableBatteryQuery", [&] { device->disableBatteryQuery(); }, {"04 05 00"}},
        {"esdSecurityQuery(true)", [&] { device->esdSecurityQuery(true); }, {"03 07 00 F6"}},
        {"esdSecurityQuery(false)", [&] { device->esdSecurityQuery(false); }, {"03 07 01 F5"}},
        {"requestBatteryVoltage", [&] { device->requestBatteryVoltage(); }, {"02 03 FB"}},
        {"threshold(20,80)",
         [&] { device->setChargeBatteryThreshold(20, 80); },
         {"04 13 33 CC EA"}},
        {"threshold(50,50)",
         [&] { device->setChargeBatteryThreshold(50, 50); },
         {"04 13 7F 7F EB"}},
        {"threshold(80,20)", [&] { device->setChargeBatteryThreshold(80, 20); }, {}},
        {"requestChargeStatus", [&] { device->requestChargeStatus(); }, {"02 02 FC"}},
        {"requestPMMfgBlockData", [&] { device->requestPMMfgBlockData(); }, {"02 B7 47"}},
        {"feedbackBatteryQuery", [&] { device->feedbackBatteryQuery(); }, {"04 06 7F 00 77"}},
        {"queryBatteryType", [&] { device->queryBatteryType(); }, {"06 40 00 00 00 00 BA"}},
        {"queryBatteryAuthStatus",
         [&] { device->queryBatteryAuthStatus(); },
         {"06 42 00 00 00 00 B8"}},
        {"setBatteryNotificationTime(30)",
         [&] { device->setBatteryNotificationTime(30); },
         {"06 43 1E 00 00 00 99"}},
        {"setBatteryChargingForAppleDevice",
         [&] { device->setBatteryChargingForAppleDevice(charger); },
         {"06 45 01 14 5A 1E 28"}},
        {"queryBatteryChargingStatus",
         [&] { device->queryBatteryChargingStatus(); },
         {"06 46 00 00 00 00 B4"}},
        {"setMSRHID(true)", [&] { device->setMSRHID(true); }, {"06 17 01 00 00 00 E2"}},
        {"queryMSRHIDMode", [&] { device->queryMSRHIDMode(); }, {"06 18 00 00 00 00 E2"}},
        {"setLedScheme(false)", [&] { device->setLedScheme(false); }, {"06 35 01 00 00 00 C4"}},
        {"queryBatteryDetailInfo", [&] { device->queryBatteryDetailInfo(); }, {}},
    };
    for (const Case& c : cases) {
        c.op();
        EXPECT_EQ(pmWrites(), c.writes) << c.name;
    }
    // Covers the whole table: even the refused threshold pair reports no event.
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(PMOperationsTest, WithoutAPMChannelPacketsAreDroppedButTheRecordIsStillEdited) {
    plug();
    device->stopPMHardware();
    ASSERT_EQ(device->getPMController(), nullptr);
    device->requestBatteryVoltage();
    device->activateHID();
    device->enableTriggerKey();
    device->setHIDTimeout(300);
    EXPECT_EQ(pmWrites(), Writes{});
    // The edit reaches the record before the packet is dropped, so the value is kept although no
    // sled saw it.
    EXPECT_EQ(record().scanTimeout(), 300);
}

TEST_F(PMOperationsTest, HIDActivationOnTheSecondModelSendsTheRecordFirst) {
    plug("51.16", "SL200");
    device->activateHID();
    // The order matters: the record carrying the new mode goes out before the switch packet. The
    // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(pmWrites(), (Writes{kZeroRecordModeOn, "04 09 01 00"}));
    EXPECT_EQ(record().defaultHIDMode, 1);
    device->deActivateHID();
    EXPECT_EQ(pmWrites(),
              (Writes{"04 A2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "04 09 00 00"}));
}

TEST_F(PMOperationsTest, HIDTimeoutRangeIsCheckedAndTheValueStoredLowByteFirst) {
    plug();
    // One below the lowest accepted value, one above the highest, and a negative. A refusal must
    // leave no trace in the record, otherwise the next accepted edit would send it along.
    for (int refused : {29, 65536, -1}) {
        device->setHIDTimeout(refused);
        EXPECT_EQ(pmWrites(), Writes{}) << refused;
        EXPECT_EQ(recorder->events, Writes{"hidDetail:setting failed"}) << refused;
        EXPECT_EQ(record().bytes(), Bytes(16, 0)) << refused;
        recorder->events.clear();
    }
    // 300 is 0x012C, stored as 2C 01; the closing byte D3 completes 2C + 01 to 0x100.
    device->setHIDTimeout(300);
    EXPECT_EQ(pmWrites(), Writes{"04 A2 00 00 00 00 00 00 00 00 00 2C 01 00 00 00 00 D3"});
    device->setHIDTimeout(30);
    EXPECT_EQ(pmWrites(), Writes{"04 A2 00 00 00 00 00 00 00 00 00 1E 00 00 00 00 00 E2"});
    device->setHIDTimeout(65535);
    EXPECT_EQ(pmWrites(), Writes{"04 A2 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 00 02"});
    EXPECT_TRUE(recorder->events.empty());
}

// The time travels in one byte: out-of-range values are clamped (and logged), never cut to their
// low 8 bits.
TEST_F(PMOperationsTest, BatteryNotificationTimeIsClampedToItsByte) {
    plug();
    struct Case {
        long seconds;
        const char* packet;
        bool clamped;
    };
    // Cutting to 8 bits would give 2C for 300, 00 for 256 and FF for -1, so these values tell
    // clamping from cutting. 255 and 0 are the ends of the range and must pass without a log line.
    for (const Case& c :
         {Case{300, "06 43 FF 00 00 00 B8", true}, Case{256, "06 43 FF 00 00 00 B8", true},
          Case{255, "06 43 FF 00 00 00 B8", false}, Case{0, "06 43 00 00 00 00 B7", false},
          Case{-1, "06 43 00 00 00 00 B7", true}}) {
        // A new capture for each case, so an earlier case's message cannot satisfy this one.
        host::LogCapture log;
        device->setBatteryNotificationTime(c.seconds);
        EXPECT_EQ(pmWrites(), Writes{c.packet}) << c.seconds;
        EXPECT_EQ(log.contains("setBatteryNotificationTime: " + std::to_string(c.seconds) +
                               " s is outside 0 to 255 s"),
                  c.clamped)
            << c.seconds;
    }
}

TEST_F(PMOperationsTest, HIDEditsKeepTheSledsRecordUntilItSendsANewOne) {
    plug("51.16", "SL200");
    // The sled's record, signature and all.
    fromSled("11 A1 53 49 47 4E 41 54 55 52 00 2C 01 00 00 00 00 00");
    EXPECT_EQ(recorder->events, Writes{"hidTimeout:300"});

    // Each value's low 8 bits.
    device->setSolvaniHIDCharger(true, 0x150, 90, -226);
    // 0x150 keeps only 50, and -226 + 256 = 30 gives 1E. The signature and the 300 second timeout
    // come back unchanged from the sled's record.
    EXPECT_EQ(pmWrites(), Writes{"04 A2 53 49 47 4E 41 54 55 52 00 2C 01 01 50 5A 1E 9D"});
    device->setHIDTimeout(600);
    // 600 is 0x0258, hence 58 02. The charger bytes of the previous edit are still there because
    // the whole record is sent each time.
    EXPECT_EQ(pmWrites(), Writes{"04 A2 53 49 47 4E 41 54 55 52 00 58 02 01 50 5A 1E 70"});

    // The sled refuses; the edits stay until its next record replaces them.
    fromSled("02 A4 00");
    EXPECT_EQ(record().scanTimeout(), 600);
    fromSled("11 A1 53 49 47 4E 41 54 55 52 01 3C 00 00 00 00 00 00");
    EXPECT_EQ(record().scanTimeout(), 60);
    // The new record replaces all fields, so the charger switch set above is gone as well.
    EXPECT_EQ(record().enableChargeiPhone, 0);
}

TEST_F(PMOperationsTest, TriggerKeyFirmwareTest) {
    testing::useTestHost();
    device = Trevano::sharedTrevanoDevice();
    device->addTrevanoDelegate(recorder);
    // Only the leading number counts, with blanks, a sign or an exponent allowed and any text
    // after it ignored. The spacing of floats near 51 is about 0.0000038, so 51.149999 becomes
    // roughly 51.1499977 and stays below the limit, while 1e999 counts as a very large number.
    struct Case {
        const char* firmware;
        bool supported;
    };
    // The leading number is read in single precision: 51.15 reads slightly above 51.15.
    for (const Case& c : {Case{"51.15", true}, Case{"51.14", false}, Case{"51.16", true},
                          Case{"1.6.0", false}, Case{"Not Available", false}, Case{" 52.0.3", true},
                          Case{"+51.2beta", true}, Case{"5.2e1", true}, Case{"-60", false},
                          Case{"1e999", true}, Case{".", false}, Case{"51.149999", false}}) {
        // Removes the previous case's sled before the next one with its own firmware is plugged
        // in.
        host::AccessoryManager::shared().reset();
        FakeSled plugged(sledInfo(c.firmware));
        recorder->events.clear();
        // Every supported case ends enabled, so an unsupported one starts from Enabled.
        ASSERT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusEnabled) << c.firmware;
        device->disableTriggerKey();
        if (c.supported) {
            EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusDisabled) << c.firmware;
            EXPECT_TRUE(recorder->events.empty()) << c.firmware;
            // Restores the enabled state that the assertion at the top of the next round relies
            // on; the setting outlives the sled.
            device->enableTriggerKey();
        } else {
            EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusEnabled) << c.firmware;
            EXPECT_EQ(recorder->events, Writes{"triggerKey:Unsupported"}) << c.firmware;
        }
    }
}

TEST_F(PMOperationsTest, TriggerKeyPacketsAndTheirReapplicationWhenPMIsReady) {
    plug("51.15");
    device->enableTriggerKey();
    EXPECT_EQ(pmWrites(), Writes{"04 15 01"});
    EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusEnabled);

    device->disableTriggerKey();
    EXPECT_EQ(pmWrites(), Writes{"04 15 00"});
    // The sled's answer is reported, the stored setting stays.
    fromSled("02 16 00");
    EXPECT_EQ(recorder->events, Writes{"triggerKey:ChangeFailed"});
    EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusDisabled);

    device->stopPMHardware();
    EXPECT_EQ(device->startPMHardware(), ProtocolConnectionStatusConnected);
    // The reconnect sends the last stored choice, disabled, although the sled had reported that
    // change as failed.
    EXPECT_EQ(pmWrites(), Writes{"04 15 00"});
}

TEST_F(PMOperationsTest, TriggerKeyRefusedOnOlderFirmware) {
    plug("51.14");
    device->enableTriggerKey();
    device->disableTriggerKey();
    EXPECT_EQ(pmWrites(), Writes{});
    // One event for each refused call; the stored setting is not touched by either.
    EXPECT_EQ(recorder->events, (Writes{"triggerKey:Unsupported", "triggerKey:Unsupported"}));
    EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusEnabled);
}

TEST_F(PMOperationsTest, SledAskingForThePhoneBatteryLevelIsAnswered) {
    plug();
    host::Device::setBatteryLevel(0.25f);
    fromSled("04 06 00 00 F6");
    // 0.25 of 255 is 63.75, cut to 3F, and B7 completes 04 + 06 + 3F to 0x100.
    EXPECT_EQ(pmWrites(), Writes{"04 06 3F 00 B7"});
    fromSled("04 06 01 00 F5");  // not a request
    EXPECT_EQ(pmWrites(), Writes{});
}

TEST_F(PMOperationsTest, TimedStartConnectsAtOnceWhenTheSledOffersPMOtherwiseLater) {
    device = Trevano::sharedTrevanoDevice();
    queue().runFor(1.0);
    device->startPMHardware(2.0);
    queue().runFor(1.0);
    // Plugged in before the delay has run out: the delayed start finds it.
    sled = std::make_unique<FakeSled>(sledInfo("51.16"));
    EXPECT_EQ(device->getPMController(), nullptr);
    // 1.0 before plugging and 1.5 now make 2.5, past the 2.0 delay.
    queue().runFor(1.5);
    EXPECT_NE(device->getPMController(), nullptr);

    device->stopPMHardware();
    EXPECT_EQ(device->getPMController(), nullptr);
    device->startPMHardware(5.0);
    // Checked without running the queue, which proves that the 5.0 delay is skipped when PM is
    // already on offer.
    EXPECT_NE(device->getPMController(), nullptr);
}

TEST_F(PMOperationsTest, BatteryQueriesAnswerNeutrallyWithoutAMonitor) {
    plug("51.16", "XY100");  // a model the library has no battery monitor for
    EXPECT_EQ(real->getChargeStatus_(), ChargeStatusUndefined);
    EXPECT_EQ(real->getBatteryStatus_(), BatteryStatusUndefined);
    device->forceBatteryLowShutdown();
    device->stopbatterymonitor();
    queue().runFor(0.1);
    // Stopping or shutting down a monitor that does not exist must leave the PM connection alone.
    EXPECT_NE(device->getPMController(), nullptr);
}

}  // namespace
}  // namespace trevano
