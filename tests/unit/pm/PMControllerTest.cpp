// The virtual sled's power-management controller on its own, driven by a bare phone session:
// what it answers, what it ignores and what it reports unasked.

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PMRecorder.h"
#include "sim/pm/BatteryDischarge.h"
#include "sim/pm/PMController.h"
#include "trevano/ProtocolStrings.h"
#include "unit/sim/SimTestSupport.h"

namespace trevano::sim {
namespace {

using trevano::testing::hex;
using trevano::testing::unhex;
using Reads = std::vector<std::string>;

class PMControllerTest : public testing::SimTest {
protected:
    void start(SledModel model = SledModel::First) {
        sled = std::make_unique<VirtualSled>(SledConfig{.model = model});
        pm = &sled->pm().emplaceComponent<PMController>();
        ASSERT_TRUE(sled->plug());
        phone = std::make_unique<testing::Phone>(sled->accessory(), pmProtocolString());
        ASSERT_TRUE(phone->session);
        drain();
    }
    // What the phone reads after writing `command` (several commands may be given at once).
    Reads ask(const std::string& command) {
        phone->write(unhex(command));
        return take();
    }
    Reads take(double seconds = 0.0) {
        host::MainQueue::main().runFor(seconds);
        Reads out;
        for (const Bytes& r : phone->reads) out.push_back(hex(r));
        phone->reads.clear();
        return out;
    }

    std::unique_ptr<VirtualSled> sled;
    PMController* pm = nullptr;
    std::unique_ptr<testing::Phone> phone;
};

TEST_F(PMControllerTest, AnswersOfTheFirstModel) {
    start();
    pm->setBatteryVoltage(4.0065);
    struct Case {
        const char* command;
        Reads reads;
    };
    const std::vector<Case> cases{
        {"02 03 FB", {"04 03 02 6D 8A"}},
        {"02 02 FC", {"04 01 02 02 F7"}},
        {"04 11 00 00", {"04 11 00 00 EB"}},
        {"04 09 01 00", {}},
        {"02 04 00 00", {}},
        {"04 11 00 00", {"04 11 01 01 E9"}},
        {"04 04 01 00", {}},
        {"03 A0 00 00", {"12 A1 53 4C 48 49 44 01 02 5A 00 2C 01 00 14 5A 1E 76 4D"}},
        {"04 15 00", {"03 16 01 E6"}},
        {"06 17 01 00 00 00 E2", {"03 19 01 E3"}},
        {"06 18 00 00 00 00 E2", {"03 19 01 E3"}},
        {"06 35 01 00 00 00 C4", {"04 36 01 01 C4"}},
        {"06 40 00 00 00 00 BA", {"03 40 00 BD"}},
        // Smart-battery commands mean nothing to the first model.
        {"06 42 00 00 00 00 B8", {}},
        {"04 10 01 00 EB", {"04 10 06 00 E6"}},
        {"04 10 07 00 E5", {}},
        // Settings that are only stored.
        {"04 13 33 CC EA", {}},
        {"03 07 01 F5", {}},
        {"04 06 7F 00 77", {}},
        {"04 05 01", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c.command), c.reads) << c.command;
    EXPECT_TRUE(pm->isHIDActive());
    EXPECT_FALSE(pm->isHIDLocked());
    EXPECT_FALSE(pm->isTriggerKeyEnabled());
    EXPECT_TRUE(pm->isMSRKeyboardMode());
    EXPECT_TRUE(pm->isAlternateLedScheme());
    EXPECT_TRUE(pm->isHighESDSecurity());
    EXPECT_FALSE(pm->isUpdateMode());
    EXPECT_TRUE(pm->mayAskPhoneBatteryLevel());
    EXPECT_EQ(pm->chargeThresholds(), (std::pair<std::uint8_t, std::uint8_t>{0x33, 0xCC}));
    EXPECT_EQ(pm->phoneBatteryLevel(), 0x7F);
    EXPECT_EQ(pm->ignoredCommands(), 1u);

    const Reads block = ask("02 B7 47");
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(unhex(block[0]).size(), 71u);
    EXPECT_EQ(block[0].substr(0, 17), "46 B7 4D 46 47 31");
}

TEST_F(PMControllerTest, SmartBatteryAnswersOfTheSecondModel) {
    start(SledModel::Second);
    pm->setBatteryPercentage(80);
    pm->setBatteryVoltage(4.0);
    pm->setBatteryCapacity(2400, 3000);
    pm->setBatteryTemperature(25.0);
    EXPECT_EQ(ask("06 40 00 00 00 00 BA"), Reads{"03 40 01 BC"});
    EXPECT_EQ(ask("06 41 00 00 00 00 B9"), Reads{"0D 41 01 00 50 09 60 0B B8 00 FA 0F A0 8C"});
    EXPECT_EQ(ask("06 42 00 00 00 00 B8"), Reads{"03 42 00 BB"});
    pm->setBatteryAuthenticated(false);
    EXPECT_EQ(ask("06 42 00 00 00 00 B8"), Reads{"03 42 01 BA"});
    // Phone charging: on while the sled is above its minimum and the phone below its stop level.
    EXPECT_EQ(ask("06 46 00 00 00 00 B4"), Reads{"05 46 00 00 00 B5"});
    EXPECT_EQ(ask("06 45 01 14 5A 1E 28"), Reads{"05 46 00 01 00 B4"});
    pm->plugCharger(true);
    EXPECT_EQ(take(), Reads{"04 01 00 00 FB"});
    EXPECT_EQ(ask("04 06 F0 00 06"), Reads{});  // the phone is at 94 percent
    EXPECT_EQ(ask("06 46 00 00 00 00 B4"), Reads{"05 46 01 00 00 B4"});
}

// The smart battery's capacity and voltage follow its charge unless set apart from it.
TEST_F(PMControllerTest, TheSmartBatteryReadingFollowsItsCharge) {
    start(SledModel::Second);
    pm->setBatteryCapacity(2400, 3000);
    pm->setBatteryTemperature(25.0);
    pm->setBatteryPercentage(55);
    // 55 %, 1650 of 3000 mAh, and the cell's voltage at 55 %.
    const auto mv = static_cast<unsigned>(std::lround(BatteryDischarge::voltageAt(55) * 1000.0));
    std::ostringstream expected;
    expected << "0D 41 01 00 37 06 72 0B B8 00 FA " << std::uppercase << std::hex
             << std::setfill('0') << std::setw(2) << (mv >> 8) << ' ' << std::setw(2)
             << (mv & 0xFF);
    const Reads detail = ask("06 41 00 00 00 00 B9");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0].substr(0, expected.str().size()), expected.str());
    EXPECT_GT(mv, 3500u);
    EXPECT_LT(mv, 3900u);
}

