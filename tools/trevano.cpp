// trevano: shows the SDK at work. By default it drives the real-sled backend against the built-in
// virtual sled; with --emulator it uses the emulated backend that simulator hosts get. Everything
// runs on the virtual clock, so a run takes a moment and prints the same every time.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "demo.h"
#include "emulator.h"
#include "sim/VirtualSled.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"
#include "upgrade.h"

namespace {

using namespace trevano;

void usage() {
    std::puts(
        "usage: trevano [--emulator] [--second-model] [--firmware REV] [--seconds N] "
        "[--quiet-log]\n"
        "       trevano upgrade [--second-model] [--key PUBLIC.pem] [--log] FILE\n"
        "       trevano emulator [--port N] [--seconds N]\n"
        "       trevano emulator-send [--port N] TEXT\n"
        "\n"
        "Plugs the virtual sled, makes the SDK's facade and shows what it learns and the events\n"
        "it receives: identity, decoder settings and barcodes, the card reader and its swipes\n"
        "(card numbers masked), power management and the battery.\n"
        "\n"
        "  --emulator      use the emulated-sled backend (as on a simulator host); no virtual "
        "sled\n"
        "  --second-model  present the second sled model (smart battery) instead of the first\n"
        "  --firmware REV  the sled firmware revision the virtual sled reports (default 1.6.2)\n"
        "  --seconds N     how long to keep watching events at the end (default 3; virtual time)\n"
        "  --quiet-log     keep the SDK's diagnostic log off standard error\n"
        "  --help          this text\n"
        "\n"
        "trevano upgrade upgrades the virtual sled's firmware from FILE (trevano upgrade --help).");
}

// Reports the connection events the program itself does not handle in a demo.
class ConnectionPrinter : public TrevanoDelegate<ConnectionPrinter> {
public:
    explicit ConnectionPrinter(const tool::DemoContext& context) : context_(context) {}
    void trevanoConnected() override { tool::say(context_, "event: sled connected"); }
    void trevanoDisconnected() override { tool::say(context_, "event: sled disconnected"); }

private:
    const tool::DemoContext& context_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "upgrade") == 0) {
        return tool::runUpgrade(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "emulator") == 0) {
        return tool::runEmulatorServer(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "emulator-send") == 0) {
        return tool::runEmulatorSend(argc - 1, argv + 1);
    }
    bool emulator = false;
    bool secondModel = false;
    bool quietLog = false;
    std::string firmware = "1.6.2";
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (arg == "--emulator") {
            emulator = true;
        } else if (arg == "--second-model") {
            secondModel = true;
        } else if (arg == "--quiet-log") {
            quietLog = true;
        } else if (arg == "--firmware" && i + 1 < argc) {
            firmware = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || seconds < 0) {
                std::fprintf(stderr, "trevano: --seconds needs a non-negative number\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "trevano: unknown argument %s\n", argv[i]);
            usage();
            return 2;
        }
    }
    if (quietLog) host::Log::setSink([](const std::string&) {});

    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Device::setMachineIdentifier(emulator ? "x86_64" : "phone12,1");
    host::Device::setBatteryLevel(0.8f);

    tool::DemoContext context;
    context.emulator = emulator;
    context.start = queue.now();

    std::unique_ptr<sim::VirtualSled> sled;
    if (!emulator) {
        sim::SledConfig config;
        config.model = secondModel ? sim::SledModel::Second : sim::SledModel::First;
        config.firmwareRevision = firmware;
        sled = std::make_unique<sim::VirtualSled>(config);
        context.sled = sled.get();
    }

    Trevano* device = Trevano::sharedTrevanoDevice();
    context.device = device;
    auto printer = std::make_shared<ConnectionPrinter>(context);
    device->addTrevanoDelegate(printer);
    std::shared_ptr<void> emulatorPrinter;
    if (sled) {
        sled->plug();
        tool::say(context, "virtual sled plugged in");
    } else {
        emulatorPrinter = tool::prepareEmulatorDemo(context);
    }
    queue.runFor(2.0);  // the backend's start-up work and the connect greeting

    std::printf("\nSDK version:   %s (build %s)\n", device->getSDKshortVersion().c_str(),
                device->getSDKbuildNumber().c_str());
    std::printf("backend:       %s\n", emulator ? "emulated sled" : "real sled");
    std::printf("sled name:     %s\n", device->getTrevanoName().c_str());
    std::printf("model number:  %s\n", device->getTrevanoModelNumber().c_str());
    std::printf("serial number: %s\n", device->getTrevanoSerialNumber().c_str());
    std::printf("firmware:      %s\n", device->getTrevanoFirmwareRevision().c_str());
    std::printf("hardware:      %s\n", device->getTrevanoHardwareRevision().c_str());
    std::printf("manufacturer:  %s\n\n", device->getTrevanoManufacturer().c_str());

    tool::demoDecoder(context);
    tool::demoMSR(context);
    tool::demoPM(context);
    tool::demoBattery(context);

    queue.runFor(seconds);
    if (sled) {
        sled->unplug();
        queue.runFor(0.5);
    }
    tool::say(context, "done");
    return 0;
}
