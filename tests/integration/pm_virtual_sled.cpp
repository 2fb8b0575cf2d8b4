// Power management end to end: the real backend against the virtual sled's PM controller.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Application.h"
#include "unit/pm/PMRecorder.h"

namespace trevano {
namespace {

using testing::hex;
using testing::PMRecorder;
using testing::unhex;
using Events = std::vector<std::string>;

// Runs the library's power management calls against a simulated sled on a hand-driven queue, so
// time passes only while the queue is run. A test calls start() first, then makes library calls or
// sled actions, lets settle() move the traffic, and checks the delegate's recorded events, the
// commands the sled accepted and the sled's own state. events() and received() hand out what came
// since their last call, so calling one and dropping the result clears the slate for the next
// check. start() takes the start-up traffic out the same way and keeps it apart, which lets each
// test begin with empty records.
class PMEndToEnd : public testing::HostTest {
protected:
    // Plugs the sled; the library connects the PM protocol on its own. Waits until the channel
    // is ready and the trigger-key setting has been re-applied.
    void start(sim::SledModel model = sim::SledModel::First,
               const std::string& firmware = "51.16") {
        sim::SledConfig config;
        config.model = model;
        config.firmwareRevision = firmware;
        sled = std::make_unique<sim::VirtualSled>(config);
        // The controller and the delegate are in place before the plug, because the library
        // connects by itself and the start-up traffic would otherwise go unrecorded.
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(2.5);
        // ASSERT_ macros return from the enclosing function, so start() has to return void; a
        // failure here ends start() but not the test body that called it.
        ASSERT_NE(device->getPMController(), nullptr);
        ASSERT_TRUE(sled->pm().isSessionOpen());
        // The first model's battery monitor polls charge status and voltage every second after
        // its start; stop it so that each test hears only what it asks for, and leave its polls
        // out of the start-up record.
        device->stopbatterymonitor();
        // Polls already queued when the monitor stops still go out and are answered here, so they
        // land in the start-up record, where the loops below drop them, and not in the test.
        settle();
        for (const std::string& e : events()) {
            // rfind with position 0 can match only at the start of the text, so this is a prefix
            // test.
            if (e.rfind("charge:", 0) != 0 && e.rfind("voltage:", 0) != 0) {
                startUpEvents.push_back(e);
            }
        }
        for (const std::string& c : received()) {
            if (c != "02 02 FC" && c != "02 03 FB") startUpCommands.push_back(c);
        }
    }
    // Lets queued writes go out and answers come back (writes leave one every 0.25 s).
    void settle(double seconds = 2.0) { queue().runFor(seconds); }
    Events events() {
        Events out = app->events;
        app->events.clear();
        return out;
    }
    // The commands the sled accepted since the last call, as text.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        // The sled's command list is never cleared; seen marks how far it has been read, so each
        // call returns only the tail.
        for (std::size_t i = seen; i < pm->commands().size(); ++i) {
            out.push_back(hex(pm->commands()[i]));
        }
        seen = pm->commands().size();
        return out;
    }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::PMController* pm = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<PMRecorder> app = std::make_shared<PMRecorder>();
    std::size_t seen = 0;
    Events startUpEvents;
    std::vector<std::string> startUpCommands;
};

TEST_F(PMEndToEnd, StartUpReappliesTheTriggerKeySetting) {
    start();
    EXPECT_EQ(startUpCommands, std::vector<std::string>{"04 15 01"});
    EXPECT_EQ(startUpEvents, Events{"triggerKey:ChangeSuccessful"});
}

TEST_F(PMEndToEnd, RequestsAndTheirAnswers) {
    start(sim::SledModel::Second);
    pm->setBatteryPercentage(64);
    pm->setBatteryVoltage(4.0065);
    device->requestBatteryVoltage();
    device->requestChargeStatus();
    device->requestHIDStatus();
    device->queryMSRHIDMode();
    device->setLedScheme(false);
    device->queryBatteryType();
    device->queryBatteryAuthStatus();
    device->queryBatteryChargingStatus();
    device->requestPMMfgBlockData();
    settle(3.0);
    const Events got = events();
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(
        Events(got.begin(), got.begin() + 8),
        (Events{"voltage:4.0065", "charge:NotCharging", "hid:UnactiveUnlock", "msrHID:false",
                "led:true,Alternate", "batteryType:1", "auth:true", "charging:false,false,false"}));
    EXPECT_EQ(got[8].substr(0, 15), "mfg:4D 46 47 31");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app->lastBlock.serialNumber), 10),
              "PM00012345");
    EXPECT_EQ(pm->ignoredCommands(), 0u);
}

