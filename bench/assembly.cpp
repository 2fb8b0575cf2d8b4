// Message assembly throughput and a long soak with faults.
//
// BM_AssemblyCurrent/N and BM_AssemblyOlder/N: one read of N bytes per iteration, handled the
// way the decoder and MSR processors do (cut in place, each message taken as it completes, one
// request record taken per message). Current framing: reads of up to 500 bytes are one
// single-packet message; longer reads are 500-byte packets grouped into messages of up to 4
// packets. Older framing: every packet begins a message (messages of expected size 0 are complete
// at once, so a draining processor takes each first packet on its own).
// BM_AssemblyChunkInterface/N: the current framing through the chunk interface instead
// (getMessageChunksFromData, loadIncomingMessagesFromDataChunk, the message list), which copies
// every chunk and makes an object of every message.
//
// BM_MemcpyRead/N: a plain copy of the same read, the floor that the assembly is measured against.
// The assembly benchmarks also time that copy in their own run and report the ratio (x_memcpy),
// with the allocations per read and per message.
//
// BM_SoakMillionReads: a million reads of answers with 2% lost, 2% corrupted and 0.5% split
// reads; reports the final and largest message-list and request-queue sizes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "../tests/support/SledStream.h"
#include "BenchSupport.h"
#include "processors/DataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

class DrainingProcessor : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        if (byChunks) {
            for (const Bytes& chunk : getMessageChunksFromData(data)) {
                loadIncomingMessagesFromDataChunk(chunk);
                while (isCompleteMessageAvaiable()) take(getAndRemoveNextMessage()->messageData());
            }
            return;
        }
        ReadScope scope(*this);
        ReadBuffers& buffers = scope.buffers();
        cutRead(data, buffers);
        const auto handle = [this](std::span<const std::uint8_t> message) { take(message); };
        for (std::size_t i = 0; i < buffers.chunks.size();) {
            i += loadChunk(buffers, i, handle);
            while (isCompleteMessageAvaiable()) take(getAndRemoveNextMessage()->messageData());
        }
    }
    void take(std::span<const std::uint8_t> message) {
        getAndRemoveNextCommand();
        bytes += message.size();
        ++messages;
    }
    bool byChunks = false;
    std::size_t bytes = 0;
    std::size_t messages = 0;
};

std::uint8_t fill(std::size_t i) {
    return static_cast<std::uint8_t>(i * 31 + 7);
}

// Current framing: packets of 500 bytes (the last one shorter) grouped into messages.
Bytes currentRead(std::size_t size) {
    Bytes read(size);
    for (std::size_t i = 0; i < size; ++i) read[i] = fill(i);
    const std::size_t packets = (size + test::kSledPacketSize - 1) / test::kSledPacketSize;
    std::size_t packet = 0;
    while (packet < packets) {
        std::size_t group = std::min<std::size_t>(4, packets - packet);
        // A single short last packet that cannot hold a header joins the previous message.
        const std::size_t lastSize = size - (packets - 1) * test::kSledPacketSize;
        if (packets - packet - group == 1 && lastSize < 3) ++group;
        std::size_t length = 0;
        for (std::size_t k = 0; k < group; ++k) {
            const std::size_t start = (packet + k) * test::kSledPacketSize;
            const std::size_t end = std::min(start + test::kSledPacketSize, size);
            length += (end - start) - (k == 0 ? 3 : 1);
            read[start] = static_cast<std::uint8_t>(((k + 1) << 4) | group);
        }
        const std::size_t first = packet * test::kSledPacketSize;
        read[first + 1] = static_cast<std::uint8_t>(length >> 8);
        read[first + 2] = static_cast<std::uint8_t>(length & 0xFF);
        packet += group;
    }
    return read;
}

// Older framing: no length field; each packet begins a message.
Bytes olderRead(std::size_t size) {
    Bytes read(size);
    for (std::size_t i = 0; i < size; ++i) read[i] = fill(i);
    const std::uint8_t header = size <= test::kSledPacketSize ? 0x11 : 0x12;
    for (std::size_t at = 0; at < size; at += test::kSledPacketSize) read[at] = header;
    return read;
}

