// Feeds arbitrary reads into the power-management processor, with delegates that read every
// value they are given, and drives the packet builders' numeric rules with arbitrary values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/PMCommands.h"
#include "processors/PMDataProcessor.h"

namespace {

using namespace trevano;

// Runs each input through the shared processor with two Reader delegates, then builds packets from
// the same bytes. A value outside its allowed range, or a packet with a wrong length or checksum,
// ends the run through abort, which the fuzzer reports as a crash. Values without such a rule are
// added to this volatile sum, so the compiler cannot drop the reads.
volatile unsigned g_sink = 0;

class Reader : public TrevanoDelegate<Reader> {
public:
    void pmBatteryVoltage(float voltage) override {
        // Written as a negated range so that NaN, which fails both comparisons, aborts too. The
        // upper bound is the largest 16-bit number over 155, about 422.8.
        if (!(voltage >= 0.0f && voltage <= 65535.0f / 155.0f)) std::abort();
    }
    void pmChargeStatus(ChargeStatus status) override {
        if (status < ChargeStatusNotCharging || status > ChargeStatusUndefined) std::abort();
    }
    void upFirmware(const Bytes& data) override {
        // The size test comes first because it guards data[1]. The first byte counts the bytes
        // after itself, so a 3-byte packet must start with 2.
        if (data.size() < 3 || data[1] != 0x10 || data.size() != std::size_t{data[0]} + 1u) {
            std::abort();
        }
        for (std::uint8_t b : data) g_sink = g_sink + b;
    }
    void stateHID(HIDState state) override { g_sink = g_sink + static_cast<unsigned>(state); }
    void scanKeyAction(ScanKeyState state) override {
        g_sink = g_sink + static_cast<unsigned>(state);
    }
    void triggerKey(TriggerKeyStatus status) override {
        g_sink = g_sink + static_cast<unsigned>(status);
    }
    void responseMSRHIDMode(bool on) override { g_sink = g_sink + on; }
    void responseLedScheme(const LedSchemeResponse& r) override {
        g_sink = g_sink + r.bConfigSuccess + static_cast<unsigned>(r.scheme);
    }
    void responseBatteryType(long type) override {
        if (type != 0 && type != 1) std::abort();
    }
    void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& i) override {
        g_sink = g_sink + i.percentage + i.remainCapacity + i.totalCapacity +
                 static_cast<unsigned>(i.temperture + i.voltage);
    }
    void responseBatteryAuthStatus(bool ok) override { g_sink = g_sink + ok; }
    void responseBatteryCharging(const solvaniBatteryChargingInfo& i) override {
        g_sink = g_sink + i.isExternalPowerPlugin + i.isChargingforSolvani + i.reserved;
    }
    void responseHIDTimeout(long timeout) override {
        if (timeout < 0 || timeout > 65535) std::abort();
        // The record is already the one just received.
        if (PMDataProcessor::sharedPMDataProcessor()->settinginfo().scanTimeout() != timeout) {
            std::abort();
        }
    }
    void responseHIDChangedDetail(const std::string& detail) override {
        g_sink = g_sink + static_cast<unsigned>(detail.size());
    }
    void pmMfgBlockData(MfgBlockData& block) override {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&block);
        for (std::size_t i = 0; i < sizeof block; ++i) g_sink = g_sink + raw[i];
        std::memset(&block, 0xEE, sizeof block);  // a delegate may scribble on its copy
    }
};

// True when the bytes add up to a multiple of 256 and the first byte counts the rest: 02 10 EE
// adds up to 0x100, whose low byte is 0, and its size is 2 + 1.
bool sumsToZero(const Bytes& packet) {
    unsigned sum = 0;
    for (std::uint8_t b : packet) sum += b;
    return (sum & 0xFF) == 0 && packet.size() == std::size_t{packet[0]} + 1u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so these strong pointers keep the same two readers alive from one input to the next.
    static const auto first = std::make_shared<Reader>();
    static const auto second = std::make_shared<Reader>();
    static const DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(first),
                                        std::make_shared<WeakZeroingDelegateNode>(second)};

    const Bytes read(data, data + size);
    PMDataProcessor::sharedPMDataProcessor()->processesData(read, delegates);
    g_sink = g_sink + PMDataProcessor::requestiDeviceVoltage(read);

    // The builders' numeric rules on arbitrary values.
    if (size >= 12) {
        int min = 0, mx = 0;
        float level = 0.0f;
        // Copied with memcpy because the input has no promised alignment. Any bit pattern can come
        // up: min may be negative or above mx, and level may be NaN or infinite.
        std::memcpy(&min, data, 4);
        std::memcpy(&mx, data + 4, 4);
        std::memcpy(&level, data + 8, 4);
        if (!sumsToZero(PMCommands::batteryChargeThreshold(min, mx))) std::abort();
        const std::uint8_t l = PMCommands::phoneBatteryLevelByte(level);
        if (l == 0) std::abort();
        if (!sumsToZero(PMCommands::setBatteryNotificationTime(min))) std::abort();
        solvaniBatteryCharger charger;
        // Reuses the bytes already read as min; the mask keeps enable at 0 or 1, while the other
        // fields take any byte value.
        charger.enable = data[0] & 1;
        charger.start = data[1];
        charger.stop = data[2];
        charger.sledminLimitPower = data[3];
        if (!sumsToZero(PMCommands::setBatteryCharging(charger))) std::abort();
    }
    return 0;
}
