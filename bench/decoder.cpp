// Decoder processor: one read per iteration through processesData, with one delegate that takes
// the decoder callbacks. Reads are framed as the sled frames them (messages of at most 15
// packets), and each figure is reported beside a memcpy and a memmem over the same bytes
// (x_memcpy, x_memmem), with the allocations per read and per message.
//
// Scaling, 1 KiB to 64 KiB reads:
//   BM_BarcodeRead/N: barcode frames, one per message (of up to the largest message).
//   BM_AnswerRead/N: messages full of answers to menu commands.
// Dense traffic of short messages, the worst cases for per-message costs (64 KiB):
//   BM_OneByteMessages/N: messages of one byte each (16,384 in 64 KiB), one read.
//   BM_OneByteMessagesIn500ByteReads/N: the same bytes handed over in reads of 500 bytes.
//   BM_TwoByteMessages/N: messages of two bytes each.
//   BM_ShortAnswerPerMessage/N: one short answer ("BEPLVL2" ACK) per message.
// The search's worst cases (tests/unit/decoder/SearchShapes.h, each named in the label):
// BM_WorstCase/shape, 64 KiB reads of the largest messages of the shape; BM_SearchOnly/shape,
// one 64 KiB message straight into the search; BM_PlainSearch, the plain (quadratic) search of the
// first, for comparison. BM_SingleBarcode: one 13-digit barcode from read to callback, with the
// log's sink discarding lines; BM_SingleBarcodeLogKept: the same with a sink that keeps them;
// BM_SingleBarcodeDefaultLog: the same with the default sink, which keeps only warnings and
// errors; BM_SingleBarcodeRecord: the same to a delegate that also takes the barcode record.

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/unit/decoder/ReferenceItems.h"
#include "../tests/unit/decoder/SearchShapes.h"
#include "BenchSupport.h"
#include "processors/DecoderDataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using bench::framed;
using bench::LogScope;
using bench::LogSink;
using bench::messagesFilling;
using bench::textBytes;

class Listener : public TrevanoDelegate<Listener> {
public:
    std::size_t seen = 0;
    std::size_t items = 0;
    void decoderDataReceived(const std::string& barcode) override { seen += barcode.size(); }
    void decoderRawDataReceived(const Bytes& data) override {
        seen += data.size();
        ++items;
    }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume) override { ++items; }
    void decoderBeeperForGoodReadStatus(bool) override { ++items; }
    void decoderGoodReadDelayInMilliSecondsStatus(int) override { ++items; }
    void decoderLeftOfCenteringWindowLocation(int) override { ++items; }
    void EngineSerialNumber(const std::string&) override { ++items; }
    void DecoderEnhancedManualTriggerMode(const Bytes&) override { ++items; }
    void decoderSoftwareRevision(const std::string&) override { ++items; }
};

std::string frame(std::size_t dataSize) {
    std::string data(dataSize, '\0');
    for (std::size_t i = 0; i < dataSize; ++i) data[i] = static_cast<char>('0' + i % 10);
    char length[8];
    std::snprintf(length, sizeof length, "%04zu", dataSize);
    return std::string("\x16\xFE\0\0\0\0\r", 7) + "MSGGET" + length + "000\x1D" + data;
}

constexpr std::size_t kFrameOverhead = 21;

// Barcode frames, one per message, filling `size` bytes.
Bytes barcodeRead(std::size_t size) {
    return framed(messagesFilling(size, [](std::size_t, std::size_t room) {
        return room > kFrameOverhead ? textBytes(frame(room - kFrameOverhead)) : Bytes{};
    }));
}

// Messages as large as they fit, each `unit` repeated (and `tail` behind), padded with spaces.
Bytes repeatedRead(std::size_t size, const std::string& unit, const std::string& tail = "") {
    return framed(messagesFilling(size, [&](std::size_t, std::size_t room) {
        std::string message;
        while (message.size() + unit.size() + tail.size() <= room) message += unit;
        message += tail;
        message.resize(room, ' ');
        return textBytes(message);
    }));
}

