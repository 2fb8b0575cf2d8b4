#pragma once

// Bounded records of what a virtual sled saw, so that a long run (days of virtual time, or a sled
// served for hours) does not grow its memory without end.
//
// A record keeps at least its last `limit` entries and at most twice that: once it holds twice the
// limit, the oldest entries beyond the limit are dropped in one go, so that adding stays cheap.
//
// Threading: main thread only, like the rest of the virtual sled.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevano::sim {

// Entries (commands, messages, pieces) kept per record.
inline constexpr std::size_t kRecordLimit = 4096;
// Bytes kept of an endpoint's transcript.
inline constexpr std::size_t kTranscriptLimit = std::size_t{1} << 20;
// Bytes the phone wrote that an endpoint's component may leave unconsumed: twice the longest
// command any component waits for (a PM firmware packet, 64 KiB and its header). More is a phone
// that writes what nothing takes, and it is dropped.
inline constexpr std::size_t kInboxLimit = std::size_t{128} << 10;

// Appends `value` to `record` and trims it to the bound; gives how many entries it dropped.
template <class T, class V>
std::size_t appendBounded(std::vector<T>& record, V&& value, std::size_t limit = kRecordLimit) {
    record.push_back(static_cast<V&&>(value));
    if (record.size() < 2 * limit) return 0;
    const std::size_t dropped = record.size() - limit;
    record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
}

}  // namespace trevano::sim
