// Power management: battery and charge state, keyboard emulation (HID), the trigger and scan key,
// the manufacturing block, and the sled asking for the phone's battery level.

#include <cstdio>
#include <memory>
#include <string>

#include "demo.h"
#include "sim/pm/PMController.h"
#include "trevano/host/Application.h"

namespace trevano::tool {

namespace {

const char* hidText(HIDState state) {
    switch (state) {
        case HIDActiveLock:
            return "active, locked";
        case HIDActiveUnlock:
            return "active, unlocked";
        case HIDUnactiveLock:
            return "inactive, locked";
        default:
            return "inactive, unlocked";
    }
}

const char* triggerText(TriggerKeyStatus status) {
    switch (status) {
        case TriggerKeyStatusEnabled:
            return "enabled";
        case TriggerKeyStatusDisabled:
            return "disabled";
        case TriggerKeyStatusChangeSuccessful:
            return "change successful";
        case TriggerKeyStatusChangeFailed:
            return "change failed";
        default:
            return "this sled firmware cannot switch it";
    }
}

// A field of the manufacturing block as text, trailing blanks and zeros dropped.
template <std::size_t N>
std::string field(const std::uint8_t (&bytes)[N]) {
    std::string text;
    for (std::uint8_t b : bytes) text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

class PMPrinter : public TrevanoDelegate<PMPrinter> {
public:
    explicit PMPrinter(const DemoContext& context) : context_(context) {}

    void pmBatteryVoltage(float volts) override {
        char text[64];
        std::snprintf(text, sizeof text, "event: sled battery voltage %.2f V",
                      static_cast<double>(volts));
        say(context_, text);
    }
    void pmChargeStatus(ChargeStatus status) override {
        say(context_, std::string("event: charge status: ") + chargeText(status));
    }
    void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& i) override {
        char text[128];
        std::snprintf(text, sizeof text,
                      "event: smart battery %u %% (%u of %u mAh, %.1f C, %.3f V)", i.percentage,
                      i.remainCapacity, i.totalCapacity, i.temperture, i.voltage);
        say(context_, text);
    }
    void stateHID(HIDState state) override {
        say(context_, std::string("event: HID ") + hidText(state));
    }
    void responseHIDTimeout(long timeout) override {
        say(context_, "event: HID scan timeout " + std::to_string(timeout) + " s");
    }
    void responseHIDChangedDetail(const std::string& detail) override {
        say(context_, "event: HID setting: " + detail);
    }
    void triggerKey(TriggerKeyStatus status) override {
        say(context_, std::string("event: trigger key: ") + triggerText(status));
    }
    void scanKeyAction(ScanKeyState state) override {
        say(context_,
            state == ScanKeyPressing ? "event: scan key pressed" : "event: scan key released");
    }
    void pmMfgBlockData(MfgBlockData& block) override {
        say(context_, "event: manufacturing block");
        std::printf("    signature:      %s\n", field(block.mfgSignature).c_str());
        std::printf("    part number:    %s\n", field(block.partNumber).c_str());
        std::printf("    configuration:  %s\n", field(block.configurationNumber).c_str());
        std::printf("    serial number:  %s\n", field(block.serialNumber).c_str());
        std::printf("    assembled:      %s\n", field(block.finalAssemblyDate).c_str());
        std::printf("    ODM tracking:   %s\n", field(block.odmTrackingNumber).c_str());
    }

private:
    const DemoContext& context_;
};

}  // namespace

void demoPM(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    std::printf("\n--- power management ---\n");

    // The virtual sled's controller answers from here on.
    sim::PMController* pm = nullptr;
    bool second = false;
    if (context.sled) {
        pm = dynamic_cast<sim::PMController*>(context.sled->pm().component());
        if (!pm) pm = &context.sled->pm().emplaceComponent<sim::PMController>();
        second = context.sled->config().model == sim::SledModel::Second;
    }
    say(context, std::string("PM channel: ") + (device.getPMController() ? "open" : "closed"));

    auto printer = std::make_shared<PMPrinter>(context);
    device.addTrevanoDelegate(printer);

    if (pm) pm->setBatteryVoltage(3.95);
    if (second) {
        say(context, "asking the smart battery to report every 2 s");
        device.setBatteryNotificationTime(2);
        queue.runFor(2.5);
    } else {
        say(context, "asking for the battery voltage");
        device.requestBatteryVoltage();
    }
    device.requestChargeStatus();
    queue.runFor(1.0);
    if (pm) {
        say(context, "plugging a charger into the sled");
        pm->plugCharger(true);
        queue.runFor(0.5);
    }

    say(context, "HID state, then its timeout, set to 600 s and read back");
    device.requestHIDStatus();
    device.queryHIDTimeout();
    queue.runFor(1.0);
    device.setHIDTimeout(600);
    device.queryHIDTimeout();
    queue.runFor(1.0);
    say(context, "switching HID on");
    device.activateHID();
    device.requestHIDStatus();
    queue.runFor(1.5);

    say(context, std::string("trigger key: ") + triggerText(device.requestTriggerKeyStatus()) +
                     "; enabling it");
    device.enableTriggerKey();
    queue.runFor(0.5);
    if (pm) {
        say(context, "pressing the scan key");
        pm->pressScanKey();
        pm->releaseScanKey();
        queue.runFor(0.2);
    }

    say(context, "reading the manufacturing block");
    device.requestPMMfgBlockData();
    queue.runFor(0.5);

    if (pm) {
        char text[96];
        std::snprintf(text, sizeof text, "the sled asks for the phone's battery level (%.0f %%)",
                      static_cast<double>(host::Device::batteryLevel()) * 100.0);
        say(context, text);
        pm->askPhoneBatteryLevel();
        queue.runFor(0.5);
        if (auto level = pm->phoneBatteryLevel()) {
            say(context, "the sled heard level byte " + std::to_string(*level) + " of 255");
        }
    }

    device.removeTrevanoDelegate(printer);
    queue.runFor(0.3);
}

}  // namespace trevano::tool
