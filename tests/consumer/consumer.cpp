// A small application built against trevano the way another project would build it: the SDK's
// facade with the real-sled backend, against the virtual sled, on the virtual clock. Prints the
// barcode it hears and exits 0 once it has; 1 otherwise. It takes one developer tool too, the
// capture reader, so that the devtools' headers and library are found each way.

#include <cstdio>
#include <memory>
#include <string>

#include "capture/CaptureReader.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace {

class Listener : public trevano::TrevanoDelegate<Listener> {
public:
    void decoderReady() override { ready = true; }
    void decoderDataReceived(const std::string& data) override { barcode = data; }
    bool ready = false;
    std::string barcode;
};

}  // namespace

int main() {
    using namespace trevano;
    // No sink: the library is quiet by default, and the test sees that it is.
    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");

    sim::VirtualSled sled;
    sim::ScanEngine& engine = sled.decoder().emplaceComponent<sim::ScanEngine>();
    Trevano* device = Trevano::sharedTrevanoDevice();
    auto listener = std::make_shared<Listener>();
    device->addTrevanoDelegate(listener);
    sled.plug();
    queue.runFor(2.0);

    device->startDecoderHardware();
    if (!queue.runUntil([&] { return listener->ready; }, 5.0)) return 1;
    engine.scan("4006381333931");
    if (!queue.runUntil([&] { return !listener->barcode.empty(); }, 5.0)) return 1;
    std::string error;
    if (capture::readCapture({}, &error) || error.empty()) return 1;
    std::printf("consumer: barcode %s from SDK %s\n", listener->barcode.c_str(),
                device->getSDKshortVersion().c_str());
    return 0;
}
