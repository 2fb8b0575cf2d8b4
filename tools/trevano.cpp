// trevano: shows the SDK at work. By default it drives the real-sled backend against the built-in
// virtual sled; with --emulator it uses the emulated backend that simulator hosts get.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace {

using namespace trevano;

void usage() {
    std::puts(
        "usage: trevano [--emulator] [--seconds N] [--help]\n"
        "\n"
        "Makes the SDK's facade and shows what it learns and the events it receives.\n"
        "\n"
        "  --emulator   use the emulated-sled backend (as on a simulator host)\n"
        "  --seconds N  how long to run the main queue (default 3; virtual time)\n"
        "  --help       this text");
}

class Printer : public TrevanoDelegate<Printer> {
public:
    void trevanoConnected() override { say("sled connected"); }
    void trevanoDisconnected() override { say("sled disconnected"); }
    void decoderReady() override { say("decoder ready"); }
    void msrReady() override { say("MSR ready"); }
    void pmReady() override { say("PM ready"); }
    void decoderDataReceived(const std::string& barcode) override { say("barcode: " + barcode); }

private:
    static void say(const std::string& text) {
        std::printf("[%8.3f s] event: %s\n", host::MainQueue::main().now() - start(), text.c_str());
    }

public:
    static double start() {
        static const double t = host::MainQueue::main().now();
        return t;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool emulator = false;
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else if (std::strcmp(argv[i], "--emulator") == 0) {
            emulator = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "trevano: unknown argument %s\n", argv[i]);
            usage();
            return 2;
        }
    }

    host::MainQueue::main().useVirtualClock();
    host::Device::setMachineIdentifier(emulator ? "x86_64" : "phone12,1");
    Printer::start();

    Trevano* device = Trevano::sharedTrevanoDevice();
    auto printer = std::make_shared<Printer>();
    device->addTrevanoDelegate(printer);

    std::printf("SDK version:   %s (build %s)\n", device->getSDKshortVersion().c_str(),
                device->getSDKbuildNumber().c_str());
    std::printf("backend:       %s\n", emulator ? "emulated sled" : "real sled");
    std::printf("sled name:     %s\n", device->getTrevanoName().c_str());
    std::printf("model number:  %s\n", device->getTrevanoModelNumber().c_str());
    std::printf("serial number: %s\n", device->getTrevanoSerialNumber().c_str());
    std::printf("firmware:      %s\n", device->getTrevanoFirmwareRevision().c_str());
    std::printf("hardware:      %s\n", device->getTrevanoHardwareRevision().c_str());
    std::printf("manufacturer:  %s\n", device->getTrevanoManufacturer().c_str());

    host::MainQueue::main().runFor(seconds);
    return 0;
}