// One message per `unit`, as many as fit.
Bytes messagePerUnit(std::size_t size, const std::string& unit) {
    const Bytes message = textBytes(unit);
    const std::size_t count = size / bench::framedSize(message.size());
    return framed(std::vector<Bytes>(count, message));
}

std::size_t messageCount(const Bytes& read) {
    // Every message begins with a first-packet header; later packets carry 0x2N and up.
    std::size_t count = 0;
    for (std::size_t at = 0; at + 3 <= read.size();) {
        const std::uint8_t header = read[at];
        const std::size_t length = (std::size_t{read[at + 1]} << 8) | read[at + 2];
        ++count;
        const std::size_t packets = header & 0x0F;
        at += length + 2 + (packets == 0 ? 1 : packets);
    }
    return count;
}

struct Setup {
    explicit Setup(LogSink sink = LogSink::Discard) : log(sink) {
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(listener));
    }
    ~Setup() { DataProcessor::setFirmwareRevisionSource(nullptr); }
    LogScope log;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    DelegateList delegates;
    DecoderDataProcessor processor;
};

// One read per iteration; all of `reads` per iteration when there are several.
void run(benchmark::State& state, const std::vector<Bytes>& reads, std::size_t messages,
         LogSink sink = LogSink::Discard) {
    Setup setup(sink);
    Bytes all;
    for (const Bytes& read : reads) all.insert(all.end(), read.begin(), read.end());
    const double seconds = bench::runTimed(state, [&] {
        for (const Bytes& read : reads) setup.processor.processesData(read, setup.delegates);
        benchmark::DoNotOptimize(setup.listener->seen);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(all.size()));
    state.counters["items/read"] = benchmark::Counter(static_cast<double>(setup.listener->items),
                                                      benchmark::Counter::kAvgIterations);
    state.counters["us/read"] = seconds * 1e6;
    bench::reportPerMessage(state, static_cast<double>(messages));
    bench::reportMemcpy(state, seconds, all);
    bench::reportAnchor(state, seconds, "memmem", bench::MemmemAnchor(all));
}

void run(benchmark::State& state, const Bytes& read) {
    run(state, {read}, messageCount(read));
}

#define SCALING ->RangeMultiplier(4)->Range(1 << 10, 64 << 10)

void BM_BarcodeRead(benchmark::State& state) {
    run(state, barcodeRead(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_BarcodeRead) SCALING;

const std::string kAnswers =
    "BEPLVL2\x06"
    "DLYGRD00500\x06"
    "BEPBEP1\x06"
    "DECLFT040\x06"
    "USBSRN0042\x06";

void BM_AnswerRead(benchmark::State& state) {
    run(state, repeatedRead(static_cast<std::size_t>(state.range(0)), kAnswers));
}
BENCHMARK(BM_AnswerRead) SCALING;

void BM_OneByteMessages(benchmark::State& state) {
    run(state, messagePerUnit(static_cast<std::size_t>(state.range(0)), "7"));
}
BENCHMARK(BM_OneByteMessages) SCALING;

void BM_OneByteMessagesIn500ByteReads(benchmark::State& state) {
    const Bytes read = messagePerUnit(static_cast<std::size_t>(state.range(0)), "7");
    run(state, bench::cutInto(read, 500), messageCount(read));
}
BENCHMARK(BM_OneByteMessagesIn500ByteReads) SCALING;

void BM_TwoByteMessages(benchmark::State& state) {
    run(state, messagePerUnit(static_cast<std::size_t>(state.range(0)), "42"));
}
BENCHMARK(BM_TwoByteMessages) SCALING;

void BM_ShortAnswerPerMessage(benchmark::State& state) {
    run(state, messagePerUnit(static_cast<std::size_t>(state.range(0)), "BEPLVL2\x06"));
}
BENCHMARK(BM_ShortAnswerPerMessage) SCALING;

constexpr std::size_t k64KiB = 64 << 10;

const test::SearchShape& shapeOf(const benchmark::State& state) {
    return test::searchShapes()[static_cast<std::size_t>(state.range(0))];
}

#define EVERY_SHAPE ->DenseRange(0, static_cast<int>(test::searchShapes().size()) - 1)

// A 64 KiB read of the shape's largest messages.
void BM_WorstCase(benchmark::State& state) {
    const test::SearchShape& shape = shapeOf(state);
    state.SetLabel(shape.name);
    run(state, framed(messagesFilling(k64KiB, [&](std::size_t, std::size_t room) {
            return textBytes(shape.message(room));
        })));
}
BENCHMARK(BM_WorstCase) EVERY_SHAPE->Unit(benchmark::kMicrosecond);

// One 64 KiB message of a shape, for the search alone.
Bytes searchBuffer(int which) {
    return textBytes(test::searchShapes()[static_cast<std::size_t>(which)].message(k64KiB));
}

// The search alone, without assembly and callbacks, its items kept from message to message.
void BM_SearchOnly(benchmark::State& state) {
    state.SetLabel(shapeOf(state).name);
    DecoderDataProcessor processor;
    decoder::MnemonicSearch search;
    search.configure(processor.CommandName_TypeQueue());
    const Bytes message = searchBuffer(static_cast<int>(state.range(0)));
    decoder::FoundItems found;
    const double seconds = bench::runTimed(state, [&] {
        found.clear();
        search.scanInPlace(message, found);
        benchmark::DoNotOptimize(found.items.data());
    });
    state.counters["items"] = static_cast<double>(found.items.size());
    bench::reportMemcpy(state, seconds, message);
    bench::reportAnchor(state, seconds, "memmem", bench::MemmemAnchor(message));
}
BENCHMARK(BM_SearchOnly) EVERY_SHAPE->Unit(benchmark::kMicrosecond);

void BM_PlainSearch(benchmark::State& state) {
    DecoderDataProcessor processor;
    std::vector<std::pair<std::string, int>> table;
    for (const CommandName_Type& entry : processor.CommandName_TypeQueue()) {
        table.emplace_back(entry.ns, entry.rt);
    }
    const Bytes message = searchBuffer(0);
    for (auto _ : state) {
        std::vector<test::ReferenceItem> items;
        test::referenceItems(message, table, items);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_PlainSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

Bytes singleBarcode() {
    std::string message = frame(13);
    message.replace(message.size() - 13, 13, "4006381333931");
    return framed({textBytes(message)});
}

void BM_SingleBarcode(benchmark::State& state) {
    run(state, {singleBarcode()}, 1);
}
BENCHMARK(BM_SingleBarcode);

void BM_SingleBarcodeLogKept(benchmark::State& state) {
    run(state, {singleBarcode()}, 1, LogSink::Keep);
}
BENCHMARK(BM_SingleBarcodeLogKept);

void BM_SingleBarcodeDefaultLog(benchmark::State& state) {
    run(state, {singleBarcode()}, 1, LogSink::Default);
}
BENCHMARK(BM_SingleBarcodeDefaultLog);

// A delegate that also takes the barcode record (symbology and arrival time), which the
// processor builds only when a delegate implements it.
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
    host::Log::discardLines();
    DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
    auto listener = std::make_shared<RecordListener>();
    const DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(listener)};
    DecoderDataProcessor processor;
    const Bytes read = singleBarcode();
    const double seconds = bench::runTimed(state, [&] {
        processor.processesData(read, delegates);
        benchmark::DoNotOptimize(listener->seen);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
    state.counters["us/read"] = seconds * 1e6;
    bench::reportPerMessage(state, 1.0);
    bench::reportMemcpy(state, seconds, read);
    bench::reportAnchor(state, seconds, "memmem", bench::MemmemAnchor(read));
    host::Log::setSink(nullptr);
    DataProcessor::setFirmwareRevisionSource(nullptr);
}
BENCHMARK(BM_SingleBarcodeRecord);

}  // namespace
}  // namespace trevano