TEST_F(PMEndToEnd, HIDTimeoutSetAndReadBack) {
    start();
    // This query also fills the library's copy of the HID record, signature included. Without it
    // the sled would refuse the write below, as the next test shows.
    device->queryHIDTimeout();
    settle();
    EXPECT_EQ(events(), Events{"hidTimeout:300"});
    device->setHIDTimeout(600);
    settle();
    EXPECT_EQ(events(), Events{"hidDetail:setting successed"});
    EXPECT_EQ(pm->hidTimeout(), 600);
    device->queryHIDTimeout();
    settle();
    EXPECT_EQ(events(), Events{"hidTimeout:600"});

    // Out of range: refused by the library, the sled hears nothing.
    received();
    // The received() call before this drops the earlier commands, so the empty list further down
    // can only mean that this call sent nothing.
    device->setHIDTimeout(20);
    settle();
    EXPECT_EQ(events(), Events{"hidDetail:setting failed"});
    EXPECT_TRUE(received().empty());
}

TEST_F(PMEndToEnd, HIDRecordWrittenBeforeItWasReadIsRefusedByTheSled) {
    start();
    // The library's record is still all zeros, so its signature is not the sled's.
    device->setHIDTimeout(600);
    settle();
    // The event reads the same as for a value the library refuses itself; the sled's timeout
    // staying at 300 shows that nothing was stored.
    EXPECT_EQ(events(), Events{"hidDetail:setting failed"});
    EXPECT_EQ(pm->hidTimeout(), 300);
}

TEST_F(PMEndToEnd, TriggerKeyOnFirmwareThatCanToggleIt) {
    start(sim::SledModel::First, "51.16");
    device->disableTriggerKey();
    settle();
    EXPECT_EQ(received(), std::vector<std::string>{"04 15 00"});
    EXPECT_FALSE(pm->isTriggerKeyEnabled());
    EXPECT_EQ(events(), Events{"triggerKey:ChangeSuccessful"});
    // The status comes back as a return value, not as an event, so no settle() is needed before
    // it.
    EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusDisabled);
    EXPECT_FALSE(pm->pressScanKey());

    device->enableTriggerKey();
    settle();
    EXPECT_TRUE(pm->isTriggerKeyEnabled());
    EXPECT_TRUE(pm->pressScanKey());
    EXPECT_TRUE(pm->releaseScanKey());
    settle(0.1);
    // Events were not collected after enabling, so the list holds the answer to that command
    // followed by the two key reports.
    EXPECT_EQ(events(),
              (Events{"triggerKey:ChangeSuccessful", "scanKey:Pressing", "scanKey:Released"}));
}

// On this firmware the library answers Unsupported without sending anything, both at start-up and
// on request, and the key stays enabled on both sides.
TEST_F(PMEndToEnd, TriggerKeyRefusedOnOlderFirmware) {
    start(sim::SledModel::First, "51.14");
    EXPECT_TRUE(startUpCommands.empty());  // not even the start-up re-application
    EXPECT_EQ(startUpEvents, Events{"triggerKey:Unsupported"});
    device->disableTriggerKey();
    settle();
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(pm->isTriggerKeyEnabled());
    EXPECT_EQ(events(), Events{"triggerKey:Unsupported"});
    EXPECT_EQ(device->requestTriggerKeyStatus(), TriggerKeyStatusEnabled);
}

