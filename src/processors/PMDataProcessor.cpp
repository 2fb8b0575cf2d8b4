#include "processors/PMDataProcessor.h"

#include <cstring>
#include <optional>
#include <string>

namespace trevano {

namespace {

// Answer codes of the power-management controller.
enum : std::uint8_t {
    kChargeStatus = 0x01,
    kBatteryVoltage = 0x03,
    kFirmware = 0x10,
    kHIDState = 0x11,
    kScanKey = 0x12,
    kTriggerKey = 0x16,
    kMSRHIDMode = 0x19,
    kLedScheme = 0x36,
    kBatteryType = 0x40,
    kBatteryDetail = 0x41,
    kBatteryAuth = 0x42,
    kBatteryCharging = 0x46,
    kHIDSetting = 0xA1,
    kHIDChangedDetail = 0xA4,
    kMfgBlock = 0xB7,
};

constexpr std::size_t kMfgBlockSize = sizeof(MfgBlockData);

std::size_t minimumLength(std::uint8_t code) {
    switch (code) {
        case kChargeStatus:
            return 5;
        case kBatteryVoltage:
            return 4;
        case kFirmware:
            return 3;
        case kHIDState:
            return 4;
        case kScanKey:
            return 3;
        case kTriggerKey:
            return 3;
        case kMSRHIDMode:
            return 3;
        case kLedScheme:
            return 4;
        case kBatteryType:
            return 3;
        case kBatteryDetail:
            return 13;
        case kBatteryAuth:
            return 3;
        case kBatteryCharging:
            return 5;
        case kHIDSetting:
            return 2 + SLED_HID_SETTING::kSize;
        case kHIDChangedDetail:
            return 3;
        case kMfgBlock:
            return 2 + kMfgBlockSize;
        default:
            return 0;  // no such answer
    }
}

// 01 true, 00 false, anything else: no value.
std::optional<bool> flag(std::uint8_t b) {
    if (b == 0x01) return true;
    if (b == 0x00) return false;
    return std::nullopt;
}

std::uint16_t bigEndian(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

ChargeStatus chargeStatusOf(std::uint8_t b2, std::uint8_t b3) {
    if (b2 == 0x02) {
        if (b3 == 0x02) return ChargeStatusNotCharging;
        if (b3 == 0x00) return ChargeStatusChargeComplete;
    } else if (b2 == 0x00) {
        if (b3 == 0x00 || b3 == 0x02) return ChargeStatusCharging;
    }
    return ChargeStatusUndefined;
}

std::optional<HIDState> hidStateOf(std::uint8_t b2, std::uint8_t b3) {
    if (b2 == 0x00 && b3 == 0x01) return HIDActiveUnlock;
    if (b2 == 0x00 && b3 == 0x00) return HIDUnactiveUnlock;
    if (b2 == 0x01 && b3 == 0x01) return HIDActiveLock;
    if (b2 == 0x01 && b3 == 0x00) return HIDUnactiveLock;
    return std::nullopt;
}

TriggerKeyStatus triggerKeyOf(std::uint8_t b2) {
    if (b2 == 0x00) return TriggerKeyStatusChangeFailed;
    if (b2 == 0x01) return TriggerKeyStatusChangeSuccessful;
    return TriggerKeyStatusToggleFeatureUnsupported;
}

}  // namespace

PMDataProcessor* PMDataProcessor::sharedPMDataProcessor() {
    static PMDataProcessor* const instance = new PMDataProcessor();
    return instance;
}

bool PMDataProcessor::readAsksForPhoneBatteryLevel(const Bytes& data) {
    const std::size_t size = data.size();
    std::size_t position = 0;
    while (position < size) {
        const std::size_t length = 1 + static_cast<std::size_t>(data[position]);
        if (length > size - position) return false;
        if (length >= 4 && data[position + 1] == 0x06 && data[position + 2] == 0x00 &&
            data[position + 3] == 0x00) {
            return true;
        }
        position += length;
    }
    return false;
}

void PMDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    const std::size_t size = data.size();
    std::size_t position = 0;
    while (position < size) {
        const std::size_t length = 1 + static_cast<std::size_t>(data[position]);
        // A packet announcing more bytes than the read holds ends the read.
        if (length > size - position) return;
        parseBatteryData(std::span<const std::uint8_t>(data.data() + position, length), delegates);
        position += length;
    }
}

void PMDataProcessor::parseBatteryData(std::span<const std::uint8_t> p,
                                       const DelegateList& delegates) {
    if (p.size() < 3) return;
    const std::uint8_t code = p[1];
    const std::size_t minimum = minimumLength(code);
    if (minimum == 0 || p.size() < minimum) return;

    switch (code) {
        case kChargeStatus:
            deliver<&TrevanoPrivateEventsProtocol::pmChargeStatus>(delegates,
                                                                   chargeStatusOf(p[2], p[3]));
            break;
        case kBatteryVoltage: {
            const float volts = static_cast<float>(bigEndian(p[2], p[3])) / 155.0f;
            deliver<&TrevanoPrivateEventsProtocol::pmBatteryVoltage>(delegates, volts);
            break;
        }
        case kFirmware: {
            // Copied once, and only when someone listens.
            std::optional<Bytes> whole;
            forEachDelegate(delegates, EventCallback::upFirmware, [&](TrevanoDelegateObject& d) {
                if (!whole) whole.emplace(p.begin(), p.end());
                d.upFirmware(*whole);
            });
            break;
        }
        case kHIDState:
            if (auto state = hidStateOf(p[2], p[3])) {
                deliver<&TrevanoEventsProtocol::stateHID>(delegates, *state);
            }
            break;
        case kScanKey:
            if (auto pressed = flag(p[2])) {
                deliver<&TrevanoEventsProtocol::scanKeyAction>(
                    delegates, *pressed ? ScanKeyPressing : ScanKeyReleased);
            }
            break;
        case kTriggerKey:
            deliver<&TrevanoEventsProtocol::triggerKey>(delegates, triggerKeyOf(p[2]));
            break;
        case kMSRHIDMode:
            if (auto on = flag(p[2])) {
                deliver<&TrevanoEventsProtocol::responseMSRHIDMode>(delegates, *on);
            }
            break;
        case kLedScheme: {
            const std::optional<bool> success = flag(p[2]);
            const std::optional<bool> alternate = flag(p[3]);
            forEachDelegate(
                delegates, EventCallback::responseLedScheme, [&](TrevanoDelegateObject& d) {
                    LedSchemeResponse response;
                    if (success) response.bConfigSuccess = *success;
                    if (alternate) {
                        response.scheme = *alternate ? AlternateLedScheme : DefaultLedScheme;
                    }
                    d.responseLedScheme(response);
                });
            break;
        }
        case kBatteryType:
            if (auto type = flag(p[2])) {
                deliver<&TrevanoPrivateEventsProtocol::responseBatteryType>(delegates,
                                                                            *type ? 1L : 0L);
            }
            break;
        case kBatteryDetail: {
            const std::optional<bool> valid = flag(p[2]);
            forEachDelegate(delegates, EventCallback::responseBatteryInformationFromNotification,
                            [&](TrevanoDelegateObject& d) {
                                solvaniBatteryDetailInfo info;
                                if (valid) info.valid = *valid;
                                info.percentage = bigEndian(p[3], p[4]);
                                info.remainCapacity = bigEndian(p[5], p[6]);
                                info.totalCapacity = bigEndian(p[7], p[8]);
                                info.temperture = bigEndian(p[9], p[10]) / 10.0;
                                info.voltage = bigEndian(p[11], p[12]) / 1000.0;
                                d.responseBatteryInformationFromNotification(info);
                            });
            break;
        }
        case kBatteryAuth:
            // 00 means authenticated.
            if (auto failed = flag(p[2])) {
                deliver<&TrevanoPrivateEventsProtocol::responseBatteryAuthStatus>(delegates,
                                                                                  !*failed);
            }
            break;
        case kBatteryCharging: {
            const std::optional<bool> external = flag(p[2]);
            const std::optional<bool> charging = flag(p[3]);
            const std::optional<bool> reserved = flag(p[4]);
            forEachDelegate(delegates, EventCallback::responseBatteryCharging,
                            [&](TrevanoDelegateObject& d) {
                                solvaniBatteryChargingInfo info;
                                if (external) info.isExternalPowerPlugin = *external;
                                if (charging) info.isChargingforSolvani = *charging;
                                if (reserved) info.reserved = *reserved;
                                d.responseBatteryCharging(info);
                            });
            break;
        }
        case kHIDSetting:
            // The record is replaced before anyone hears of it, listener or not.
            settinginfo_.assign(p.subspan<2, SLED_HID_SETTING::kSize>());
            deliver<&TrevanoEventsProtocol::responseHIDTimeout>(
                delegates, static_cast<long>(settinginfo_.scanTimeout()));
            break;
        case kHIDChangedDetail: {
            // A result byte other than 00 or 01 gives an empty text.
            std::string detail;
            if (p[2] == 0x00) {
                detail = "setting failed";
            } else if (p[2] == 0x01) {
                detail = "setting successed";
            }
            deliver<&TrevanoEventsProtocol::responseHIDChangedDetail>(delegates, detail);
            break;
        }
        case kMfgBlock:
            // Each delegate gets its own copy, so one delegate's edits do not reach the next.
            forEachDelegate(delegates, EventCallback::pmMfgBlockData,
                            [&](TrevanoDelegateObject& d) {
                                MfgBlockData block;
                                std::memcpy(&block, p.data() + 2, kMfgBlockSize);
                                d.pmMfgBlockData(block);
                            });
            break;
        default:
            break;
    }
}

bool PMDataProcessor::requestiDeviceVoltage(const Bytes& data) {
    return data.size() >= 4 && data[1] == 0x06 && data[2] == 0x00 && data[3] == 0x00;
}

}  // namespace trevano
