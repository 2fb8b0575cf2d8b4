// Power-management, battery, HID, LED and trigger-key operations of the real sled. Answers come
// back through the PM processor, which dispatches them by their own code, so nothing here places
// a request record.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "battery/BatteryStatusAdapter.h"
#include "commands/PMCommands.h"
#include "device/TrevanoUtility.h"
#include "processors/PMDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/RequestType.h"
#include "trevano/Trevano.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"
#include "util/DispatchDelay.h"

namespace trevano {

namespace {

constexpr int kMinimumHIDTimeout = 30;
constexpr int kMaximumHIDTimeout = 65535;
constexpr long kMinimumNotificationTime = 0;
constexpr long kMaximumNotificationTime = 255;
// The first firmware whose trigger key can be switched.
constexpr double kTriggerKeyFirmware = 51.15;

// The leading decimal number of a text in single precision, as the platform's text-to-float
// conversion reads it: leading white space skipped, then sign, digits, fraction and exponent as
// far as they go; 0 when the text does not start with a number ("Not Available").
float leadingFloat(const std::string& text) {
    const char* p = text.c_str();
    const char* const end = p + text.size();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* q = p;
    while (q < end && isDigit(*q)) ++q;
    const char* const point = q;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && isDigit(*q)) ++q;
    }
    if (q - p == (point < q ? 1 : 0)) return 0.0f;  // no digit at all
    long exponent = 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        const bool negativeExponent = e < end && *e == '-';
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && isDigit(*e)) {
            for (; e < end && isDigit(*e); ++e) {
                if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
            }
            if (negativeExponent) exponent = -exponent;
            q = e;
        }
    }
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(p, q, value, std::chars_format::general);
    (void)stop;
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small 0: the magnitude is decided by where the first
        // significant digit stands.
        const char* first = p;
        while (first < q && (*first == '0' || *first == '.')) ++first;
        const long position = first < point ? point - first : -(first - point);
        value = position + exponent > 0 ? HUGE_VALF : 0.0f;
    } else if (error != std::errc()) {
        value = 0.0f;
    }
    return negative ? -value : value;
}

PMDataProcessor& processor() {
    return *PMDataProcessor::sharedPMDataProcessor();
}

}  // namespace

void TrevanoReal::writePM(const Bytes& packet, RequestType type) {
    if (std::shared_ptr<ProtocolController> channel = getPMController_()) {
        channel->addToWriteQueue(packet, type);
    }
}

// Channel.

ProtocolConnectionStatus TrevanoReal::startPMHardware_() {
    return connectProtocol_(pmProtocolString());
}

void TrevanoReal::startPMHardware_(double timeout) {
    if (isSledProtocolReady_(pmProtocolString())) {
        startPMHardware_();
        return;
    }
    later(dispatchDelay(timeout), [this] { startPMHardware_(); });
}

void TrevanoReal::stopPMHardware_() {
    disconnectProtocol_(pmProtocolString());
}

// Packets.

void TrevanoReal::activateHID_() {
    if (TrevanoUtility::getDeviceType() == SOLVANI) setSolvaniHID(true);
    writePM(PMCommands::activeHID(), RequestTypeNoResponse);
}

void TrevanoReal::deActivateHID_() {
    if (TrevanoUtility::getDeviceType() == SOLVANI) setSolvaniHID(false);
    writePM(PMCommands::deactiveHID(), RequestTypeNoResponse);
}

void TrevanoReal::unLockHIDMode_() {
    writePM(PMCommands::unlockHID(), RequestTypeNoResponse);
}
void TrevanoReal::lockHIDMode_() {
    writePM(PMCommands::lockHID(), RequestTypeNoResponse);
}

void TrevanoReal::requestHIDStatus_() {
    writePM(PMCommands::requestHIDStatus(), RequestTypePMHIDStatus);
}

void TrevanoReal::queryHIDTimeout_() {
    // Tagged as a HID status request; the answer is dispatched by its own code either way.
    writePM(PMCommands::queryHIDTimeout(), RequestTypePMHIDStatus);
}

void TrevanoReal::enableBatteryQuery_() {
    writePM(PMCommands::enablebatteryQuery(), RequestTypeNoResponse);
}

void TrevanoReal::disableBatteryQuery_() {
    writePM(PMCommands::disablebatteryQuery(), RequestTypeNoResponse);
}

void TrevanoReal::esdSecurityQuery_(bool normal) {
    writePM(normal ? PMCommands::esdSecurityNormal() : PMCommands::esdSecurityHIGH(),
            RequestTypeNoResponse);
}

void TrevanoReal::requestBatteryVoltage_() {
    writePM(PMCommands::batteryVoltage(), RequestTypePMBatterVoltage);
}

void TrevanoReal::chargeBatteryThreshold_(int min, int max) {
    if (max < min) return;
    writePM(PMCommands::batteryChargeThreshold(min, max), RequestTypePMChargeBatteryThreshold);
}

void TrevanoReal::requestChargeStatus_() {
    writePM(PMCommands::chargeStatus(), RequestTypePMChargeStatus);
}

void TrevanoReal::requestPMMfgBlockData_() {
    writePM(PMCommands::blockRead(), RequestTypePMBlockData);
}

void TrevanoReal::feedbackBatteryQuery_() {
    writePM(PMCommands::curriDeviceVoltage(), RequestTypeNoResponse);
}

void TrevanoReal::queryBatteryType_() {
    writePM(PMCommands::requestBatteryType(), RequestTypeBatteryType);
}

void TrevanoReal::queryBatteryAuthStatus_() {
    writePM(PMCommands::requestBatteryAuthStatus(), RequestTypeBatteryAuthStatusType);
}