TEST_F(PMEndToEnd, PhoneBatteryLevelIsReportedWhenTheSledAsks) {
    start();
    host::Device::setBatteryLevel(0.5f);
    EXPECT_TRUE(pm->askPhoneBatteryLevel());
    settle(0.5);
    // The level is scaled to 0..255 and cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F, and 0.1
    // further down gives 25.5, so 25.
    EXPECT_EQ(pm->phoneBatteryLevel(), 0x7F);
    EXPECT_EQ(pm->phoneBatteryReports(), 1u);

    // Once allowed, the sled asks on its own and hears each change.
    pm->setPhoneQueryPeriod(5.0);
    device->enableBatteryQuery();
    settle(1.0);
    EXPECT_TRUE(pm->mayAskPhoneBatteryLevel());
    host::Device::setBatteryLevel(1.0f);
    settle(5.0);
    EXPECT_EQ(pm->phoneBatteryLevel(), 0xFF);
    host::Device::setBatteryLevel(0.1f);
    settle(5.0);
    EXPECT_EQ(pm->phoneBatteryLevel(), 25);
    // One report for the explicit question above and one for each of the two 5 s periods since.
    EXPECT_EQ(pm->phoneBatteryReports(), 3u);
    device->disableBatteryQuery();
    // Long enough for two more 5 s periods, so an unchanged count shows that the asking has
    // stopped.
    settle(12.0);
    EXPECT_EQ(pm->phoneBatteryReports(), 3u);
}

TEST_F(PMEndToEnd, PhoneBatteryRequestBehindAnotherPacketInOneReadIsAnswered) {
    start();
    host::Device::setBatteryLevel(0.5f);
    // Set before the two sends, so that the charge status and the question arrive in one read and
    // the question is found only if parsing goes on after the first packet.
    sled->pm().joinNextPackets(2);
    ASSERT_TRUE(pm->sendChargeStatus());
    ASSERT_TRUE(pm->askPhoneBatteryLevel());
    settle(0.5);
    EXPECT_EQ(pm->phoneBatteryReports(), 1u);
    EXPECT_EQ(pm->phoneBatteryLevel(), 0x7F);
}

TEST_F(PMEndToEnd, HIDActivationOnTheFirstModelIsOnePacket) {
    start(sim::SledModel::First);
    device->activateHID();
    settle();
    EXPECT_EQ(received(), std::vector<std::string>{"04 09 01 00"});
    EXPECT_TRUE(pm->isHIDActive());
    device->lockHIDMode();
    device->requestHIDStatus();
    settle();
    EXPECT_TRUE(pm->isHIDLocked());
    // The only event since start-up: on this model neither activating nor locking HID mode is
    // reported, so the status has to be requested.
    EXPECT_EQ(events(), Events{"hid:ActiveLock"});
}

TEST_F(PMEndToEnd, HIDActivationOnTheSecondModelSendsTheRecordThenThePacket) {
    start(sim::SledModel::Second);
    // Activation on this model writes the whole HID record, so the record must have been read
    // first for its signature to match.
    device->queryHIDTimeout();
    settle();
    events();
    received();
    device->activateHID();
    settle();
    const std::vector<std::string> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 5), "04 A2");
    EXPECT_EQ(unhex(got[0]).size(), 18u);
    EXPECT_EQ(got[1], "04 09 01 00");
    EXPECT_EQ(pm->hidRecord()[8], 1);  // default HID mode on
    EXPECT_TRUE(pm->isHIDActive());
    // One event for two commands: the record write is answered, the activation packet is not.
    EXPECT_EQ(events(), Events{"hidDetail:setting successed"});

    device->deActivateHID();
    settle();
    EXPECT_EQ(pm->hidRecord()[8], 0);
    EXPECT_FALSE(pm->isHIDActive());
}

TEST_F(PMEndToEnd, PhoneChargingSettingsReachTheSecondModel) {
    start(sim::SledModel::Second);
    pm->setNotificationPeriod(0.0);  // no detail records in between
    device->queryHIDTimeout();
    settle();
    events();
    device->setSolvaniHIDCharger(true, 30, 80, 25);
    settle();
    EXPECT_EQ(events(), Events{"hidDetail:setting successed"});
    EXPECT_EQ(pm->hidRecord()[11], 1);
    EXPECT_EQ(pm->hidRecord()[12], 30);
    EXPECT_EQ(pm->hidRecord()[13], 80);
    EXPECT_EQ(pm->hidRecord()[14], 25);

    // This second route does not go through the HID record: the sled keeps these four values
    // separately and answers with a charging event. They differ from the ones above, so a mix-up
    // of the two stores would show.
    solvaniBatteryCharger charger;
    charger.enable = true;
    charger.start = 20;
    charger.stop = 90;
    charger.sledminLimitPower = 30;
    device->setBatteryChargingForAppleDevice(charger);
    settle();
    EXPECT_EQ(events(), Events{"charging:false,true,false"});
    EXPECT_EQ(pm->phoneCharging(), (std::array<std::uint8_t, 4>{1, 20, 90, 30}));
}

