// Power management: battery and charge state, keyboard emulation (HID), the trigger and scan key,
// the manufacturing block, and the sled asking for the phone's battery level.

#include <cstdio>
#include <string>

#include "demo.h"
#include "sim/pm/PMController.h"
#include "trevano/Types.h"
#include "trevano/host/Application.h"

namespace trevano::tool {

// Runs the power management requests in turn and lets the queue run after each group so that the
// answers get printed. Steps that act on the sled itself, such as plugging a charger, need the
// simulated controller and are skipped when pm is null.
Failure demoPM(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();

    sim::PMController* pm =
        context.sled ? dynamic_cast<sim::PMController*>(context.sled->pm().component()) : nullptr;
    const bool second = context.sled && context.sled->config().model == sim::SledModel::Second;
    const bool open = device.getPMController() != nullptr;
    say(context, std::string("PM channel: ") + (open ? "open" : "closed"));
    // The emulated backend may go on without a PM controller; for other sleds a closed channel
    // ends the demo here.
    if (!open && !context.emulator) {
        return "the PM channel is not open (the sled reports firmware " +
               device.getTrevanoFirmwareRevision() + ")";
    }
    const int before = context.heard.pmReadings;

    // Set before anything is asked, so that the requests below find this voltage in place.
    if (pm) pm->setBatteryVoltage(3.95);
    if (second) {
        say(context, "asking the smart battery to report every 2 s");
        device.setBatteryNotificationTime(2);
        // Half a second longer than the reporting period, which leaves room for one report; a wait
        // under 2 s would end before the first was due.
        queue.runFor(2.5);
    } else {
        say(context, "asking for the battery voltage");
        device.requestBatteryVoltage();
    }
    device.requestChargeStatus();
    queue.runFor(1.0);
    if (pm) {
        say(context, "plugging a charger into the sled");
        // The charger comes after the charge status has had a second to arrive, so the state
        // before and the change show as separate events.
        pm->plugCharger(true);
        queue.runFor(0.5);
    }

    say(context, "HID state, then its timeout, set to 600 s and read back");
    device.requestHIDStatus();
    device.queryHIDTimeout();
    queue.runFor(1.0);
    // The timeout was queried once before this, so the output shows the old value and then the new
    // one.
    device.setHIDTimeout(600);
    device.queryHIDTimeout();
    queue.runFor(1.0);
    say(context, "switching HID on");
    device.activateHID();
    device.requestHIDStatus();
    queue.runFor(1.5);

    // The status comes back as a return value here, and is read before the key is enabled.
    say(context, "trigger key: " + toString(device.requestTriggerKeyStatus()) + "; enabling it");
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
        // The level is a fraction, so 0.5 is shown as 50 %.
        std::snprintf(text, sizeof text, "the sled asks for the phone's battery level (%.0f %%)",
                      static_cast<double>(host::Device::batteryLevel()) * 100.0);
        say(context, text);
        pm->askPhoneBatteryLevel();
        queue.runFor(0.5);
        // Empty until the phone's answer has reached the controller, hence the queue run after the
        // question.
        if (auto level = pm->phoneBatteryLevel()) {
            say(context, "the sled heard level byte " + std::to_string(*level) + " of 255");
        }
    }
    queue.runFor(0.3);
    // Only some answers raise this count: battery voltage, charge status, smart battery reports,
    // HID state and the manufacturing block. A HID timeout answer alone would not pass.
    if (context.heard.pmReadings == before) return "the PM controller answered nothing";
    return std::nullopt;
}

}  // namespace trevano::tool
