#pragma once

// Builders of the power-management controller's packets, and the HID setting record that travels
// in one of them.
//
// Most packets use the frame  N | code | data... | check  where N counts the bytes after itself
// and the check byte makes all N + 1 bytes add up to 0 modulo 256. A few older commands (HID,
// battery query, trigger key) are fixed byte strings with no check byte whose first byte is not a
// count; they are sent exactly as the controller expects them.
//
// Stateless: every operation returns a new buffer holding exactly one packet. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "trevano/Bytes.h"
#include "trevano/Types.h"

namespace trevano {

// The sled's keyboard-emulation (HID) settings, 16 bytes as they travel. The sled sends it in
// answer to queryHIDTimeout; the phone edits fields and sends it back with setHIDdata.
struct SLED_HID_SETTING {
    static constexpr std::size_t kSize = 16;

    std::uint8_t settingSignature[8];  // the sled's; kept and sent back unchanged
    std::uint8_t defaultHIDMode;       // 1 on, 0 off
    std::uint8_t HIDScanTimeout[2];    // unsigned 16-bit, low byte first
    std::uint8_t enableChargeiPhone;   // 1 when the sled charges the phone
    std::uint8_t chargeiPhoneBatteryLevelStartCharge;
    std::uint8_t chargeiPhoneBatteryLevelStopCharge;
    std::uint8_t OstrelBatteryLevelStopCharge;  // sled level below which it stops charging
    std::uint8_t checksum;                      // makes all 16 bytes add up to 0 modulo 256

    std::uint16_t scanTimeout() const {
        return static_cast<std::uint16_t>(HIDScanTimeout[0] | (HIDScanTimeout[1] << 8));
    }
    void setScanTimeout(std::uint16_t timeout) {
        HIDScanTimeout[0] = static_cast<std::uint8_t>(timeout & 0xFF);
        HIDScanTimeout[1] = static_cast<std::uint8_t>(timeout >> 8);
    }
    // Sets checksum from bytes 0 to 14.
    void updateChecksum();
    // Overwrites all 16 bytes.
    void assign(std::span<const std::uint8_t, kSize> bytes);
    // A copy of the 16 bytes.
    Bytes bytes() const;
};
static_assert(sizeof(SLED_HID_SETTING) == SLED_HID_SETTING::kSize);
static_assert(std::is_standard_layout_v<SLED_HID_SETTING> &&
              std::is_trivially_copyable_v<SLED_HID_SETTING>);
static_assert(offsetof(SLED_HID_SETTING, defaultHIDMode) == 8);
static_assert(offsetof(SLED_HID_SETTING, HIDScanTimeout) == 9);
static_assert(offsetof(SLED_HID_SETTING, enableChargeiPhone) == 11);
static_assert(offsetof(SLED_HID_SETTING, OstrelBatteryLevelStopCharge) == 14);
static_assert(offsetof(SLED_HID_SETTING, checksum) == 15);

class PMCommands {
public:
    PMCommands() = delete;

    // --- Checksummed frame -----------------------------------------------------------------

    static Bytes batteryVoltage();
    static Bytes chargeStatus();
    static Bytes blockRead();
    // Charge thresholds in percent; each becomes one level byte (see thresholdLevel).
    static Bytes batteryChargeThreshold(int min, int mx);
    // Reports the phone's own battery level (switches the platform's battery monitoring on).
    static Bytes curriDeviceVoltage();
    static Bytes esdSecurityNormal();
    static Bytes esdSecurityHIGH();
    static Bytes enableupdatefirmware();
    static Bytes disableupdatefirmware();
    static Bytes requestBatteryType();
    static Bytes requestBatteryDetailInfo();
    static Bytes requestBatteryAuthStatus();
    // Only the low 8 bits of seconds travel.
    static Bytes setBatteryNotificationTime(long seconds);
    static Bytes setBatteryCharging(const solvaniBatteryCharger& charger);
    static Bytes requestBatteryChargingStatus();
    static Bytes setMSRHID(bool activate);
    static Bytes queryMSRHIDMode();
    static Bytes setLedScheme(bool defaultLedScheme);

    // --- Fixed packets without a check byte ------------------------------------------------

    static Bytes activeHID();
    static Bytes deactiveHID();
    static Bytes unlockHID();
    static Bytes lockHID();
    static Bytes requestHIDStatus();
    static Bytes queryHIDTimeout();
    static Bytes enablebatteryQuery();
    static Bytes disablebatteryQuery();
    static Bytes enableTriggerKey();
    static Bytes disableTriggerKey();
    // 04 A2 followed by info (the 16 bytes of a SLED_HID_SETTING).
    static Bytes setHIDdata(const Bytes& info);

    // --- The rules behind the packets ------------------------------------------------------

    // A framed packet: count, code, data, check byte.
    static Bytes frame(std::uint8_t code, std::initializer_list<std::uint8_t> data);
    // The two's complement of the sum of the bytes: appending it makes the sum 0 modulo 256.
    static std::uint8_t checkByte(std::span<const std::uint8_t> bytes);
    // percent / 100 * 255 in single precision, truncated toward zero, clamped to 0..255.
    static std::uint8_t thresholdLevel(int percent);
    // level * 255 in single precision, truncated toward zero; above 255 gives 255, 0 or less
    // (an unknown level is -1) gives 1.
    static std::uint8_t phoneBatteryLevelByte(float level);
};

}  // namespace trevano
