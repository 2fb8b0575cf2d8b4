// The worst reads for the log: 64 KiB reads whose every message is dropped or refused, each
// handled with a sink that keeps lines (as the default one does: every line it is given is
// formatted) and, for comparison, with one that discards them (`/0`: discarded, `/1`: kept).
// Each figure stands beside a memmem and a memcpy of the same bytes (x_memmem, x_memcpy); a read
// of 64 KiB should cost at most 1 ms and 100 memmems. lines/read counts the lines the sink got.
//
// BM_MSRUnawaitedAnswers: short answers (firmware versions) while a serial-number record waits,
//   so that no record may take them.
// BM_MSRDamagedCardData: track data that lost its final CR, one per message.
// BM_MSRUnknownSettingAnswers: texts that are neither ACK nor NAK, each taking a setting record
//   (placed straight on the queue before the read, outside the time).
// BM_MSRLostRecords: answers that each show one record in front of them lost, for as many
//   records as a channel lets wait (placed before the read, outside the time); the rest of the
//   read is answers that no record awaits.
// BM_DecoderJoinOnEveryCut: the decoder's search worst case (each cut joins a new answer).
// BM_DecoderShortestAnswers: the most answers a read holds (the shortest mnemonic, PAPHH).
// BM_DecoderRefusals: refused settings, one per sub-command.

#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using bench::LogScope;
using bench::LogSink;

constexpr std::size_t k64KiB = 64 << 10;

class Listener : public TrevanoDelegate<Listener> {
public:
    std::size_t seen = 0;
    void msrFirewareVersion(const std::string& version, bool) override { seen += version.size(); }
    void msrSerialNumber(const std::string& serial, bool) override { seen += serial.size(); }
    void decoderDataReceived(const std::string& barcode) override { seen += barcode.size(); }
    void decoderRawDataReceived(const Bytes& data) override { seen += data.size(); }
    void decoderBeeperForGoodReadStatus(bool) override { ++seen; }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume) override { ++seen; }
    void decoderSoftwareRevision(const std::string& revision) override { seen += revision.size(); }
    void settingRefused(const std::string&, const std::string& name) override {
        seen += name.size();
    }
};

struct Setup {
    explicit Setup(bool keepLog) : log(keepLog ? LogSink::Keep : LogSink::Discard) {
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(listener));
    }
    ~Setup() { DataProcessor::setFirmwareRevisionSource(nullptr); }
    LogScope log;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    DelegateList delegates;
};

void report(benchmark::State& state, const Setup& setup, double seconds, const Bytes& read,
            std::size_t messages) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
    state.counters["us/read"] = seconds * 1e6;
    state.counters["lines/read"] =
        benchmark::Counter(static_cast<double>(setup.log.lines), benchmark::Counter::kAvgIterations);
    bench::reportPerMessage(state, static_cast<double>(messages));
    bench::reportMemcpy(state, seconds, read);
    bench::reportAnchor(state, seconds, "memmem", bench::MemmemAnchor(read));
}

bool keepsLog(const benchmark::State& state) {
    return state.range(0) != 0;
}

// ---- MSR

Bytes msrAnswer(char op, std::size_t size) {
    Bytes answer(size, '7');
    answer[0] = 'R';
    answer[1] = static_cast<std::uint8_t>(op);
    answer[2] = ':';
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) check ^= answer[i];
    answer[size - 1] = check;
    return answer;
}

// Copies of `message`, one per message, as many as fit in 64 KiB.
std::vector<Bytes> filling(const Bytes& message) {
    return bench::messagesFilling(k64KiB, [&](std::size_t, std::size_t room) {
        return room >= message.size() ? message : Bytes{};
    });
}

// One read per iteration; `prepare` runs before each, outside the time.
template <class Prepare>
void runMSR(benchmark::State& state, const std::vector<Bytes>& messages, Prepare&& prepare) {
    Setup setup(keepsLog(state));
    MSRDataProcessor processor;
    const Bytes read = bench::framed(messages);
    const double seconds = bench::runTimed(
        state, [&] { prepare(processor); },
        [&] { processor.processesData(read, setup.delegates); });
    report(state, setup, seconds, read, messages.size());
}

void BM_MSRUnawaitedAnswers(benchmark::State& state) {
    runMSR(state, filling(msrAnswer('V', 4)), [](MSRDataProcessor& processor) {
        if (processor.commandQueue().empty()) {
            processor.commandQueue().emplace_back(RequestTypeMSRSerialNumber);
        }
    });
}
BENCHMARK(BM_MSRUnawaitedAnswers)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MSRDamagedCardData(benchmark::State& state) {
    const std::string track = ";4111111111111111=25121010000000000000?";
    runMSR(state, filling(Bytes(track.begin(), track.end())), [](MSRDataProcessor&) {});
}
BENCHMARK(BM_MSRDamagedCardData)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MSRUnknownSettingAnswers(benchmark::State& state) {
    const std::vector<Bytes> messages = filling(Bytes{'W', 'H', 'A', 'T'});
    runMSR(state, messages, [&](MSRDataProcessor& processor) {
        processor.commandQueue().clear();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            processor.commandQueue().emplace_back(RequestTypeMSRGeneralSetting);
        }
    });
}
BENCHMARK(BM_MSRUnknownSettingAnswers)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_MSRLostRecords(benchmark::State& state) {
    const std::vector<Bytes> messages = filling(msrAnswer('V', 4));
    runMSR(state, messages, [&](MSRDataProcessor& processor) {
        processor.commandQueue().clear();
        for (std::size_t i = 0; i < DataProcessor::kMaxAwaitedRequests / 2; ++i) {
            processor.commandQueue().emplace_back(RequestTypeMSRSerialNumber);
            processor.commandQueue().emplace_back(RequestTypeMSRFrimwareVersion);
        }
        processor.commandQueue().emplace_back(RequestTypeMSRSerialNumber);
    });
}
BENCHMARK(BM_MSRLostRecords)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Decoder

// Messages as large as they fit, each `unit` repeated, padded with spaces.
Bytes repeatedRead(const std::string& unit) {
    return bench::framed(bench::messagesFilling(k64KiB, [&](std::size_t, std::size_t room) {
        std::string message;
        while (message.size() + unit.size() <= room) message += unit;
        message.resize(room, ' ');
        return bench::textBytes(message);
    }));
}

void runDecoder(benchmark::State& state, const std::string& unit) {
    Setup setup(keepsLog(state));
    DecoderDataProcessor processor;
    const Bytes read = repeatedRead(unit);
    const double seconds = bench::runTimed(state, [&] {
        processor.processesData(read, setup.delegates);
        benchmark::DoNotOptimize(setup.listener->seen);
    });
    report(state, setup, seconds, read,
           (read.size() + bench::maxMessage() - 1) / bench::maxMessage());
}

void BM_DecoderJoinOnEveryCut(benchmark::State& state) {
    runDecoder(state,
               "BEPREV_WA7\x06"
               "BEP1\x06");
}
BENCHMARK(BM_DecoderJoinOnEveryCut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecoderShortestAnswers(benchmark::State& state) {
    runDecoder(state, "PAPHH\x06");
}
BENCHMARK(BM_DecoderShortestAnswers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecoderRefusals(benchmark::State& state) {
    runDecoder(state, "BEPLVL\x15;");
}
BENCHMARK(BM_DecoderRefusals)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trevano
