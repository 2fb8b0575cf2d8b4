// battery-monitor: follows the sled's battery. The SDK watches it by itself once a sled is
// attached; the application only listens: bars, charge state, the low-battery warning and the
// shutdown (after which the SDK closes the scanner and the card reader to save the battery).
//
//   battery-monitor                     the virtual sled in this process, whose battery runs
//                                       down to shut-off and is then charged, on the virtual
//                                       clock (about forty minutes of the sled's life)
//   battery-monitor --connect ADDRESS   a sled served over a byte-stream link ("tcp:HOST:PORT",
//                                       "unix:PATH", "serial:DEVICE"); prints what it hears
//                                       until the sled goes away, or for --seconds N, or
//                                       until --count N reports (bars, charge state, the
//                                       warning, the shutdown) have arrived
//
// Exits 0 when it heard what it waited for (in process: the bars, the warning, the shutdown and
// the charger; over a link: a connected sled, and the --count reports), 1 otherwise, 2 on a
// wrong command line.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"
#include "trevano/host/StreamLink.h"

namespace {

using namespace trevano;

const char* barsName(BatteryStatus status) {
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

const char* chargeName(ChargeStatus status) {
    switch (status) {
        case ChargeStatusNotCharging:
            return "not charging";
        case ChargeStatusCharging:
            return "charging";
        case ChargeStatusChargeComplete:
            return "charge complete";
        default:
            return "unknown";
    }
}

class BatteryMonitor : public TrevanoDelegate<BatteryMonitor> {
public:
    explicit BatteryMonitor(double start) : start_(start) {}

    void trevanoConnected() override { connected = true; }
    void trevanoDisconnected() override {
        say("sled disconnected");
        disconnected = true;
    }
    void pmBatteryStatusChange(BatteryStatus status) override {
        say(std::string("battery: ") + barsName(status));
        ++reports;
        if (status >= BatteryStatus4Of4Bars && status <= BatteryStatus0Of4Bars) heardBars = true;
    }
    void pmChargeStatusChange(ChargeStatus status) override {
        say(std::string("charge: ") + chargeName(status));
        ++reports;
        if (status == ChargeStatusCharging) heardCharging = true;
    }
    // The percentage, on both models: the second model's battery reports its own, the first
    // model's is read off its voltage. Shown when it changes.
    void batteryStateChanged(const BatteryState& state) override {
        battery = state;
        if (!state.percent || state.percent == shownPercent) return;
        shownPercent = state.percent;
        std::string text = "battery: " + std::to_string(*state.percent) + " %";
        if (state.percentFromVoltage && state.voltage) {
            char volts[48];
            std::snprintf(volts, sizeof volts, " (estimated from %.2f V)",
                          static_cast<double>(*state.voltage));
            text += volts;
        }
        say(text);
    }
    void pmLowBatteryWarning() override {
        say("low battery warning");
        ++reports;
        heardWarning = true;
    }
    void pmLowBatteryShutdown() override {
        say("low battery shutdown: the SDK closes the scanner and the card reader");
        ++reports;
        heardShutdown = true;
    }

    void say(const std::string& text) const {
        std::printf("[%7.1f s] %s\n", host::MainQueue::main().now() - start_, text.c_str());
        std::fflush(stdout);
    }

    bool connected = false;
    bool disconnected = false;
    bool heardBars = false;
    bool heardCharging = false;
    bool heardWarning = false;
    bool heardShutdown = false;
    int reports = 0;
    std::optional<BatteryState> battery;  // the last state heard

private:
    std::optional<int> shownPercent;
    double start_;
};

int usage() {
    std::fputs("usage: battery-monitor [--verbose] [--connect ADDRESS [--seconds N] [--count N]]\n",
               stderr);
    return 2;
}

// The first sled model reports its voltage when polled, every 150 s; the SDK averages three
// readings before it changes the bars. So each step is held for 450 s.
void runDown(sim::PMController& pm, const BatteryMonitor& monitor) {
    host::MainQueue& queue = host::MainQueue::main();
    pm.plugCharger(false);
    for (double volts : {3.9, 3.5, 3.15, 2.95, 2.7}) {
        char text[64];
        std::snprintf(text, sizeof text, "(the sled's battery is now at %.2f V)", volts);
        monitor.say(text);
        pm.setBatteryVoltage(volts);
        queue.runFor(450.0);
    }
    monitor.say("(the sled's charger is plugged in)");
    pm.plugCharger(true);
    pm.setBatteryVoltage(4.05);
    queue.runFor(450.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> address;
    bool verbose = false;
    double seconds = 1e9;  // over a link: until the sled goes away
    int count = 0;         // over a link: 0 means no number of reports to wait for
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--connect" && i + 1 < argc) {
            address = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(seconds > 0)) return usage();
        } else if (arg == "--count" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
            if (count <= 0) return usage();
        } else {
            return usage();
        }
    }

    // The SDK's diagnostic log is for developers: the library writes only its warnings and
    // errors unless asked; --verbose asks for every line on standard error.
    if (verbose) host::Log::setLevel(host::LogLevel::Debug);

    host::MainQueue& queue = host::MainQueue::main();
    // The in-process sled runs in virtual time; a sled behind a link lives in real time.
    if (!address) queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");  // the real-sled backend

    std::unique_ptr<sim::VirtualSled> sled;
    sim::PMController* pm = nullptr;
    if (!address) {
        sled = std::make_unique<sim::VirtualSled>();
        pm = &sled->pm().emplaceComponent<sim::PMController>();
    }

    Trevano* device = Trevano::sharedTrevanoDevice();
    auto monitor = std::make_shared<BatteryMonitor>(queue.now());
    device->addTrevanoDelegate(monitor);

    std::unique_ptr<host::StreamLink> link;
    if (sled) {
        sled->plug();
    } else {
        std::string error;
        link = host::StreamLink::connect(*address, &error);
        if (!link) {
            std::fprintf(stderr, "battery-monitor: cannot connect to %s: %s\n", address->c_str(),
                         error.c_str());
            return 1;
        }
    }
    if (!queue.runUntil([&] { return monitor->connected; }, 10.0)) {
        std::fputs("battery-monitor: no sled connected within 10 s\n", stderr);
        return 1;
    }
    monitor->say("sled connected: " + device->getTrevanoName());

    if (!pm) {
        queue.runUntil(
            [&] { return monitor->disconnected || (count > 0 && monitor->reports >= count); },
            seconds);
        if (count > 0 && monitor->reports < count) {
            std::fprintf(stderr, "battery-monitor: %d of %d reports arrived\n", monitor->reports,
                         count);
            return 1;
        }
        return 0;
    }

    runDown(*pm, *monitor);
    std::string percent;
    if (monitor->battery && monitor->battery->percent) {
        percent = ", " + std::to_string(*monitor->battery->percent) + " %";
    }
    monitor->say(std::string("now: ") + barsName(device->getBatteryStatus()) + ", " +
                 chargeName(device->getChargeStatus()) + percent);
    if (!monitor->heardBars || !monitor->heardWarning || !monitor->heardShutdown ||
        !monitor->heardCharging) {
        std::fputs("battery-monitor: the battery did not report all it should\n", stderr);
        return 1;
    }
    return 0;
}
