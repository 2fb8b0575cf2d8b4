#pragma once

// What the benchmarks share: a plain anchor (memcpy or memmem over the same bytes) timed in the
// same run as the code measured, so that each figure also reads as a ratio that a busy machine
// does not distort; the allocation count per read and per message; and reads framed the way the
// sled frames them (sim/Framing).
//
// Include it in one source file per benchmark binary: it brings the allocation counter, which
// replaces the global operator new.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "sim/Framing.h"
#include "trevano/Bytes.h"
#include "trevano/host/Log.h"

namespace trevano::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `anchor` over at least as many calls as the state loop made (and at least a millisecond)
// and reports it beside the subject's time per iteration: <name>_ns and x_<name>, the subject's
// time as a multiple of the anchor's.
template <class Anchor>
void reportAnchor(benchmark::State& state, double subjectSeconds, const char* name,
                  Anchor&& anchor) {
    std::int64_t calls = std::max<std::int64_t>(static_cast<std::int64_t>(state.iterations()), 16);
    double seconds = 0.0;
    for (;;) {
        const Clock::time_point start = Clock::now();
        for (std::int64_t i = 0; i < calls; ++i) anchor();
        seconds = secondsSince(start);
        if (seconds >= 1e-3 || calls > (std::int64_t{1} << 40)) break;
        calls *= 4;
    }
    const double anchorSeconds = seconds / static_cast<double>(calls);
    state.counters[std::string(name) + "_ns"] = anchorSeconds * 1e9;
    state.counters[std::string("x_") + name] = subjectSeconds / anchorSeconds;
}

// Runs the state loop over `subject` and gives its time per iteration; also reports the
// allocations per iteration ("allocs/read").
template <class Subject>
double runTimed(benchmark::State& state, Subject&& subject) {
    const std::uint64_t allocationsBefore = allocations();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) subject();
    const double seconds = secondsSince(start);
    const double iterations = static_cast<double>(
        std::max<std::int64_t>(static_cast<std::int64_t>(state.iterations()), 1));
    state.counters["allocs/read"] =
        static_cast<double>(allocations() - allocationsBefore) / iterations;
    return seconds / iterations;
}

// The same, with `prepare` run before each iteration outside the time and the allocation count
// (the benchmark must use manual time).
template <class Prepare, class Subject>
double runTimed(benchmark::State& state, Prepare&& prepare, Subject&& subject) {
    std::uint64_t counted = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        prepare();
        const std::uint64_t allocationsBefore = allocations();
        const Clock::time_point start = Clock::now();
        subject();
        const double taken = secondsSince(start);
        counted += allocations() - allocationsBefore;
        seconds += taken;
        state.SetIterationTime(taken);
    }
    const double iterations = static_cast<double>(
        std::max<std::int64_t>(static_cast<std::int64_t>(state.iterations()), 1));
    state.counters["allocs/read"] = static_cast<double>(counted) / iterations;
    return seconds / iterations;
}

// Allocations per message, from allocs/read.
inline void reportPerMessage(benchmark::State& state, double messagesPerRead) {
    state.counters["msgs/read"] = messagesPerRead;
    if (messagesPerRead > 0) {
        state.counters["allocs/msg"] = state.counters["allocs/read"].value / messagesPerRead;
    }
}

// The anchors: a plain copy of the bytes, and a plain search through them for a needle that is
// not there.
struct MemcpyAnchor {
    explicit MemcpyAnchor(const Bytes& bytes) : from(bytes), to(bytes.size()) {}
    void operator()() {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const Bytes& from;
    Bytes to;
};

struct MemmemAnchor {
    explicit MemmemAnchor(const Bytes& bytes) : in(bytes) {}
    void operator()() {
        static constexpr char kNeedle[] = "MSGGET\x01";
        const void* found = memmem(in.data(), in.size(), kNeedle, sizeof kNeedle - 1);
        benchmark::DoNotOptimize(found);
    }
    const Bytes& in;
};

inline void reportMemcpy(benchmark::State& state, double subjectSeconds, const Bytes& bytes) {
    reportAnchor(state, subjectSeconds, "memcpy", MemcpyAnchor(bytes));
}

// ---- Reads as the sled frames them (firmware 1.2.0 and later)

inline Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The bytes the sled sends for these messages, in order.
inline Bytes framed(const std::vector<Bytes>& messages) {
    Bytes read;
    const auto packets = sim::packMessages(messages, true);
    if (!packets) return read;
    for (const Bytes& packet : *packets) read.insert(read.end(), packet.begin(), packet.end());
    return read;
}

// Bytes of the framing of one message of `size` bytes.
inline std::size_t framedSize(std::size_t size) {
    const auto packets = sim::framePackets(Bytes(size), true);
    std::size_t total = 0;
    for (const Bytes& packet : *packets) total += packet.size();
    return total;
}

// The largest message the sled sends (15 packets).
inline std::size_t maxMessage() {
    return sim::maxMessageSize(true);
}

// Messages from `make(index, room)` (room: the most bytes the message may have) while their
// framing fits in `size` bytes; `make` gives an empty message to stop.
template <class Make>
std::vector<Bytes> messagesFilling(std::size_t size, Make&& make) {
    std::vector<Bytes> messages;
    std::size_t used = 0;
    for (std::size_t index = 0;; ++index) {
        // The most message bytes that still fit: a single packet carries 3 bytes of framing, each
        // further packet one more.
        if (size - used < 4) break;
        std::size_t room = std::min(maxMessage(), size - used - 3);
        while (room > 0 && framedSize(room) > size - used) --room;
        if (room == 0) break;
        Bytes message = make(index, room);
        if (message.empty()) break;
        used += framedSize(message.size());
        messages.push_back(std::move(message));
    }
    return messages;
}

// A read cut into reads of `piece` bytes (the last one shorter).
inline std::vector<Bytes> cutInto(const Bytes& read, std::size_t piece) {
    std::vector<Bytes> pieces;
    for (std::size_t at = 0; at < read.size(); at += piece) {
        const std::size_t end = std::min(read.size(), at + piece);
        pieces.emplace_back(read.begin() + static_cast<std::ptrdiff_t>(at),
                            read.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return pieces;
}

// Where the log's lines go while a benchmark runs: nowhere (discardLines), to a sink that keeps
// every line (it counts them and their bytes), or to the default sink, which an application that
// installs nothing has (warnings and errors only). The default sink comes back at the end.
enum class LogSink { Discard, Keep, Default };

class LogScope {
public:
    explicit LogScope(LogSink sink) {
        if (sink == LogSink::Keep) {
            host::Log::setSink([this](const std::string& line) {
                ++lines;
                bytes += line.size();
            });
        } else if (sink == LogSink::Discard) {
            host::Log::discardLines();
        } else {
            host::Log::setSink(nullptr);
        }
    }
    ~LogScope() { host::Log::setSink(nullptr); }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    std::size_t lines = 0;
    std::size_t bytes = 0;
};

}  // namespace trevano::bench
