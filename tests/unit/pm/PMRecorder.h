/*
 * Turns delegate callbacks into lines of text and packets into spaced hex, so a test can compare
 * both as plain string lists. The text overloads supply the words, hex and unhex convert between
 * bytes and text, and PMRecorder appends one line for each callback in order of arrival. The exact
 * spelling is part of the contract with the tests, since they compare whole strings.
 */
#pragma once

// A delegate that records every power-management event it receives as one line of text
// ("voltage:4.0065", "hid:ActiveLock", ...), so that tests compare whole event lists.

#include <cstdio>
#include <string>
#include <vector>

#include "trevano/TrevanoEvents.h"

namespace trevano::testing {

inline std::string hex(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Room for a space, two digits and the closing null, the longest piece written.
    char buffer[4];
    for (std::size_t i = 0; i < size; ++i) {
        // The space goes before every byte but the first, so 04 15 gives "04 15" with no blank at
        // either end; no bytes give an empty string.
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", data[i]);
        out += buffer;
    }
    return out;
}
inline std::string hex(const Bytes& bytes) {
    return hex(bytes.data(), bytes.size());
}

// "02 03 FB" -> bytes.
inline Bytes unhex(const std::string& text) {
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        // Skips anything that is not a hex digit without ending the pair, so "0 2" reads as the
        // single byte 02.
        if (v < 0) continue;
        value = value * 16 + static_cast<unsigned>(v);
        // A byte is stored only once both digits are there; a lone digit at the end is dropped.
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

inline std::string text(ChargeStatus s) {
    switch (s) {
        case ChargeStatusNotCharging:
            return "NotCharging";
        case ChargeStatusCharging:
            return "Charging";
        case ChargeStatusChargeComplete:
            return "ChargeComplete";
        // The default branch also catches values without a case of their own, here and in the next
        // two overloads, so a new enumerator would print as the fallback word until it gets a
        // case.
        default:
            return "Undefined";
    }
}
inline std::string text(HIDState s) {
    switch (s) {
        case HIDActiveLock:
            return "ActiveLock";
        case HIDActiveUnlock:
            return "ActiveUnlock";
        case HIDUnactiveLock:
            return "UnactiveLock";
        default:
            return "UnactiveUnlock";
    }
}
inline std::string text(TriggerKeyStatus s) {
    switch (s) {
        case TriggerKeyStatusEnabled:
            return "Enabled";
        case TriggerKeyStatusDisabled:
            return "Disabled";
        case TriggerKeyStatusChangeSuccessful:
            return "ChangeSuccessful";
        case TriggerKeyStatusChangeFailed:
            return "ChangeFailed";
        default:
            return "Unsupported";
    }
}
// Integers convert to bool, so text(5) would give "true"; numbers go through std::to_string
// instead.
inline std::string text(bool b) {
    return b ? "true" : "false";
}

class PMRecorder : public TrevanoDelegate<PMRecorder> {
public:
    // Grows until a test clears it; whole-list comparisons therefore depend on clearing between
    // steps.
    std::vector<std::string> events;

    void pmBatteryVoltage(float voltage) override {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "voltage:%.4f", static_cast<double>(voltage));
        events.emplace_back(buffer);
        // Keeps the unrounded value; the text holds four decimals.
        lastVoltage = voltage;
    }
    void pmChargeStatus(ChargeStatus s) override { events.push_back("charge:" + text(s)); }
    void upFirmware(const Bytes& data) override { events.push_back("firmware:" + hex(data)); }
    void stateHID(HIDState s) override { events.push_back("hid:" + text(s)); }
    void scanKeyAction(ScanKeyState s) override {
        events.emplace_back(s == ScanKeyPressing ? "scanKey:Pressing" : "scanKey:Released");
    }
    void triggerKey(TriggerKeyStatus s) override { events.push_back("triggerKey:" + text(s)); }
    void responseMSRHIDMode(bool on) override { events.push_back("msrHID:" + text(on)); }
    void responseLedScheme(const LedSchemeResponse& r) override {
        events.push_back("led:" + text(r.bConfigSuccess) + "," +
                         (r.scheme == AlternateLedScheme ? "Alternate" : "Default"));
    }
    void responseBatteryType(long type) override {
        events.push_back("batteryType:" + std::to_string(type));
    }
    void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& i) override {
        char buffer[96];
        // The temporary string behind c_str lives until the end of this statement, long enough for
        // snprintf.
        std::snprintf(buffer, sizeof buffer, "detail:%s,%u,%u,%u,%.1f,%.3f", text(i.valid).c_str(),
                      i.percentage, i.remainCapacity, i.totalCapacity, i.temperture, i.voltage);
        events.emplace_back(buffer);
    }
    void responseBatteryAuthStatus(bool ok) override { events.push_back("auth:" + text(ok)); }
    void responseBatteryCharging(const solvaniBatteryChargingInfo& i) override {
        events.push_back("charging:" + text(i.isExternalPowerPlugin) + "," +
                         text(i.isChargingforSolvani) + "," + text(i.reserved));
    }
    void responseHIDTimeout(long timeout) override {
        events.push_back("hidTimeout:" + std::to_string(timeout));
    }
    void responseHIDChangedDetail(const std::string& detail) override {
        events.push_back("hidDetail:" + detail);
    }
    void pmMfgBlockData(MfgBlockData& block) override {
        // Dumps the struct as it lies in memory, so the text depends on its layout and any
        // padding.
        events.push_back("mfg:" + hex(reinterpret_cast<const std::uint8_t*>(&block), sizeof block));
        lastBlock = block;
    }

    // Clearing events does not reset this value or lastBlock.
    float lastVoltage = 0.0f;
    MfgBlockData lastBlock{};

    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        // Counts exact matches of the full line; "hid:" alone would not match "hid:ActiveLock".
        for (const auto& e : events) n += (e == event);
        return n;
    }
};

}  // namespace trevano::testing