// The packet carries the seconds in one byte: a value outside 0 to 255 is clamped, not cut to its
// low 8 bits (300 s would reach the sled as 44 s).
void TrevanoReal::setBatteryNotificationTime_(long seconds) {
    if (!getPMController_()) return;
    const long sent = std::clamp(seconds, kMinimumNotificationTime, kMaximumNotificationTime);
    if (sent != seconds) {
        host::Log::write("setBatteryNotificationTime: " + std::to_string(seconds) +
                         " s is outside 0 to 255 s; " + std::to_string(sent) + " s is sent");
    }
    writePM(PMCommands::setBatteryNotificationTime(sent), RequestTypeBatteryNotificationTimeType);
}

void TrevanoReal::setBatteryChargingForAppleDevice_(const solvaniBatteryCharger& charger) {
    writePM(PMCommands::setBatteryCharging(charger), RequestTypeBatteryChargingStatusType);
}

void TrevanoReal::queryBatteryChargingStatus_() {
    writePM(PMCommands::requestBatteryChargingStatus(), RequestTypeBatteryChargingStatusType);
}

void TrevanoReal::setMSRHID_(bool activate) {
    writePM(PMCommands::setMSRHID(activate), RequestTypeMSRHIDModeType);
}

void TrevanoReal::queryMSRHIDMode_() {
    writePM(PMCommands::queryMSRHIDMode(), RequestTypeMSRHIDModeType);
}

void TrevanoReal::setLedScheme_(bool defaultScheme) {
    writePM(PMCommands::setLedScheme(defaultScheme), RequestTypeLedScheme);
}

// Trigger key.

bool TrevanoReal::triggerKeyToggleSupported() {
    const std::string revision = getTrevanoFirmwareRevision_();
    if (static_cast<double>(leadingFloat(revision)) >= kTriggerKeyFirmware) return true;
    deliver<&TrevanoEventsProtocol::triggerKey>(*delegateNodes_,
                                                TriggerKeyStatusToggleFeatureUnsupported);
    return false;
}

void TrevanoReal::enableTriggerKey_() {
    if (!triggerKeyToggleSupported()) return;
    // Stored before the sled answers; its answer is reported, not stored.
    triggerKeyStatus_ = TriggerKeyStatusEnabled;
    writePM(PMCommands::enableTriggerKey(), RequestTypePMTriggerKeyStatus);
}

void TrevanoReal::disableTriggerKey_() {
    if (!triggerKeyToggleSupported()) return;
    triggerKeyStatus_ = TriggerKeyStatusDisabled;
    writePM(PMCommands::disableTriggerKey(), RequestTypePMTriggerKeyStatus);
}

TriggerKeyStatus TrevanoReal::requestTriggerKeyStatus_() {
    return triggerKeyStatus_;
}

// HID setting record. The edits stay in the processor's record whatever the sled answers; its
// next copy of the record replaces them.

void TrevanoReal::sendHIDSetting(RequestType type) {
    SLED_HID_SETTING& record = processor().settinginfo();
    record.updateChecksum();
    writePM(PMCommands::setHIDdata(record.bytes()), type);
}

void TrevanoReal::setSolvaniHIDCharger_(bool enableCharge, int start, int stop,
                                        int sledLimitPower) {
    SLED_HID_SETTING& record = processor().settinginfo();
    record.enableChargeiPhone = enableCharge ? 1 : 0;
    record.chargeiPhoneBatteryLevelStartCharge = static_cast<std::uint8_t>(start & 0xFF);
    record.chargeiPhoneBatteryLevelStopCharge = static_cast<std::uint8_t>(stop & 0xFF);
    record.OstrelBatteryLevelStopCharge = static_cast<std::uint8_t>(sledLimitPower & 0xFF);
    sendHIDSetting(RequestTypeNoResponse);
}

void TrevanoReal::setSolvaniHID(bool enable) {
    processor().settinginfo().defaultHIDMode = enable ? 1 : 0;
    sendHIDSetting(RequestTypeNoResponse);
}

void TrevanoReal::setHIDTimeout_(int timeout) {
    if (timeout < kMinimumHIDTimeout || timeout > kMaximumHIDTimeout) {
        deliver<&TrevanoEventsProtocol::responseHIDChangedDetail>(*delegateNodes_,
                                                                  std::string("setting failed"));
        return;
    }
    processor().settinginfo().setScanTimeout(static_cast<std::uint16_t>(timeout));
    sendHIDSetting(RequestTypePMHIDSettingTimeout);
}

// Forwarded to the battery adapter.

ChargeStatus TrevanoReal::getChargeStatus_() {
    return batteryAdapter_ ? batteryAdapter_->getChargeStatus() : ChargeStatusUndefined;
}

BatteryStatus TrevanoReal::getBatteryStatus_() {
    return batteryAdapter_ ? batteryAdapter_->getBatteryStatus() : BatteryStatusUndefined;
}

void TrevanoReal::forceBatteryLowShutdown_() {
    if (batteryAdapter_) batteryAdapter_->forceBatterylowDown();
}

void TrevanoReal::stopbatterymonitor_() {
    later(0.0, [this] {
        if (batteryAdapter_) batteryAdapter_->stopActiveBatteryMonitoring();
    });
}

void TrevanoReal::queryBatteryDetailInfo_() {
    // No packet: the smart-battery monitor answers from the last record the sled reported.
    later(0.0, [this] {
        if (batteryAdapter_) batteryAdapter_->responseBatteryQuery();
    });
}

}  // namespace trevano
