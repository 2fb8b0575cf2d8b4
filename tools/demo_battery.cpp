// Battery monitoring: the bars, the charge state, the low-battery warning and the shutdown, as
// the application hears them while the virtual sled's battery runs down and is charged again.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "demo.h"
#include "sim/pm/PMController.h"
#include "trevano/Types.h"

namespace trevano::tool {

namespace {

void showState(const DemoContext& context) {
    Trevano& device = *context.device;
    std::string percent;
    if (context.heard.battery && context.heard.battery->percent) {
        percent = ", " + std::to_string(*context.heard.battery->percent) + " %";
    }
    say(context, "battery: " + toString(device.getBatteryStatus()) + ", " +
                     toString(device.getChargeStatus()) + percent);
}

// One reading on request: the query ends with the voltage, a refusal or a timeout. The result
// is shared with the callback, which may come after this returns.
void askVoltage(const DemoContext& context) {
    if (context.device->getPMController() == nullptr) return;
    auto result = std::make_shared<std::optional<QueryResult<float>>>();
    context.device->queryBatteryVoltage([result](const QueryResult<float>& r) { *result = r; });
    host::MainQueue::main().runUntil([&] { return result->has_value(); }, 6.0);
    if (!result->has_value()) return;
    const QueryResult<float>& r = **result;
    if (r.ok()) {
        char text[64];
        std::snprintf(text, sizeof text, "asked for the voltage: %.2f V",
                      static_cast<double>(*r.value));
        say(context, text);
    } else {
        say(context, "asked for the voltage: " + toString(r.outcome) + " (" + r.reason + ")");
    }
}

void tryDecoder(const DemoContext& context) {
    say(context, "connecting the decoder: " +
                     toString(context.device->connectProtocol(decoderProtocolString())));
}

// The first model reports its voltage when polled (every 150 s); the monitor averages three.
void dischargeFirstModel(DemoContext& context, sim::PMController& pm) {
    host::MainQueue& queue = host::MainQueue::main();
    for (double volts : {3.75, 3.5, 3.15, 2.95, 2.7}) {
        char text[64];
        std::snprintf(text, sizeof text, "the sled's battery is at %.2f V", volts);
        say(context, text);
        pm.setBatteryVoltage(volts);
        queue.runFor(450.0);
    }
    tryDecoder(context);
    say(context, "plugging the sled's charger in");
    pm.plugCharger(true);
    pm.setBatteryVoltage(4.05);
    queue.runFor(450.0);
    tryDecoder(context);
    say(context, "unplugging the sled's charger");
    pm.plugCharger(false);
    queue.runFor(1.0);
}

// The second model's smart battery reports its percentage on its own.
void dischargeSecondModel(DemoContext& context, sim::PMController& pm) {
    host::MainQueue& queue = host::MainQueue::main();
    say(context, "asking the smart battery to report every 30 s");
    context.device->setBatteryNotificationTime(30);
    queue.runFor(15.0);
    for (int percent : {75, 55, 35, 15, 8, 0}) {
        say(context, "the smart battery is at " + std::to_string(percent) + " %");
        pm.setBatteryPercentage(percent);
        queue.runFor(30.0);
    }
    tryDecoder(context);
    say(context, "plugging the sled's charger in");
    pm.plugCharger(true);
    pm.setBatteryPercentage(40);
    queue.runFor(30.0);
    tryDecoder(context);
    say(context, "unplugging the sled's charger");
    pm.plugCharger(false);
    queue.runFor(30.0);
    say(context, "asking for the battery's detail record");
    context.device->queryBatteryDetailInfo();
    queue.runFor(0.1);
}

}  // namespace

Failure demoBattery(DemoContext& context) {
    host::MainQueue& queue = host::MainQueue::main();
    showState(context);
    askVoltage(context);
    const int before = context.heard.batteryReports;

    sim::PMController* pm =
        context.sled ? dynamic_cast<sim::PMController*>(context.sled->pm().component()) : nullptr;
    if (!pm) {
        // The emulated sled and a sled over the link report what they have.
        context.device->queryBatteryDetailInfo();
        queue.runFor(1.0);
        showState(context);
        return std::nullopt;
    }
    if (pm->isChargerPlugged()) {
        say(context, "unplugging the sled's charger");
        pm->plugCharger(false);
        queue.runFor(1.0);
    }
    if (context.sled->config().model == sim::SledModel::Second) {
        dischargeSecondModel(context, *pm);
    } else {
        dischargeFirstModel(context, *pm);
    }
    showState(context);
    queue.runFor(0.3);
    if (context.heard.batteryReports == before) return "the battery monitor reported nothing";
    return std::nullopt;
}

}  // namespace trevano::tool