TEST_F(PMEndToEnd, SmartBatteryReportsAtTheNotificationPeriodAndChargeChanges) {
    start(sim::SledModel::Second);
    device->setBatteryNotificationTime(4);
    settle(0.5);
    pm->setBatteryPercentage(42);
    settle(4.0);
    // The remaining capacity and the voltage follow the charge.
    EXPECT_EQ(events(), Events{"detail:true,42,1260,3000,25.0,3.557"});
    pm->plugCharger(true);
    settle(0.1);
    EXPECT_EQ(events(), Events{"charge:Charging"});
}

TEST_F(PMEndToEnd, ThresholdsAndSettingsTheSledOnlyStores) {
    start();
    device->setChargeBatteryThreshold(30, 90);
    device->setChargeBatteryThreshold(90, 30);  // refused by the library
    device->esdSecurityQuery(false);
    device->setMSRHID(true);
    settle(3.0);
    // Percentages are scaled to 0..255 and cut: 30 gives 76.5, so 76, and 90 gives 229.5, so 229.
    // The refused reversed pair came second, so it would have replaced these values had it been
    // sent.
    EXPECT_EQ(pm->chargeThresholds(), (std::pair<std::uint8_t, std::uint8_t>{76, 229}));
    EXPECT_TRUE(pm->isHighESDSecurity());
    EXPECT_TRUE(pm->isMSRKeyboardMode());
    EXPECT_EQ(pm->ignoredCommands(), 0u);
}

TEST_F(PMEndToEnd, CorruptedPacketsFromTheSledAreIgnoredAndTheNextOneHandled) {
    start();
    pm->setBatteryVoltage(4.0065);
    struct Case {
        std::size_t index;
        std::uint8_t mask;
    };
    // A count byte that runs past the end, an unknown code (43), a code whose packet is too
    // short (41).
    for (const Case& c : {Case{0, 0x80}, Case{1, 0x40}, Case{1, 0x42}}) {
        // The mask is XORed into the byte at the index: the voltage code 03 becomes 43 with 0x40
        // and 41 with 0x42. Only the next packet is hit, so the battery monitor must be stopped
        // for that packet to be the voltage answer.
        sled->pm().corruptPacket(c.index, c.mask);
        device->requestBatteryVoltage();
        settle(0.5);
        EXPECT_EQ(events(), Events{}) << c.index << "/" << int{c.mask};
        device->requestBatteryVoltage();
        settle(0.5);
        EXPECT_EQ(events(), Events{"voltage:4.0065"}) << c.index << "/" << int{c.mask};
    }
}

TEST_F(PMEndToEnd, ReadsJoinedOrSplitByTheLinkAreCutIntoPackets) {
    start();
    // All three packets come in one read and must be reported separately and in the order they
    // were sent.
    sled->pm().joinNextPackets(3);
    pm->pressScanKey();
    pm->releaseScanKey();
    pm->plugCharger(true);
    settle(0.1);
    EXPECT_EQ(events(), (Events{"scanKey:Pressing", "scanKey:Released", "charge:Charging"}));

    // A packet split over two reads is lost (the first part runs past its read's end), the
    // tail is not mistaken for a packet, and the next one is handled.
    sled->pm().splitNextRead(2);
    pm->pressScanKey();
    pm->releaseScanKey();
    settle(0.1);
    // The press is the packet that was split, so only the release is reported; losing one packet
    // does not upset the reads after it.
    EXPECT_EQ(events(), Events{"scanKey:Released"});
}

}  // namespace
}  // namespace trevano