TEST_F(PMControllerTest, BadCheckBytesAndMalformedCommandsAreIgnored) {
    start();
    EXPECT_EQ(ask("02 03 FC"), Reads{});     // check byte off by one
    EXPECT_EQ(ask("04 09 02 00"), Reads{});  // no such HID switch
    EXPECT_EQ(ask("02 55 A9"), Reads{});     // no such command
    EXPECT_EQ(ask("02 03 FB"), Reads{"04 03 02 5D 9A"});
    EXPECT_EQ(pm->ignoredCommands(), 3u);
    EXPECT_EQ(pm->commands().size(), 1u);
}

TEST_F(PMControllerTest, ACountThatLeavesNoRoomForACodeIsIgnored) {
    start();
    // A count of 0 once made a command of the count byte alone, read past its end for the code.
    EXPECT_EQ(ask("00 55"), Reads{});
    EXPECT_EQ(take(PMController::kStaleInput + 0.01), Reads{});
    EXPECT_EQ(ask("01 03 02 03 FB"), Reads{"04 03 02 5D 9A"});
    EXPECT_EQ(pm->commands().size(), 1u);
}

TEST_F(PMControllerTest, CommandsAreReadAcrossPiecesAndWrites) {
    start();
    host::Session::setOutputWindow(1);
    EXPECT_EQ(ask("02 02 FC 04 11 00 00 02 03"), (Reads{"04 01 02 02 F7", "04 11 00 00 EB"}));
    EXPECT_EQ(ask("FB"), Reads{"04 03 02 5D 9A"});
    // A fragment left alone is dropped, and what follows is read afresh.
    EXPECT_EQ(ask("09 03"), Reads{});
    EXPECT_EQ(take(PMController::kStaleInput + 0.01), Reads{});
    EXPECT_EQ(ask("02 02 FC"), Reads{"04 01 02 02 F7"});
    EXPECT_EQ(pm->ignoredCommands(), 1u);
}

