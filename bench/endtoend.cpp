// From byte arrival to the callback, with the real backend and the virtual sled: the sled's
// bytes of one message are handed to the phone's session (Accessory::deliver), and the main
// queue's next turn runs the session event, the channel's broadcast, the backend's read and the
// processor up to the delegate's callbacks.
//
// Each read is timed on its own: us/read_p50 is the median, us/read_p99 the 99th percentile;
// allocs/read counts every allocation between arrival and callback. Beside the median stand its
// anchors: x_memcpy (a memcpy of the read's bytes), x_processor (the same read handed straight to
// a processor of its kind, with the same delegate) and x_post (an empty task posted to the main
// queue and run).
//
// BM_EndToEnd/kind/log: kind 0 a 13-digit barcode, 1 a 40-character barcode, 2 the same to a
// delegate that also takes the barcode record, 3 a swipe of tracks 1 and 2 (text and bytes);
// log 0: the log's sink discards lines, 1: a sink that keeps them (the per-read log line is then
// formatted).

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace trevano {
namespace {

using bench::LogScope;
using bench::LogSink;

class App : public TrevanoDelegate<App> {
public:
    std::size_t messages = 0;
    std::size_t bytes = 0;
    void decoderDataReceived(const std::string& barcode) override {
        ++messages;
        bytes += barcode.size();
    }
    void decoderRawDataReceived(const Bytes& data) override { bytes += data.size(); }
    void msrStringDataReceived(const std::string& data, bool) override {
        ++messages;
        bytes += data.size();
    }
    void msrRawDataReceived(const Bytes& data, bool) override { bytes += data.size(); }
};

// The same, also taking the barcode record.
class RecordApp : public App {
public:
    void decoderBarcodeReceived(const Barcode& barcode) override {
        bytes += barcode.text.size() + barcode.data.size();
    }
};

// What the scan engine sends for a barcode, framed by the sled.
Bytes barcodeBytes(const std::string& data) {
    Bytes message{0x16, 0xFE};
    const std::size_t length = 14 + data.size();  // "MSGGET", four digits, three bytes, GS
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    message.push_back(0x0D);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04zu", data.size());
    const std::string body = "MSGGET" + std::string(digits) + "j00\x1D" + data;
    message.insert(message.end(), body.begin(), body.end());
    return bench::framed({message});
}

enum Kind { kShortBarcode, kLongBarcode, kBarcodeRecord, kSwipe };

constexpr const char* kSwipeText =
    "%B4111111111111111^TEST/VISA^29121010000000000000?;4111111111111111=291210100000000?\r";

void runEndToEnd(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    LogScope log(state.range(1) != 0 ? LogSink::Keep : LogSink::Discard);
    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");
    {
        sim::VirtualSled sled;
        sled.decoder().emplaceComponent<sim::ScanEngine>();
        sled.msr().emplaceComponent<sim::CardReader>();
        Trevano* device = Trevano::sharedTrevanoDevice();
        const std::shared_ptr<App> app =
            kind == kBarcodeRecord ? std::make_shared<RecordApp>() : std::make_shared<App>();
        device->addTrevanoDelegate(app);
        sled.plug();
        queue.runFor(1.5);
        const bool swipe = kind == kSwipe;
        const ProtocolConnectionStatus status =
            swipe ? device->startMSRHardware() : device->startDecoderHardware();
        if (status != ProtocolConnectionStatusConnected) {
            state.SkipWithError("the channel did not connect");
            return;
        }
        queue.runFor(1.0);

        const std::shared_ptr<host::Accessory> accessory = sled.accessory();
        const std::string& protocol = swipe ? msrProtocolString() : decoderProtocolString();
        const Bytes read =
            swipe ? bench::framed({bench::textBytes(kSwipeText)})
                  : barcodeBytes(kind == kShortBarcode ? "4006381333931" : std::string(40, '7'));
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
        if (app->messages != state.iterations()) state.SkipWithError("messages lost");
        std::sort(times.begin(), times.end());
        const double median = times.empty() ? 0.0 : times[times.size() / 2];
        state.counters["us/read_p50"] = median * 1e6;
        state.counters["us/read_p99"] = times.empty() ? 0.0 : times[times.size() * 99 / 100] * 1e6;
        state.counters["allocs/read"] =
            static_cast<double>(counted) /
            static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
        bench::reportMemcpy(state, median, read);

        // The anchors: the processor alone, on a processor of its own; an empty post and run.
        const DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(app)};
        DecoderDataProcessor decoder;
        MSRDataProcessor msr;
        DataProcessor& processor = swipe ? static_cast<DataProcessor&>(msr) : decoder;
        bench::reportAnchor(state, median, "processor",
                            [&] { processor.processesData(read, delegates); });
        bench::reportAnchor(state, median, "post", [&] {
            queue.post([] {});
            queue.runOnce();
        });

        device->removeTrevanoDelegate(app);
        sled.unplug();
        queue.runFor(1.0);
    }
}

void BM_EndToEnd(benchmark::State& state) {
    runEndToEnd(state);
}
BENCHMARK(BM_EndToEnd)
    ->ArgsProduct({{kShortBarcode, kLongBarcode, kBarcodeRecord, kSwipe}, {0, 1}});

}  // namespace
}  // namespace trevano
