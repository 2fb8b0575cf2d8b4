// Decoder processor throughput: one read per iteration through processesData, with one delegate
// that takes every decoder callback.
//
// BM_BarcodeRead/N: a read of N bytes holding barcode frames (one message per frame of up to
// 9999 data bytes, the messages packed into one packet).
// BM_AnswerRead/N: a read of N bytes holding one message full of answers to menu commands.
// BM_WorstCase/shape: 64 KiB messages built against the search order: thousands of answers
// whose mnemonics come late in the table while earlier ones wait without an ACK, answers that
// only appear once the answer inside them is cut out, many "MSGGET" that start no frame, and the
// shortest possible answers.
// BM_PlainSearch: the worst case searched the plain way (copy the remainder, search it again),
// for comparison.
// BM_SingleBarcode: one 13-digit barcode from read to callback.
// BM_SingleBarcodeRecord: the same, to a delegate that also takes decoderBarcodeReceived.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/SledStream.h"
#include "../tests/unit/decoder/ReferenceItems.h"
#include "processors/DecoderDataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

class Listener : public TrevanoDelegate<Listener> {
public:
    std::size_t seen = 0;
    void decoderDataReceived(const std::string& barcode) override { seen += barcode.size(); }
    void decoderRawDataReceived(const Bytes& data) override { seen += data.size(); }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume) override { ++seen; }
    void decoderBeeperForGoodReadStatus(bool) override { ++seen; }
    void decoderGoodReadDelayInMilliSecondsStatus(int) override { ++seen; }
    void decoderLeftOfCenteringWindowLocation(int) override { ++seen; }
    void EngineSerialNumber(const std::string&) override { ++seen; }
    void DecoderEnhancedManualTriggerMode(const Bytes&) override { ++seen; }
    void decoderSoftwareRevision(const std::string&) override { ++seen; }
};

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string frame(std::size_t dataSize) {
    std::string data(dataSize, '\0');
    for (std::size_t i = 0; i < dataSize; ++i) data[i] = static_cast<char>('0' + i % 10);
    char length[8];
    std::snprintf(length, sizeof length, "%04zu", dataSize);
    return std::string("\x16\xFE\0\0\0\0\r", 7) + "MSGGET" + length + "000\x1D" + data;
}

// Frames packed into one read of exactly `size` bytes (at least 24).
Bytes barcodeRead(std::size_t size) {
    constexpr std::size_t kOverhead = 3 + 21;
    constexpr std::size_t kMaxData = 9999;
    std::vector<Bytes> messages;
    std::size_t left = size;
    while (left > 0) {
        const std::size_t take = std::min(left, kOverhead + kMaxData);
        const std::size_t data = take - kOverhead;
        messages.push_back(bytes(frame(data)));
        left -= take;
        if (left > 0 && left < kOverhead) {  // give the tail to the last frame
            messages.back() = bytes(frame(data - (kOverhead - left)));
            left = kOverhead;
        }
    }
    return test::packTogether(messages);
}

// One message of the given total read size, built by repeating `unit` (and padding).
Bytes oneMessage(std::size_t size, const std::string& unit, const std::string& tail = "") {
    const std::size_t payload = size - 3;
    std::string message;
    while (message.size() + unit.size() + tail.size() <= payload) message += unit;
    message += tail;
    message.resize(payload, ' ');
    return test::packTogether({bytes(message)});
}

struct Setup {
    Setup() {
        host::Log::setSink([](const std::string&) {});
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(listener));
    }
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    DelegateList delegates;
    DecoderDataProcessor processor;
};