TEST_F(PMControllerTest, HIDRecordIsTakenOnlyWithItsSignatureAndChecksum) {
    start();
    ASSERT_EQ(ask("03 A0 00 00").size(), 1u);
    const auto sealed = [](PMController::Record r) {
        unsigned sum = 0;
        for (int i = 0; i < 15; ++i) sum += r[i];
        r[15] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
        return r;
    };
    const auto write = [&](const PMController::Record& r) {
        Bytes command{0x04, 0xA2};
        command.insert(command.end(), r.begin(), r.end());
        return ask(hex(command));
    };
    PMController::Record changed = pm->hidRecord();
    changed[9] = 0x58;  // 600 s
    changed[10] = 0x02;
    changed = sealed(changed);
    PMController::Record badSum = changed;
    badSum[15] ^= 1;
    PMController::Record foreign = changed;
    foreign[0] = 0;
    foreign = sealed(foreign);

    EXPECT_EQ(write(badSum), Reads{"03 A4 00 59"});
    EXPECT_EQ(write(foreign), Reads{"03 A4 00 59"});
    EXPECT_EQ(pm->hidTimeout(), 300);
    pm->refuseNextHIDSetting();
    EXPECT_EQ(write(changed), Reads{"03 A4 00 59"});
    EXPECT_EQ(write(changed), Reads{"03 A4 01 58"});
    EXPECT_EQ(pm->hidTimeout(), 600);
}

TEST_F(PMControllerTest, TriggerKeyResults) {
    start();
    pm->failNextTriggerKeyChange();
    EXPECT_EQ(ask("04 15 00"), Reads{"03 16 00 E7"});
    EXPECT_TRUE(pm->isTriggerKeyEnabled());
    pm->setTriggerKeyToggleSupported(false);
    EXPECT_EQ(ask("04 15 00"), Reads{"03 16 05 E2"});
    EXPECT_TRUE(pm->isTriggerKeyEnabled());
}

TEST_F(PMControllerTest, UnsolicitedReports) {
    start(SledModel::Second);
    EXPECT_TRUE(pm->pressScanKey());
    EXPECT_TRUE(pm->releaseScanKey());
    EXPECT_EQ(take(), (Reads{"03 12 01 EA", "03 12 00 EB"}));
    // Once the trigger key is off the key reports nothing.
    ask("04 15 00");
    EXPECT_FALSE(pm->pressScanKey());

    pm->plugCharger(true);
    pm->setCharge(PMController::Charge::Complete);
    pm->plugCharger(false);
    EXPECT_EQ(take(), (Reads{"04 01 00 00 FB", "04 01 02 00 F9", "04 01 02 02 F7"}));

    // The detail record every notification period (10 s until the phone sets it).
    EXPECT_EQ(take(9.9), Reads{});
    EXPECT_EQ(take(0.2).size(), 1u);
    EXPECT_EQ(ask("06 43 03 00 00 00 B4"), Reads{});
    EXPECT_EQ(take(9.1).size(), 3u);
    EXPECT_DOUBLE_EQ(pm->notificationPeriod(), 3.0);
    ask("06 43 00 00 00 00 B7");
    EXPECT_EQ(take(10.0), Reads{});

    // Asking for the phone's level: on demand, and periodically once the phone allows it.
    EXPECT_TRUE(pm->askPhoneBatteryLevel());
    EXPECT_EQ(take(), Reads{"04 06 00 00 F6"});
    pm->setPhoneQueryPeriod(5.0);
    EXPECT_EQ(take(6.0), Reads{});
    ask("04 05 01");
    EXPECT_EQ(take(10.0), (Reads{"04 06 00 00 F6", "04 06 00 00 F6"}));
    ask("04 05 00");
    EXPECT_EQ(take(10.0), Reads{});

    // Nothing goes out without a session.
    phone->session->close();
    EXPECT_FALSE(pm->pressScanKey());
    EXPECT_FALSE(pm->sendBatteryDetail());
}

TEST_F(PMControllerTest, FirmwarePacketsGoToTheBootLoaderInUpdateMode) {
    start();
    // Three bytes at 8000 in the first packet of two; the check byte counts the one packet of
    // its section.
    const std::string packet = "0B 10 04 00 E5 01 02 00 80 03 00 AA BB CC CA";
    EXPECT_EQ(ask(packet), Reads{});  // not in update mode
    EXPECT_EQ(ask("04 10 01 00 EB"), Reads{"04 10 06 00 E6"});
    EXPECT_TRUE(pm->isUpdateMode());
    EXPECT_EQ(ask(packet), Reads{"04 10 02 00 EA"});
    EXPECT_EQ(ask("0B 10 04 00 E5 02 02 00 80 00 00 00"), Reads{"04 10 03 00 E9"});
    EXPECT_EQ(ask("0B 10 04 00 E5 02 02 00 80 00 00 FD"),
              (Reads{"04 10 02 00 EA", "04 10 05 00 E7"}));
    EXPECT_FALSE(pm->isUpdateMode());
    EXPECT_EQ(pm->firmwarePackets().size(), 3u);
    EXPECT_EQ(pm->bootLoader().memory(), (std::map<std::uint32_t, std::uint8_t>{
                                             {0x8000, 0xAA}, {0x8001, 0xBB}, {0x8002, 0xCC}}));
}

}  // namespace
}  // namespace trevano::sim
