/*
 * Checks the bytes of the commands that PMCommands builds by comparing them, as spaced hex text,
 * with tables of expected packets. Packets with a count byte and a check byte share one table,
 * which is read twice: once for the exact bytes and once for the rules of the frame. Packets that
 * do not follow those rules have a table of their own. The remaining tests cover the conversions
 * behind the data bytes (charge threshold, phone battery level) and the HID setting record. The
 * phone battery packet depends on the state of host::Device, so its test resets the device first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "PMRecorder.h"
#include "TestEnvironment.h"
#include "commands/PMCommands.h"
#include "trevano/host/Application.h"

namespace trevano {
namespace {

using testing::hex;

// One table row. `build` is a function so that the packet is made inside the test that checks it,
// not while the table is set up; `name` labels a failure.
struct Packet {
    const char* name;
    std::function<Bytes()> build;
    const char* bytes;
};

// The four values reach the packet in parameter order: (true, 20, 90, 30) becomes 01 14 5A 1E
// after the code 45.
solvaniBatteryCharger charger(bool enable, std::uint8_t start, std::uint8_t stop,
                              std::uint8_t limit) {
    solvaniBatteryCharger c;
    c.enable = enable;
    c.start = start;
    c.stop = stop;
    c.sledminLimitPower = limit;
    return c;
}

// Every packet of the checksummed frame, with its bytes as the controller expects them.
const std::vector<Packet>& framedPackets() {
    // Built on the first call and then shared by both tests that loop over it. A new framed
    // command needs just one row here to get both checks. Worked row: 20 and 80 percent are levels
    // 51 and 204, or 33 and CC; 04 + 13 + 33 + CC = 0x116, so the check byte is EA. Note that
    // setLedScheme(true) sends 00 and false sends 01.
    static const std::vector<Packet> packets{
        {"batteryVoltage", [] { return PMCommands::batteryVoltage(); }, "02 03 FB"},
        {"chargeStatus", [] { return PMCommands::chargeStatus(); }, "02 02 FC"},
        {"blockRead", [] { return PMCommands::blockRead(); }, "02 B7 47"},
        {"threshold(20,80)", [] { return PMCommands::batteryChargeThreshold(20, 80); },
         "04 13 33 CC EA"},
        {"threshold(0,100)", [] { return PMCommands::batteryChargeThreshold(0, 100); },
         "04 13 00 FF EA"},
        {"threshold(-5,150)", [] { return PMCommands::batteryChargeThreshold(-5, 150); },
         "04 13 00 FF EA"},
        // 30 gives 76, not 77: the single-precision product is truncated.
        {"threshold(30,90)", [] { return PMCommands::batteryChargeThreshold(30, 90); },
         "04 13 4C E5 B8"},
        {"threshold(50,50)", [] { return PMCommands::batteryChargeThreshold(50, 50); },
         "04 13 7F 7F EB"},
        {"threshold(INT_MIN,INT_MAX)",
         [] {
             return PMCommands::batteryChargeThreshold(std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max());
         },
         "04 13 00 FF EA"},
        {"esdSecurityNormal", [] { return PMCommands::esdSecurityNormal(); }, "03 07 00 F6"},
        {"esdSecurityHIGH", [] { return PMCommands::esdSecurityHIGH(); }, "03 07 01 F5"},
        {"enableupdatefirmware", [] { return PMCommands::enableupdatefirmware(); },
         "04 10 01 00 EB"},
        {"disableupdatefirmware", [] { return PMCommands::disableupdatefirmware(); },
         "04 10 07 00 E5"},
        {"requestBatteryType", [] { return PMCommands::requestBatteryType(); },
         "06 40 00 00 00 00 BA"},
        {"requestBatteryDetailInfo", [] { return PMCommands::requestBatteryDetailInfo(); },
         "06 41 00 00 00 00 B9"},
        {"requestBatteryAuthStatus", [] { return PMCommands::requestBatteryAuthStatus(); },
         "06 42 00 00 00 00 B8"},
        {"notificationTime(300)", [] { return PMCommands::setBatteryNotificationTime(300); },
         "06 43 2C 00 00 00 8B"},
        {"notificationTime(-1)", [] { return PMCommands::setBatteryNotificationTime(-1); },
         "06 43 FF 00 00 00 B8"},
        {"setBatteryCharging(on,20,90,30)",
         [] { return PMCommands::setBatteryCharging(charger(true, 20, 90, 30)); },
         "06 45 01 14 5A 1E 28"},
        {"setBatteryCharging(off,255,255,255)",
         [] { return PMCommands::setBatteryCharging(charger(false, 255, 255, 255)); },
         "06 45 00 FF FF FF B8"},
        {"requestBatteryChargingStatus", [] { return PMCommands::requestBatteryChargingStatus(); },
         "06 46 00 00 00 00 B4"},
        {"setMSRHID(true)", [] { return PMCommands::setMSRHID(true); }, "06 17 01 00 00 00 E2"},
        {"setMSRHID(false)", [] { return PMCommands::setMSRHID(false); }, "06 17 00 00 00 00 E3"},
        {"queryMSRHIDMode", [] { return PMCommands::queryMSRHIDMode(); }, "06 18 00 00 00 00 E2"},
        {"setLedScheme(true)", [] { return PMCommands::setLedScheme(true); },
         "06 35 00 00 00 00 C5"},
        {"setLedScheme(false)", [] { return PMCommands::setLedScheme(false); },
         "06 35 01 00 00 00 C4"},
    };
    return packets;
}

TEST(PMCommands, FramedPacketsHaveTheirExactBytes) {
    for (const Packet& p : framedPackets()) EXPECT_EQ(hex(p.build()), p.bytes) << p.name;
}

// Checks the frame without the expected strings, so a mistyped row cannot hide a broken rule. The
// count byte leaves itself out: 02 03 FB has 3 bytes and counts 2, and 2 + 3 + 251 = 256.
TEST(PMCommands, EveryFramedPacketCountsItsBytesAndSumsToZero) {
    for (const Packet& p : framedPackets()) {
        const Bytes packet = p.build();
        // Count, code and check byte are the least a frame holds. ASSERT ends the test here,
        // before packet[0] could be read from an empty packet.
        ASSERT_GE(packet.size(), 3u) << p.name;
        EXPECT_EQ(packet[0] + 1u, packet.size()) << p.name;
        unsigned sum = 0;
        for (std::uint8_t b : packet) sum += b;
        EXPECT_EQ(sum % 256, 0u) << p.name;
    }
}

// These cannot join framedPackets(): none of them sums to 0 modulo 256, and the first byte is not
// a dependable count. The HID unlock and lock packets are both 4 bytes long but begin with 04 and
// 02.
TEST(PMCommands, FixedPacketsAreSentExactlyAsListed) {
    const std::vector<Packet> packets{
        {"activeHID", [] { return PMCommands::activeHID(); }, "04 09 01 00"},
        {"deactiveHID", [] { return PMCommands::deactiveHID(); }, "04 09 00 00"},
        {"unlockHID", [] { return PMCommands::unlockHID(); }, "04 04 01 00"},
        {"lockHID", [] { return PMCommands::lockHID(); }, "02 04 00 00"},
        {"requestHIDStatus", [] { return PMCommands::requestHIDStatus(); }, "04 11 00 00"},
        {"queryHIDTimeout", [] { return PMCommands::queryHIDTimeout(); }, "03 A0 00 00"},
        {"enablebatteryQuery", [] { return PMCommands::enablebatteryQuery(); }, "04 05 01"},
        {"disablebatteryQuery", [] { return PMCommands::disablebatteryQuery(); }, "04 05 00"},
        {"enableTriggerKey", [] { return PMCommands::enableTriggerKey(); }, "04 15 01"},
        {"disableTriggerKey", [] { return PMCommands::disableTriggerKey(); }, "04 15 00"},
    };
    for (const Packet& p : packets) EXPECT_EQ(hex(p.build()), p.bytes) << p.name;
}

// The level is percent * 255 / 100 with the fraction dropped: 1 gives 2.55 and so 2, 50 gives
// 127.5 and so 127, 90 gives 229.5 and so 229. Rounding to nearest would change all three.
// Percentages outside 0 to 100 are clamped to 0 or 255.
TEST(PMCommands, ThresholdLevelsTruncateTheSinglePrecisionProduct) {
    struct Case {
        int percent;
        int level;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{30, 76}, Case{50, 127}, Case{99, 252},
                          Case{100, 255}, Case{101, 255}, Case{-1, 0}, Case{90, 229}}) {
        EXPECT_EQ(PMCommands::thresholdLevel(c.percent), c.level) << c.percent;
    }
}

// The level times 255 is truncated and held between 1 and 255: 0.5 gives 127, while 0.001 gives
// 0.255 and is lifted to 1. A byte of 0 would make the phone's packet equal to 04 06 00 00 F6, the
// sled's own request for the level. NaN compares false with everything, so the order of the
// clamping tests decides where it ends up; it has to be 1.
TEST(PMCommands, PhoneBatteryLevelByte) {
    struct Case {
        float level;
        int byte;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c :
         {Case{-1.0f, 1}, Case{0.0f, 1}, Case{0.001f, 1}, Case{0.5f, 127}, Case{1.0f, 255},
          Case{1.5f, 255}, Case{nan, 1}, Case{inf, 255}, Case{-inf, 1}}) {
        EXPECT_EQ(PMCommands::phoneBatteryLevelByte(c.level), c.byte) << c.level;
    }
}

TEST(PMCommands, PhoneBatteryLevelPacketSwitchesMonitoringOnAndReadsTheLevel) {
    testing::useTestHost();
    host::Device::reset();
    // Without this, monitoring left on from earlier would let the check after the first packet
    // pass for the wrong reason.
    ASSERT_FALSE(host::Device::isBatteryMonitoringEnabled());
    EXPECT_EQ(hex(PMCommands::curriDeviceVoltage()), "04 06 01 00 F5");  // unknown level
    EXPECT_TRUE(host::Device::isBatteryMonitoringEnabled());
    host::Device::setBatteryLevel(1.0f);
    EXPECT_EQ(hex(PMCommands::curriDeviceVoltage()), "04 06 FF 00 F7");
    host::Device::setBatteryLevel(0.5f);
    EXPECT_EQ(hex(PMCommands::curriDeviceVoltage()), "04 06 7F 00 77");
}

// The timeout is stored high byte first at bytes 8 and 9 (300 = 01 2C), the default mode at byte
// 10 and the checksum at byte 15.
TEST(PMCommands, HIDSettingRecordAndItsPacket) {
    SLED_HID_SETTING record{};
    EXPECT_EQ(record.bytes(), Bytes(16, 0));
    record.defaultHIDMode = 1;
    record.setScanTimeout(300);
    // Has to follow the field changes, as it sums what is there now: 01 + 2C + 01 = 2E, and 0x100
    // - 0x2E = D2.
    record.updateChecksum();
    EXPECT_EQ(hex(record.bytes()), "00 00 00 00 00 00 00 00 01 2C 01 00 00 00 00 D2");
    EXPECT_EQ(record.scanTimeout(), 300);

    // Just 04 A2 goes in front of the 16 record bytes. The 04 is not a count of this 18-byte
    // packet, and the closing D2 is the record's checksum, not one for the packet.
    const Bytes packet = PMCommands::setHIDdata(record.bytes());
    EXPECT_EQ(packet.size(), 18u);
    EXPECT_EQ(hex(packet), "04 A2 00 00 00 00 00 00 00 00 01 2C 01 00 00 00 00 D2");
    // The caller's bytes go through unchanged, whatever their length.
    EXPECT_EQ(hex(PMCommands::setHIDdata({})), "04 A2");
}

}  // namespace
}  // namespace trevano