void run(benchmark::State& state, const Bytes& read) {
    Setup setup;
    for (auto _ : state) {
        setup.processor.processesData(read, setup.delegates);
        benchmark::DoNotOptimize(setup.listener->seen);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
    state.counters["items/read"] = benchmark::Counter(static_cast<double>(setup.listener->seen),
                                                      benchmark::Counter::kAvgIterations);
}

void BM_BarcodeRead(benchmark::State& state) {
    run(state, barcodeRead(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_BarcodeRead)->Arg(32)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536);

const std::string kAnswers =
    "BEPLVL2\x06"
    "DLYGRD00500\x06"
    "BEPBEP1\x06"
    "DECLFT040\x06"
    "USBSRN0042\x06";

void BM_AnswerRead(benchmark::State& state) {
    run(state, oneMessage(static_cast<std::size_t>(state.range(0)), kAnswers));
}
BENCHMARK(BM_AnswerRead)->RangeMultiplier(4)->Range(16, 65536);

// The 26 earlier mnemonics, each with no ACK after it.
std::string waitingMnemonics() {
    return "REV_DR REV_SDREV_WABEPBEPBEPTRGBEPPWRBEPLVLBEPFQ1BEPFQ2BEPBIPBEPRPTBEPERRDLYGRD"
           "TRGSTOSCNAIMPRFENAPRFCODPRFBLKPRFPTODECWINDECTOPDECBOTDECLFTDECRGTPAPHHSERNUM";
}

Bytes worstCase(int shape) {
    constexpr std::size_t kSize = 65536;
    switch (shape) {
        case 0:  // last table entry, everything else waiting at the end
            return oneMessage(kSize, "USBSRN\x06", waitingMnemonics());
        case 1:  // each cut joins a new answer: "BEP" + "REV_WA7" ACK + "BEP1" ACK
            return oneMessage(kSize,
                              "BEPREV_WA7\x06"
                              "BEP1\x06");
        case 2:  // a "MSGGET" that starts no frame in front of every answer
            return oneMessage(kSize,
                              "\x16\xFE"
                              "MSGGET"
                              "DECLFT1\x06");
        case 3:  // the shortest answers
            return oneMessage(kSize, "PAPHH\x06");
        case 5:  // mnemonics and no ACK at all: the cost of building the search
            return oneMessage(kSize, "PAPHH");
        default:  // late answers first, early ones behind them
            return oneMessage(kSize,
                              "USBSRN\x06"
                              "DECRGT\x06"
                              "SERNUM\x06",
                              "REV_DR \x06");
    }
}

void BM_WorstCase(benchmark::State& state) {
    run(state, worstCase(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WorstCase)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The search alone, without assembly and callbacks.
void BM_SearchOnly(benchmark::State& state) {
    DecoderDataProcessor processor;
    const Bytes read = worstCase(static_cast<int>(state.range(0)));
    const Bytes message(read.begin() + 3, read.end());
    for (auto _ : state) {
        processor.ingoingCommandQueue().clear();
        processor.BuildCommandResponse(message);
        benchmark::DoNotOptimize(processor.ingoingCommandQueue().data());
    }
}
BENCHMARK(BM_SearchOnly)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_PlainSearch(benchmark::State& state) {
    DecoderDataProcessor processor;
    std::vector<std::pair<std::string, int>> table;
    for (const CommandName_Type& entry : processor.CommandName_TypeQueue()) {
        table.emplace_back(entry.ns, entry.rt);
    }
    const Bytes read = worstCase(0);
    const Bytes message(read.begin() + 3, read.end());
    for (auto _ : state) {
        std::vector<test::ReferenceItem> items;
        test::referenceItems(message, table, items);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_PlainSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SingleBarcode(benchmark::State& state) {
    std::string message = frame(13);
    message.replace(message.size() - 13, 13, "4006381333931");
    run(state, test::packTogether({bytes(message)}));
}
BENCHMARK(BM_SingleBarcode);

// The same with a delegate that also takes the barcode record (symbology and arrival time).
class RecordListener : public TrevanoDelegate<RecordListener> {
public:
    std::size_t seen = 0;
    void decoderDataReceived(const std::string& barcode) override { seen += barcode.size(); }
    void decoderRawDataReceived(const Bytes& data) override { seen += data.size(); }
    void decoderBarcodeReceived(const Barcode& barcode) override {
        seen += barcode.data.size() + static_cast<std::size_t>(barcode.symbology);
    }
};

void BM_SingleBarcodeRecord(benchmark::State& state) {
    host::Log::setSink([](const std::string&) {});
    DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
    auto listener = std::make_shared<RecordListener>();
    const DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(listener)};
    DecoderDataProcessor processor;
    std::string message = frame(13);
    message.replace(message.size() - 13, 13, "4006381333931");
    message[17] = 'R';
    const Bytes read = test::packTogether({bytes(message)});
    for (auto _ : state) {
        processor.processesData(read, delegates);
        benchmark::DoNotOptimize(listener->seen);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
}
BENCHMARK(BM_SingleBarcodeRecord);

}  // namespace
}  // namespace trevano
