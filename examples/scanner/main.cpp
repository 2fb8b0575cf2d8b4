// scanner: the smallest application of the SDK. It connects the sled's scan engine and prints
// every barcode read.
//
//   scanner                     the virtual sled in this process; three barcodes are scanned on
//                               it, on the virtual clock, and the program ends
//   scanner --connect ADDRESS   a sled served over a byte-stream link ("tcp:HOST:PORT",
//                               "unix:PATH", "serial:DEVICE"); prints barcodes until the sled
//                               goes away, or until --count of them have arrived; with
//                               --count a sled that goes away has 10 s to come back (replugged,
//                               or its server restarted), and the SDK reopens the decoder
//
// Exits 0 when the decoder became ready and every barcode expected (over a link without --count:
// at least one) arrived, 1 otherwise, 2 on a wrong command line.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"
#include "trevano/host/StreamLink.h"

namespace {

using namespace trevano;

// Every callback arrives on the main queue's thread, the one that runs the queue below.
class Scanner : public TrevanoDelegate<Scanner> {
public:
    void trevanoConnected() override {
        connected = true;
        disconnected = false;
    }
    void trevanoDisconnected() override { disconnected = true; }
    // After a replug the SDK reopened what was open (setReopenChannelsAfterReplug below).
    void sledReconnected(const ReconnectResult& result) override {
        decoderBack = std::find(result.back.begin(), result.back.end(), decoderProtocolString()) !=
                      result.back.end();
        reconnected = true;
    }
    void decoderReady() override { ready = true; }
    void decoderDataReceived(const std::string& barcode) override {
        std::printf("barcode: %s\n", barcode.c_str());
        std::fflush(stdout);
        ++barcodes;
    }

    bool connected = false;
    bool disconnected = false;
    bool ready = false;
    bool reconnected = false;
    bool decoderBack = false;
    int barcodes = 0;
};

const char* refusal(ProtocolConnectionStatus status) {
    switch (status) {
        case ProtocolConnectionUnableToConnectNOAccessary:
            return "no sled is attached";
        case ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware:
            return "the sled's firmware is too old";
        case ProtocolConnectionStatusBatteryDepleted:
            return "the sled's battery is depleted";
        default:
            return "the sled does not offer it";
    }
}

int usage() {
    std::fputs("usage: scanner [--verbose] [--connect ADDRESS [--count N]]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> address;
    bool verbose = false;
    int count = 0;  // over a link: 0 means until the sled goes away
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--connect" && i + 1 < argc) {
            address = argv[++i];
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
    // The in-process sled runs in virtual time: every delay of the SDK passes at once. A sled
    // behind a link lives in real time, and so must the queue.
    if (!address) queue.useVirtualClock();
    // The real-sled backend. On a desktop the facade would otherwise choose the emulated sled.
    host::Device::setMachineIdentifier("phone12,1");

    std::unique_ptr<sim::VirtualSled> sled;
    sim::ScanEngine* engine = nullptr;
    if (!address) {
        sled = std::make_unique<sim::VirtualSled>();
        engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
    }

    Trevano* device = Trevano::sharedTrevanoDevice();
    auto scanner = std::make_shared<Scanner>();  // the registry holds it weakly: keep it
    device->addTrevanoDelegate(scanner);
    // A sled that goes away and comes back gets its decoder back without a call of ours.
    device->setReopenChannelsAfterReplug(true);

    std::unique_ptr<host::StreamLink> link;
    if (sled) {
        sled->plug();
    } else {
        std::string error;
        host::StreamLinkOptions options;
        options.reconnect = true;  // a restarted server is reached again
        link = host::StreamLink::connect(*address, options, &error);
        if (!link) {
            std::fprintf(stderr, "scanner: cannot connect to %s: %s\n", address->c_str(),
                         error.c_str());
            return 1;
        }
    }

    if (!queue.runUntil([&] { return scanner->connected; }, 10.0)) {
        std::fputs("scanner: no sled connected within 10 s\n", stderr);
        return 1;
    }
    std::printf("sled: %s, firmware %s\n", device->getTrevanoName().c_str(),
                device->getTrevanoFirmwareRevision().c_str());

    const ProtocolConnectionStatus status = device->startDecoderHardware();
    if (status != ProtocolConnectionStatusConnected &&
        status != ProtocolConnectionStatusAlreadyConnected) {
        std::fprintf(stderr, "scanner: the decoder did not connect: %s\n", refusal(status));
        return 1;
    }
    if (!queue.runUntil([&] { return scanner->ready || scanner->disconnected; }, 10.0) ||
        !scanner->ready) {
        std::fputs("scanner: the decoder did not become ready\n", stderr);
        return 1;
    }
    std::puts("decoder ready");
    // The engine's revision, asked by query: it ends with the value, a refusal or a timeout.
    auto revision = std::make_shared<std::optional<QueryResult<std::string>>>();
    device->queryDecoderRevision([revision](const QueryResult<std::string>& r) { *revision = r; });
    queue.runUntil([&] { return revision->has_value(); }, 6.0);
    if (revision->has_value() && (*revision)->ok()) {
        std::printf("decoder revision: %s\n", (*revision)->value->c_str());
    } else if (revision->has_value()) {
        std::printf("decoder revision: none (%s)\n", (*revision)->reason.c_str());
    }
    std::fflush(stdout);

    if (engine) {
        // Reads made with the sled's trigger key.
        const std::vector<std::string> reads = {"4006381333931", "0123456789", "TREVANO-42"};
        for (const std::string& read : reads) {
            engine->scan(read);
            queue.runFor(0.5);
        }
        count = static_cast<int>(reads.size());
    }

    const auto enough = [&] { return count > 0 && scanner->barcodes >= count; };
    for (;;) {
        queue.runUntil([&] { return scanner->disconnected || enough(); }, sled ? 10.0 : 1e9);
        if (!scanner->disconnected || enough()) break;
        std::puts("sled disconnected");
        std::fflush(stdout);
        // Without --count the sled's going away ends the reading.
        if (sled || count == 0) break;
        scanner->reconnected = false;
        if (!queue.runUntil([&] { return scanner->reconnected; }, 10.0)) break;
        if (!scanner->decoderBack) {
            std::fputs("scanner: the sled came back without its decoder\n", stderr);
            return 1;
        }
        std::puts("sled back, decoder reopened");
        std::fflush(stdout);
    }
    if (count > 0 && scanner->barcodes < count) {
        std::fprintf(stderr, "scanner: %d of %d barcodes arrived\n", scanner->barcodes, count);
        return 1;
    }
    // A scanner that read nothing did not do its job, whatever ended the run.
    if (scanner->barcodes == 0) {
        std::fputs("scanner: no barcode arrived\n", stderr);
        return 1;
    }
    return 0;
}