void runAssembly(benchmark::State& state, const char* revision, Bytes (*makeRead)(std::size_t),
                 bool byChunks = false) {
    const std::string text = revision;
    DataProcessor::setFirmwareRevisionSource([text] { return text; });
    const Bytes read = makeRead(static_cast<std::size_t>(state.range(0)));
    DrainingProcessor processor;
    processor.byChunks = byChunks;
    const DelegateList none;
    const double seconds = bench::runTimed(state, [&] {
        processor.processesData(read, none);
        benchmark::DoNotOptimize(processor.bytes);
    });
    bench::reportPerMessage(
        state, static_cast<double>(processor.messages) / static_cast<double>(state.iterations()));
    bench::reportMemcpy(state, seconds, read);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
    state.counters["messages/read"] =
        static_cast<double>(processor.messages) / static_cast<double>(state.iterations());
    state.counters["ns/byte"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(read.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    DataProcessor::setFirmwareRevisionSource(nullptr);
}

void BM_AssemblyCurrent(benchmark::State& state) {
    runAssembly(state, "1.6.0", currentRead);
}
void BM_AssemblyOlder(benchmark::State& state) {
    runAssembly(state, "1.1.9", olderRead);
}
void BM_AssemblyChunkInterface(benchmark::State& state) {
    runAssembly(state, "1.6.0", currentRead, true);
}

BENCHMARK(BM_AssemblyCurrent)->RangeMultiplier(4)->Range(16, 64 << 10);

void BM_MemcpyRead(benchmark::State& state) {
    const Bytes read = currentRead(static_cast<std::size_t>(state.range(0)));
    Bytes copy(read.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), read.data(), read.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(read.size()));
}

BENCHMARK(BM_MemcpyRead)->RangeMultiplier(4)->Range(16, 64 << 10);
BENCHMARK(BM_AssemblyOlder)->RangeMultiplier(4)->Range(16, 64 << 10);
BENCHMARK(BM_AssemblyChunkInterface)->RangeMultiplier(4)->Range(16, 64 << 10);

void BM_SoakMillionReads(benchmark::State& state) {
    host::Log::discardLines();  // a line per fault
    DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.0"); });
    for (auto _ : state) {
        DrainingProcessor processor;
        test::SledStream sled(1);
        std::size_t reads = 0, exchanges = 0, timeouts = 0, maxMessages = 0, maxQueue = 0;
        while (reads < 1000000) {
            ++exchanges;
            processor.addDataRequestToQueue(RequestTypeMSRSerialNumber);
            maxQueue = std::max(maxQueue, processor.commandQueue().size());
            const std::size_t before = processor.messages;
            std::vector<Bytes> readsOfExchange =
                sled.groupIntoReads(test::packetize(sled.payload(sled.messageSize())));
            for (Bytes& read : readsOfExchange) {
                if (sled.chance(0.02)) continue;  // lost
                if (sled.chance(0.02)) {
                    read[sled.next(static_cast<std::uint32_t>(read.size()))] =
                        static_cast<std::uint8_t>(sled.next(256));
                }
                std::vector<Bytes> pieces{read};
                if (read.size() > 1 && sled.chance(0.005)) {
                    const auto at = static_cast<std::ptrdiff_t>(
                        1 + sled.next(static_cast<std::uint32_t>(read.size() - 1)));
                    pieces = {Bytes(read.begin(), read.begin() + at),
                              Bytes(read.begin() + at, read.end())};
                }
                for (const Bytes& piece : pieces) {
                    processor.processesData(piece, {});
                    ++reads;
                    maxMessages = std::max(maxMessages, processor.incomingMessage().size());
                }
            }
            if (processor.messages == before && processor.isCommandAvailable()) {
                processor.getAndRemoveNextCommand();  // the caller's answer time-out
                ++timeouts;
            }
        }
        state.counters["reads"] = static_cast<double>(reads);
        state.counters["exchanges"] = static_cast<double>(exchanges);
        state.counters["timeouts"] = static_cast<double>(timeouts);
        state.counters["dropped"] = static_cast<double>(processor.droppedMessageCount());
        state.counters["final_messages"] = static_cast<double>(processor.incomingMessage().size());
        state.counters["max_messages"] = static_cast<double>(maxMessages);
        state.counters["final_queue"] = static_cast<double>(processor.commandQueue().size());
        state.counters["max_queue"] = static_cast<double>(maxQueue);
    }
    DataProcessor::setFirmwareRevisionSource(nullptr);
    host::Log::setSink(nullptr);
}

BENCHMARK(BM_SoakMillionReads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trevano
