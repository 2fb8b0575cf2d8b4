// The MSR processor's throughput.
//
// BM_Swipes: one read per iteration holding one swipe of tracks 1 and 2 (its own packet), to a
// delegate that takes the text and the bytes. Target: 500,000 swipes per second.
// BM_Answers: one request record and one read with its answer (a firmware version) per
// iteration.
// BM_ReadOfAnswers/N: one read of N bytes, from 16 B to 64 KiB, of firmware-version answers as
// the sled sends them: packets of 500 bytes grouped into messages of up to 15 packets (reads of
// up to 500 bytes are one single-packet answer), each answer paired with its record. Target for
// 64 KiB reads: 1 GB/s.
// BM_ReadOfSwipe/N: one read holding one encrypted swipe block of N bytes (up to the largest
// message of 15 packets).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/SledStream.h"
#include "processors/MSRDataProcessor.h"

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
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(sink));
    }
    ~Setup() { DataProcessor::setFirmwareRevisionSource(nullptr); }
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

// Packets of exactly 500 bytes (the read's last one shorter) grouped into answers of up to 15
// packets, so that the reader's 500-byte cut finds every packet.
Bytes readOfAnswers(std::size_t size, std::size_t& answers) {
    answers = 0;
    if (size <= test::kSledPacketSize) {
        answers = 1;
        return test::packTogether({firmwareAnswer(size - 3)});
    }
    Bytes read;
    const std::size_t packets = (size + test::kSledPacketSize - 1) / test::kSledPacketSize;
    std::size_t packet = 0;
    while (packet < packets) {
        std::size_t group = std::min<std::size_t>(15, packets - packet);
        const std::size_t last = size - (packets - 1) * test::kSledPacketSize;
        // A last packet too short for an answer of its own joins the message before it.
        if (packets - packet - group == 1 && last < 3 + 4) --group;
        const bool endsRead = packet + group == packets;
        std::size_t length = test::kFirstPacketPayload + (group - 1) * test::kLaterPacketPayload;
        if (endsRead) length -= test::kSledPacketSize - last;
        for (const Bytes& p : test::packetize(firmwareAnswer(length))) {
            read.insert(read.end(), p.begin(), p.end());
        }
        ++answers;
        packet += group;
    }
    return read;
}

void BM_Swipes(benchmark::State& state) {
    Setup s;
    const std::string swipe =
        "%B4111111111111111^TEST/VISA^29121010000000000000?;4111111111111111=291210100000000?\r";
    const Bytes read = test::packTogether({Bytes(swipe.begin(), swipe.end())});
    for (auto _ : state) s.processor.processesData(read, s.delegates);
    benchmark::DoNotOptimize(s.sink->bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (s.sink->bytes != 2 * swipe.size() * state.iterations()) state.SkipWithError("lost swipes");
}
BENCHMARK(BM_Swipes);

void BM_Answers(benchmark::State& state) {
    Setup s;
    const Bytes read = test::packTogether({firmwareAnswer(10)});
    for (auto _ : state) {
        s.processor.addDataRequestToQueue(RequestTypeMSRFrimwareVersion);
        s.processor.processesData(read, s.delegates);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (s.sink->answers != state.iterations()) state.SkipWithError("lost answers");
}
BENCHMARK(BM_Answers);

void BM_ReadOfAnswers(benchmark::State& state) {
    Setup s;
    std::size_t answers = 0;
    const Bytes read = readOfAnswers(static_cast<std::size_t>(state.range(0)), answers);
    for (auto _ : state) {
        for (std::size_t i = 0; i < answers; ++i) {
            s.processor.addDataRequestToQueue(RequestTypeMSRFrimwareVersion);
        }
        s.processor.processesData(read, s.delegates);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
    state.counters["answers/read"] = static_cast<double>(answers);
    if (s.sink->answers != answers * state.iterations() || !s.processor.commandQueue().empty()) {
        state.SkipWithError("answers not paired");
    }
}
BENCHMARK(BM_ReadOfAnswers)->RangeMultiplier(4)->Range(16, 64 << 10);

void BM_ReadOfSwipe(benchmark::State& state) {
    Setup s;
    Bytes block(static_cast<std::size_t>(state.range(0)), 0xA5);
    block.front() = 0x02;
    block.back() = 0x03;
    Bytes read;
    for (const Bytes& p : test::packetize(block)) read.insert(read.end(), p.begin(), p.end());
    for (auto _ : state) s.processor.processesData(read, s.delegates);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
    if (s.sink->bytes != 2 * block.size() * state.iterations()) state.SkipWithError("lost swipes");
}
BENCHMARK(BM_ReadOfSwipe)->RangeMultiplier(4)->Range(16, 4096)->Arg(test::kMaxSledMessage);

}  // namespace
}  // namespace trevano
