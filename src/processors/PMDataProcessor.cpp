#include "processors/PMDataProcessor.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "trevano/ProtocolStrings.h"
#include "trevano/host/Log.h"

namespace trevano {

namespace {

constexpr std::size_t kMfgBlockSize = sizeof(MfgBlockData);

// One packet as its readings see it; the HID setting answer also replaces the stored record, and
// a reading that hands a callback bytes puts them together in `scratch`.
struct Packet {
    std::span<const std::uint8_t> p;
    SLED_HID_SETTING& setting;
    Bytes& scratch;
};

// 01 true, 00 false, anything else: no value.
std::optional<bool> flag(std::uint8_t b) {
    if (b == 0x01) return true;
    if (b == 0x00) return false;
    return std::nullopt;
}

std::uint16_t bigEndian(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

// Readings. Each may assume the packet holds at least its row's minimum; one that gives no
// value (an empty optional) gives no callback.
ChargeStatus chargeStatusOf(const Packet& k) {
    const std::uint8_t b2 = k.p[2], b3 = k.p[3];
    if (b2 == 0x02) {
        if (b3 == 0x02) return ChargeStatusNotCharging;
        if (b3 == 0x00) return ChargeStatusChargeComplete;
    } else if (b2 == 0x00) {
        if (b3 == 0x00 || b3 == 0x02) return ChargeStatusCharging;
    }
    return ChargeStatusUndefined;
}

float voltsOf(const Packet& k) {
    return static_cast<float>(bigEndian(k.p[2], k.p[3])) / 155.0f;
}

const Bytes& wholePacket(const Packet& k) {
    k.scratch.assign(k.p.begin(), k.p.end());
    return k.scratch;
}

std::optional<HIDState> hidStateOf(const Packet& k) {
    const std::uint8_t b2 = k.p[2], b3 = k.p[3];
    if (b2 == 0x00 && b3 == 0x01) return HIDActiveUnlock;
    if (b2 == 0x00 && b3 == 0x00) return HIDUnactiveUnlock;
    if (b2 == 0x01 && b3 == 0x01) return HIDActiveLock;
    if (b2 == 0x01 && b3 == 0x00) return HIDUnactiveLock;
    return std::nullopt;
}

std::optional<ScanKeyState> scanKeyOf(const Packet& k) {
    const std::optional<bool> pressed = flag(k.p[2]);
    if (!pressed) return std::nullopt;
    return *pressed ? ScanKeyPressing : ScanKeyReleased;
}

TriggerKeyStatus triggerKeyOf(const Packet& k) {
    if (k.p[2] == 0x00) return TriggerKeyStatusChangeFailed;
    if (k.p[2] == 0x01) return TriggerKeyStatusChangeSuccessful;
    return TriggerKeyStatusToggleFeatureUnsupported;
}

std::optional<bool> flagOf(const Packet& k) {
    return flag(k.p[2]);
}

LedSchemeResponse ledSchemeOf(const Packet& k) {
    LedSchemeResponse response;
    if (const std::optional<bool> success = flag(k.p[2])) response.bConfigSuccess = *success;
    if (const std::optional<bool> alternate = flag(k.p[3])) {
        response.scheme = *alternate ? AlternateLedScheme : DefaultLedScheme;
    }
    return response;
}

std::optional<long> batteryTypeOf(const Packet& k) {
    const std::optional<bool> type = flag(k.p[2]);
    if (!type) return std::nullopt;
    return *type ? 1L : 0L;
}

solvaniBatteryDetailInfo batteryDetailOf(const Packet& k) {
    const std::span<const std::uint8_t> p = k.p;
    solvaniBatteryDetailInfo info;
    if (const std::optional<bool> valid = flag(p[2])) info.valid = *valid;
    info.percentage = bigEndian(p[3], p[4]);
    info.remainCapacity = bigEndian(p[5], p[6]);
    info.totalCapacity = bigEndian(p[7], p[8]);
    info.temperture = bigEndian(p[9], p[10]) / 10.0;
    info.voltage = bigEndian(p[11], p[12]) / 1000.0;
    return info;
}

// 00 means authenticated.
std::optional<bool> batteryAuthOf(const Packet& k) {
    const std::optional<bool> failed = flag(k.p[2]);
    if (!failed) return std::nullopt;
    return !*failed;
}

solvaniBatteryChargingInfo batteryChargingOf(const Packet& k) {
    solvaniBatteryChargingInfo info;
    if (const std::optional<bool> external = flag(k.p[2])) info.isExternalPowerPlugin = *external;
    if (const std::optional<bool> charging = flag(k.p[3])) info.isChargingforSolvani = *charging;
    if (const std::optional<bool> reserved = flag(k.p[4])) info.reserved = *reserved;
    return info;
}

// Replaces the stored record (also when nobody listens: this reading is made before any
// delegate is looked at) and gives its timeout.
long hidTimeoutOf(const Packet& k) {
    k.setting.assign(k.p.subspan<2, SLED_HID_SETTING::kSize>());
    return static_cast<long>(k.setting.scanTimeout());
}

// A result byte other than 00 or 01 gives an empty text. The texts are made once.
const std::string& hidChangedDetailOf(const Packet& k) {
    static const std::string* const kFailed = new std::string("setting failed");
    static const std::string* const kSucceeded = new std::string("setting successed");
    static const std::string* const kNone = new std::string();
    if (k.p[2] == 0x00) return *kFailed;
    if (k.p[2] == 0x01) return *kSucceeded;
    return *kNone;
}

// Read in place as the record.
MfgBlockData mfgBlockOf(const Packet& k) {
    MfgBlockData block;
    std::memcpy(&block, k.p.data() + 2, kMfgBlockSize);
    return block;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

using Send = void (*)(const Packet&, const DelegateSnapshot&);

// Reads the packet once, then sends the value to every delegate that takes the callback.
template <auto Reading, auto Callback>
void once(const Packet& packet, const DelegateSnapshot& delegates) {
    const auto value = Reading(packet);
    if constexpr (IsOptional<std::remove_const_t<decltype(value)>>::value) {
        if (value) deliver<Callback>(delegates, *value);
    } else {
        deliver<Callback>(delegates, value);
    }
}

// Reads the packet when the first delegate that takes the callback is found, and sends that one
// value to it and to the rest.
template <auto Reading, auto Callback>
void onDemand(const Packet& packet, const DelegateSnapshot& delegates) {
    const std::remove_reference_t<decltype(Reading(packet))>* value = nullptr;
    delegates.forEach(detail::CallbackIdOf<Callback>::value, [&](TrevanoDelegateObject& d) {
        if (value == nullptr) value = &Reading(packet);
        (d.*Callback)(*value);
    });
}

// Reads the packet for each delegate that takes the callback, so that each gets a record of its
// own (and nothing is read when nobody listens).
template <auto Reading, auto Callback>
void each(const Packet& packet, const DelegateSnapshot& delegates) {
    delegates.forEach(detail::CallbackIdOf<Callback>::value, [&](TrevanoDelegateObject& d) {
        auto value = Reading(packet);
        (d.*Callback)(value);
    });
}

// The answer to a HID setting record; a refusal is also logged and reported as such.
void hidSettingAnswer(const Packet& packet, const DelegateSnapshot& delegates) {
    onDemand<hidChangedDetailOf, &TrevanoEventsProtocol::responseHIDChangedDetail>(packet,
                                                                                   delegates);
    if (packet.p[2] != 0x00) return;
    constexpr const char* kSetting = "setHIDdata";
    host::Log::writeLazily(
        [] { return std::string("the sled refused the HID setting (") + kSetting + ")"; });
    deliver<&TrevanoEventsProtocol::settingRefused>(delegates, pmProtocolString(),
                                                    std::string(kSetting));
}

struct PacketRow {
    std::uint8_t code;
    std::size_t minimum;  // packet bytes, count byte included; a shorter packet is ignored
    Send send;
};

using E = TrevanoEventsProtocol;
using V = TrevanoPrivateEventsProtocol;

constexpr PacketRow kPacketRows[] = {
    {0x01, 5, once<chargeStatusOf, &V::pmChargeStatus>},
    {0x03, 4, once<voltsOf, &V::pmBatteryVoltage>},
    {0x10, 3, onDemand<wholePacket, &V::upFirmware>},
    {0x11, 4, once<hidStateOf, &E::stateHID>},
    {0x12, 3, once<scanKeyOf, &E::scanKeyAction>},
    {0x16, 3, once<triggerKeyOf, &E::triggerKey>},
    {0x19, 3, once<flagOf, &E::responseMSRHIDMode>},
    {0x36, 4, each<ledSchemeOf, &E::responseLedScheme>},
    {0x40, 3, once<batteryTypeOf, &V::responseBatteryType>},
    {0x41, 13, each<batteryDetailOf, &V::responseBatteryInformationFromNotification>},
    {0x42, 3, once<batteryAuthOf, &V::responseBatteryAuthStatus>},
    {0x46, 5, each<batteryChargingOf, &V::responseBatteryCharging>},
    {0xA1, 2 + SLED_HID_SETTING::kSize, once<hidTimeoutOf, &E::responseHIDTimeout>},
    {0xA4, 3, hidSettingAnswer},
    {0xB7, 2 + kMfgBlockSize, each<mfgBlockOf, &E::pmMfgBlockData>},
};
constexpr std::size_t kPacketRowCount = std::size(kPacketRows);
static_assert(kPacketRowCount < 256);

// Per answer code, its row (kPacketRowCount when it has none).
constexpr std::array<std::uint8_t, 256> kRowOfCode = [] {
    std::array<std::uint8_t, 256> row{};
    row.fill(static_cast<std::uint8_t>(kPacketRowCount));
    for (std::size_t i = 0; i < kPacketRowCount; ++i) {
        row[kPacketRows[i].code] = static_cast<std::uint8_t>(i);
    }
    return row;
}();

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
    if (size == 0) return;
    const DelegateSnapshot snapshot(delegates);
    // A read handed over from inside a callback of this one puts its bytes together elsewhere.
    NestedReads<Bytes>::Scope scope(reads_);
    Bytes& scratch = scope.buffers();
    std::size_t position = 0;
    while (position < size) {
        const std::size_t length = 1 + static_cast<std::size_t>(data[position]);
        // A packet announcing more bytes than the read holds ends the read.
        if (length > size - position) break;
        dispatch(std::span<const std::uint8_t>(data.data() + position, length), snapshot, scratch);
        position += length;
    }
}

void PMDataProcessor::parseBatteryData(std::span<const std::uint8_t> packet,
                                       const DelegateList& delegates) {
    const DelegateSnapshot snapshot(delegates);
    Bytes scratch;
    dispatch(packet, snapshot, scratch);
}

void PMDataProcessor::dispatch(std::span<const std::uint8_t> p, const DelegateSnapshot& delegates,
                               Bytes& scratch) {
    if (p.size() < 3) return;
    const std::size_t row = kRowOfCode[p[1]];
    if (row == kPacketRowCount || p.size() < kPacketRows[row].minimum) return;
    kPacketRows[row].send(Packet{p, settinginfo_, scratch}, delegates);
}

bool PMDataProcessor::requestiDeviceVoltage(const Bytes& data) {
    return data.size() >= 4 && data[1] == 0x06 && data[2] == 0x00 && data[3] == 0x00;
}

}  // namespace trevano
