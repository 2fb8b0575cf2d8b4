// The MSR processor's throughput, each figure beside a memcpy of the same bytes (x_memcpy), with
// the allocations per read and per message.
//
// BM_Swipes: one read per iteration holding one swipe of tracks 1 and 2 (its own packet), to a
// delegate that takes the text and the bytes.
// BM_Answers: one request record and one read with its answer (a firmware version) per
// iteration.
// BM_ReadOfAnswers/N: one read of N bytes, 1 KiB to 64 KiB, of firmware-version answers as large
// as the sled sends them (15 packets), each answer paired with its record.
// BM_ShortAnswers/N: one read of N bytes of the shortest answers (4 bytes: a firmware version
// with an empty value), each paired with its record. The records are placed before the read,
// outside the time (straight on the queue: a read of thousands of answers needs more records than
// a channel lets wait).
// BM_UnmatchedRecords/Q: one 64 KiB read of short answers while Q records wait that none of them
// can answer (placed straight on the queue, beyond the bound a channel keeps).
// BM_ReadOfSwipe/N: one read holding one encrypted swipe block of N bytes (up to the largest
// message of 15 packets).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/SledStream.h"
#include "BenchSupport.h"
#include "processors/MSRDataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

class Sink : public TrevanoDelegate<Sink> {
public:
    void msrStringDataReceived(const std::string& data, bool) override { bytes += data.size(); }
    void msrRawDataReceived(const Bytes& data, bool) override { bytes += data.size(); }
    void msrFirewareVersion(const std::string& version, bool valid) override {
        bytes += version.size();
        answers += valid;
    }
    std::size_t bytes = 0;
    std::size_t answers = 0;
};

struct Setup {
    Setup() {
        host::Log::discardLines();
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(sink));
    }
    ~Setup() {
        DataProcessor::setFirmwareRevisionSource(nullptr);
        host::Log::setSink(nullptr);
    }
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    DelegateList delegates;
    MSRDataProcessor processor;
};

Bytes firmwareAnswer(std::size_t size) {
    Bytes answer(size, '7');
    answer[0] = 'R';
    answer[1] = 'V';
    answer[2] = ':';
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) check ^= answer[i];
    answer[size - 1] = check;
    return answer;
}

// Answers of `answerSize` bytes (0: as large as they fit) filling `size` bytes.
std::vector<Bytes> answersFilling(std::size_t size, std::size_t answerSize) {
    return bench::messagesFilling(size, [&](std::size_t, std::size_t room) {
        if (answerSize == 0) return room >= 4 ? firmwareAnswer(room) : Bytes{};
        return room >= answerSize ? firmwareAnswer(answerSize) : Bytes{};
    });
}

void finish(benchmark::State& state, double seconds, const Bytes& read, std::size_t messages) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
    state.counters["us/read"] = seconds * 1e6;
    bench::reportPerMessage(state, static_cast<double>(messages));
    bench::reportMemcpy(state, seconds, read);
}

void BM_Swipes(benchmark::State& state) {
    Setup s;
    const std::string swipe =
        "%B4111111111111111^TEST/VISA^29121010000000000000?;4111111111111111=291210100000000?\r";
    const Bytes read = bench::framed({bench::textBytes(swipe)});
    const double seconds =
        bench::runTimed(state, [&] { s.processor.processesData(read, s.delegates); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (s.sink->bytes != 2 * swipe.size() * state.iterations()) state.SkipWithError("lost swipes");
    finish(state, seconds, read, 1);
}
BENCHMARK(BM_Swipes);

void BM_Answers(benchmark::State& state) {
    Setup s;
    const Bytes read = bench::framed({firmwareAnswer(10)});
    const double seconds = bench::runTimed(state, [&] {
        s.processor.addDataRequestToQueue(RequestTypeMSRFrimwareVersion);
        s.processor.processesData(read, s.delegates);
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (s.sink->answers != state.iterations()) state.SkipWithError("lost answers");
    finish(state, seconds, read, 1);
}
BENCHMARK(BM_Answers);

// Places one record per answer straight on the queue, before each read.
void runPaired(benchmark::State& state, const std::vector<Bytes>& answers) {
    Setup s;
    const Bytes read = bench::framed(answers);
    const double seconds = bench::runTimed(
        state,
        [&] {
            for (std::size_t i = 0; i < answers.size(); ++i) {
                s.processor.commandQueue().emplace_back(RequestTypeMSRFrimwareVersion);
            }
        },
        [&] { s.processor.processesData(read, s.delegates); });
    if (s.sink->answers != answers.size() * state.iterations() ||
        !s.processor.commandQueue().empty()) {
        state.SkipWithError("answers not paired");
    }
    finish(state, seconds, read, answers.size());
}

#define SCALING ->RangeMultiplier(4)->Range(1 << 10, 64 << 10)->UseManualTime()

void BM_ReadOfAnswers(benchmark::State& state) {
    runPaired(state, answersFilling(static_cast<std::size_t>(state.range(0)), 0));
}
BENCHMARK(BM_ReadOfAnswers) SCALING;

void BM_ShortAnswers(benchmark::State& state) {
    runPaired(state, answersFilling(static_cast<std::size_t>(state.range(0)), 4));
}
BENCHMARK(BM_ShortAnswers) SCALING;

void BM_UnmatchedRecords(benchmark::State& state) {
    Setup s;
    const std::vector<Bytes> answers = answersFilling(64 << 10, 4);
    const Bytes read = bench::framed(answers);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        s.processor.commandQueue().emplace_back(RequestTypeMSRSerialNumber);
    }
    const double seconds =
        bench::runTimed(state, [&] { s.processor.processesData(read, s.delegates); });
    if (s.processor.commandQueue().size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("a record was taken");
    }
    finish(state, seconds, read, answers.size());
}
BENCHMARK(BM_UnmatchedRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadOfSwipe(benchmark::State& state) {
    Setup s;
    Bytes block(static_cast<std::size_t>(state.range(0)), 0xA5);
    block.front() = 0x02;
    block.back() = 0x03;
    const Bytes read = bench::framed({block});
    const double seconds =
        bench::runTimed(state, [&] { s.processor.processesData(read, s.delegates); });
    if (s.sink->bytes != 2 * block.size() * state.iterations()) state.SkipWithError("lost swipes");
    finish(state, seconds, read, 1);
}
BENCHMARK(BM_ReadOfSwipe)->RangeMultiplier(4)->Range(16, 4096)->Arg(test::kMaxSledMessage);

}  // namespace
}  // namespace trevano
