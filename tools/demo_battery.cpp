// Battery monitoring: the bars, the charge state, the low-battery warning and the shutdown, as
// the application hears them while the virtual sled's battery runs down and is charged again.

#include <cstdio>
#include <memory>
#include <string>

#include "demo.h"
#include "sim/pm/PMController.h"

namespace trevano::tool {

namespace {

const char* barsText(BatteryStatus status) {
    switch (status) {
        case BatteryStatusPowerSourceConnected:
            return "on external power";
        case BatteryStatus4Of4Bars:
            return "4 of 4 bars";
        case BatteryStatus3Of4Bars:
            return "3 of 4 bars";
        case BatteryStatus2Of4Bars:
            return "2 of 4 bars";
        case BatteryStatus1Of4Bars:
            return "1 of 4 bars";
        case BatteryStatus0Of4Bars:
            return "0 of 4 bars";
        default:
            return "unknown";
    }
}

const char* connectText(ProtocolConnectionStatus status) {
    switch (status) {
        case ProtocolConnectionStatusConnected:
            return "connected";
        case ProtocolConnectionStatusAlreadyConnected:
            return "already connected";
        case ProtocolConnectionStatusBatteryDepleted:
            return "refused, battery depleted";
        default:
            return "not connected";
    }
}

class BatteryPrinter : public TrevanoDelegate<BatteryPrinter> {
public:
    explicit BatteryPrinter(const DemoContext& context) : context_(context) {}

    void pmBatteryStatusChange(BatteryStatus status) override {
        say(context_, std::string("event: battery ") + barsText(status));
    }
    void pmChargeStatusChange(ChargeStatus status) override {
        say(context_, std::string("event: battery ") + chargeText(status));
    }
    void pmLowBatteryWarning() override { say(context_, "event: low battery warning"); }
    void pmLowBatteryShutdown() override { say(context_, "event: low battery shutdown"); }
    void responseBatteryDetailInformation(const solvaniBatteryDetailInfo& i) override {
        char text[128];
        std::snprintf(text, sizeof text, "event: battery detail %u %% (%u of %u mAh, %.1f C)",
                      i.percentage, i.remainCapacity, i.totalCapacity, i.temperture);
        say(context_, text);
    }

private:
    const DemoContext& context_;
};

void showState(const DemoContext& context) {
    Trevano& device = *context.device;
    say(context, std::string("battery: ") + barsText(device.getBatteryStatus()) + ", " +
                     chargeText(device.getChargeStatus()));
}

void tryDecoder(const DemoContext& context) {
    say(context, std::string("connecting the decoder: ") +
                     connectText(context.device->connectProtocol(decoderProtocolString())));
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

void demoBattery(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    std::printf("\n--- battery ---\n");

    auto printer = std::make_shared<BatteryPrinter>(context);
    device.addTrevanoDelegate(printer);
    showState(context);

    sim::PMController* pm =
        context.sled ? dynamic_cast<sim::PMController*>(context.sled->pm().component()) : nullptr;
    if (!pm) {
        say(context, "no virtual sled battery to drive here");
        queue.runFor(1.0);
    } else {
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
    }
    showState(context);

    device.removeTrevanoDelegate(printer);
    queue.runFor(0.3);
}

}  // namespace trevano::tool
