/*
 * Builds two kinds of packet. Those from frame() hold a length, a code, data and a check byte that
 * brings the sum of the whole packet to 0 modulo 256; the others are literal bytes, or a literal
 * prefix before the caller's bytes, with no check byte added. SLED_HID_SETTING applies the same
 * check rule to its own raw bytes. The builders keep no state here, but curriDeviceVoltage()
 * switches on the platform's battery monitoring and reads the level at the time of the call.
 */
#include "commands/PMCommands.h"

#include <cstring>
#include <numeric>

#include "trevano/host/Application.h"

namespace trevano {

// HID setting record.

void SLED_HID_SETTING::updateChecksum() {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(this);
    // Leaves the last of the kSize bytes out of the sum; checksum has to be that byte, or its old
    // value would feed into the new one.
    checksum = PMCommands::checkByte(std::span<const std::uint8_t>(raw, kSize - 1));
}

void SLED_HID_SETTING::assign(std::span<const std::uint8_t, kSize> bytes) {
    // Replaces the whole record, checksum included; the checksum is taken as given, not
    // recomputed.
    std::memcpy(this, bytes.data(), kSize);
}

// Copies the record as it stands, so after changing a field call updateChecksum() first or the
// copy carries the old checksum.
Bytes SLED_HID_SETTING::bytes() const {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(this);
    return Bytes(raw, raw + kSize);
}

// Rules.

std::uint8_t PMCommands::checkByte(std::span<const std::uint8_t> bytes) {
    const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
    // When the low byte of the sum is 0, 0x100 is cut to 0 by the cast, which is the right
    // complement.
    return static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
}

Bytes PMCommands::frame(std::uint8_t code, std::initializer_list<std::uint8_t> data) {
    Bytes packet;
    packet.reserve(data.size() + 3);
    // The length counts the code, the data and the check byte but not itself: batteryVoltage()
    // gives 02 03 FB. It is one byte, so data may hold at most 253 bytes.
    packet.push_back(static_cast<std::uint8_t>(data.size() + 2));
    packet.push_back(code);
    // Byte by byte: a range insert here trips a false -Warray-bounds in g++ 12 at -O3.
    for (std::uint8_t byte : data) packet.push_back(byte);
    packet.push_back(checkByte(packet));
    return packet;
}

std::uint8_t PMCommands::thresholdLevel(int percent) {
    const float level = static_cast<float>(percent) / 100.0f * 255.0f;
    // Clamp before converting: the product of a large percentage does not fit a byte.
    if (level >= 255.0f) return 255;
    if (level <= 0.0f) return 0;
    // The fraction is dropped: 50 percent is 127.5 and becomes 127.
    return static_cast<std::uint8_t>(level);
}

// Maps a level from 0.0 to 1.0 onto 1 to 255, so 0 is never returned. A level of 0.5 gives 127,
// while zero and negative levels give 1.
std::uint8_t PMCommands::phoneBatteryLevelByte(float level) {
    const float scaled = level * 255.0f;
    // Also catches a level that is not a number, which counts as unknown.
    if (!(scaled >= 1.0f)) return 1;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(scaled);
}

// Checksummed frame.

Bytes PMCommands::batteryVoltage() {
    return frame(0x03, {});
}
Bytes PMCommands::chargeStatus() {
    return frame(0x02, {});
}
Bytes PMCommands::blockRead() {
    return frame(0xB7, {});
}

// Takes percentages: 20 and 80 become 51 and 204, giving 04 13 33 CC EA.
Bytes PMCommands::batteryChargeThreshold(int min, int mx) {
    return frame(0x13, {thresholdLevel(min), thresholdLevel(mx)});
}

Bytes PMCommands::curriDeviceVoltage() {
    // The platform reports no level while its battery monitoring is off.
    host::Device::setBatteryMonitoringEnabled(true);
    return frame(0x06, {phoneBatteryLevelByte(host::Device::batteryLevel()), 0x00});
}

Bytes PMCommands::esdSecurityNormal() {
    return frame(0x07, {0x00});
}
Bytes PMCommands::esdSecurityHIGH() {
    return frame(0x07, {0x01});
}
Bytes PMCommands::enableupdatefirmware() {
    return frame(0x10, {0x01, 0x00});
}
Bytes PMCommands::disableupdatefirmware() {
    return frame(0x10, {0x07, 0x00});
}
Bytes PMCommands::requestBatteryType() {
    return frame(0x40, {0x00, 0x00, 0x00, 0x00});
}
Bytes PMCommands::requestBatteryDetailInfo() {
    return frame(0x41, {0x00, 0x00, 0x00, 0x00});
}
Bytes PMCommands::requestBatteryAuthStatus() {
    return frame(0x42, {0x00, 0x00, 0x00, 0x00});
}

// Only the low eight bits are sent, so a caller has to stay within 0 to 255.
Bytes PMCommands::setBatteryNotificationTime(long seconds) {
    const auto t = static_cast<std::uint8_t>(static_cast<unsigned long>(seconds) & 0xFFu);
    return frame(0x43, {t, 0x00, 0x00, 0x00});
}

// The three limits go out as they are, without the percent scaling of batteryChargeThreshold().
Bytes PMCommands::setBatteryCharging(const solvaniBatteryCharger& charger) {
    return frame(0x45, {static_cast<std::uint8_t>(charger.enable ? 1 : 0), charger.start,
                        charger.stop, charger.sledminLimitPower});
}

Bytes PMCommands::requestBatteryChargingStatus() {
    return frame(0x46, {0x00, 0x00, 0x00, 0x00});
}

// Activating gives 06 17 01 00 00 00 E2; the zero bytes count towards the length.
Bytes PMCommands::setMSRHID(bool activate) {
    return frame(0x17, {static_cast<std::uint8_t>(activate ? 1 : 0), 0x00, 0x00, 0x00});
}

Bytes PMCommands::queryMSRHIDMode() {
    return frame(0x18, {0x00, 0x00, 0x00, 0x00});
}

Bytes PMCommands::setLedScheme(bool defaultLedScheme) {
    // The flag is inverted on the wire: the default scheme is 0, the other one 1.
    return frame(0x35, {static_cast<std::uint8_t>(defaultLedScheme ? 0 : 1), 0x00, 0x00, 0x00});
}

// Fixed packets.

Bytes PMCommands::activeHID() {
    // Must not go through frame(), which would compute another first byte and append a check byte.
    return {0x04, 0x09, 0x01, 0x00};
}
Bytes PMCommands::deactiveHID() {
    return {0x04, 0x09, 0x00, 0x00};
}
Bytes PMCommands::unlockHID() {
    return {0x04, 0x04, 0x01, 0x00};
}
Bytes PMCommands::lockHID() {
    return {0x02, 0x04, 0x00, 0x00};
}
Bytes PMCommands::requestHIDStatus() {
    return {0x04, 0x11, 0x00, 0x00};
}
Bytes PMCommands::queryHIDTimeout() {
    return {0x03, 0xA0, 0x00, 0x00};
}
Bytes PMCommands::enablebatteryQuery() {
    return {0x04, 0x05, 0x01};
}
Bytes PMCommands::disablebatteryQuery() {
    return {0x04, 0x05, 0x00};
}
Bytes PMCommands::enableTriggerKey() {
    return {0x04, 0x15, 0x01};
}
Bytes PMCommands::disableTriggerKey() {
    return {0x04, 0x15, 0x00};
}

// Adds no check byte, so info must already contain any checksum it needs. Empty info leaves just
// the two prefix bytes.
Bytes PMCommands::setHIDdata(const Bytes& info) {
    Bytes packet;
    packet.reserve(2 + info.size());
    packet.push_back(0x04);
    packet.push_back(0xA2);
    packet.insert(packet.end(), info.begin(), info.end());
    return packet;
}

}  // namespace trevano
