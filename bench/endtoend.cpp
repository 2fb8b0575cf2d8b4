// From byte arrival to the barcode callback, with the real backend and the virtual sled: the
// sled's bytes of one 13-digit barcode are handed to the phone's session (Accessory::deliver),
// and the main queue's next turn runs the session event, the channel's broadcast, the backend's
// read and the decoder processor up to decoderDataReceived and decoderRawDataReceived.
//
// Each read is timed on its own: us/read_p50 is the median, us/read_p99 the 99th percentile;
// allocs/read counts every allocation between arrival and callback. x_memcpy sets the median
// against a memcpy of the read's bytes.
//
// BM_BarcodeEndToEnd: the log's sink discards lines. BM_BarcodeEndToEndLogKept: a sink that
// keeps them (the per-read log line is then formatted).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace trevano {
namespace {

class App : public TrevanoDelegate<App> {
public:
    std::size_t barcodes = 0;
    std::size_t bytes = 0;
    void decoderDataReceived(const std::string& barcode) override {
        ++barcodes;
        bytes += barcode.size();
    }
    void decoderRawDataReceived(const Bytes& data) override { bytes += data.size(); }
};

// What the scan engine sends for a barcode, framed by the sled.
Bytes barcodeBytes(const std::string& data) {
    Bytes message{0x16, 0xFE};
    const std::size_t length = 14 + data.size();  // "MSGGET", four digits, three bytes, GS
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    message.push_back(0x0D);
    const std::string body = "MSGGET" + std::string("0013") + "j00\x1D" + data;
    message.insert(message.end(), body.begin(), body.end());
    return bench::framed({message});
}

void runEndToEnd(benchmark::State& state, bool keepLog) {
    std::size_t logged = 0;
    if (keepLog) {
        host::Log::setSink([&logged](const std::string& line) { logged += line.size(); });
    } else {
        host::Log::discardLines();
    }
    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");
    {
        sim::VirtualSled sled;
        sled.decoder().emplaceComponent<sim::ScanEngine>();
        Trevano* device = Trevano::sharedTrevanoDevice();
        auto app = std::make_shared<App>();
        device->addTrevanoDelegate(app);
        sled.plug();
        queue.runFor(1.5);
        if (device->startDecoderHardware() != ProtocolConnectionStatusConnected) {
            state.SkipWithError("the decoder did not connect");
            return;
        }
        queue.runFor(1.0);

        const std::shared_ptr<host::Accessory> accessory = sled.accessory();
        const std::string& protocol = decoderProtocolString();
        const Bytes read = barcodeBytes("4006381333931");
        std::vector<double> times;
        times.reserve(1 << 20);
        std::uint64_t counted = 0;
        for (auto _ : state) {
            const std::uint64_t before = bench::allocations();
            const bench::Clock::time_point start = bench::Clock::now();
            accessory->deliver(protocol, read);
            queue.runOnce();
            const double taken = bench::secondsSince(start);
            counted += bench::allocations() - before;
            if (times.size() < times.capacity()) times.push_back(taken);
        }
        if (app->barcodes != state.iterations()) state.SkipWithError("barcodes lost");
        std::sort(times.begin(), times.end());
        const double median = times.empty() ? 0.0 : times[times.size() / 2];
        state.counters["us/read_p50"] = median * 1e6;
        state.counters["us/read_p99"] = times.empty() ? 0.0 : times[times.size() * 99 / 100] * 1e6;
        state.counters["allocs/read"] =
            static_cast<double>(counted) /
            static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
        bench::reportMemcpy(state, median, read);
        device->removeTrevanoDelegate(app);
        sled.unplug();
        queue.runFor(1.0);
    }
    host::Log::setSink(nullptr);
}

void BM_BarcodeEndToEnd(benchmark::State& state) {
    runEndToEnd(state, false);
}
BENCHMARK(BM_BarcodeEndToEnd);

void BM_BarcodeEndToEndLogKept(benchmark::State& state) {
    runEndToEnd(state, true);
}
BENCHMARK(BM_BarcodeEndToEndLogKept);

}  // namespace
}  // namespace trevano
