#pragma once

// A concrete DataProcessor for tests: processesData assembles a read the way the decoder and MSR
// processors do and collects every complete message, oldest first.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processors/DataProcessor.h"

namespace trevano::test {

class CollectingProcessor : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        for (const Bytes& chunk : getMessageChunksFromData(data)) {
            loadIncomingMessagesFromDataChunk(chunk);
            while (isCompleteMessageAvaiable()) messages.push_back(getAndRemoveNextMessage());
        }
    }

    void feed(const Bytes& data) { processesData(data, DelegateList{}); }
    std::span<const std::uint8_t> heldBackBytesForTest() const { return heldBackBytes(); }
    using DataProcessor::endHeldBackWait;

    std::vector<std::unique_ptr<IncomingMessage>> messages;
};

// Installs a firmware revision for the test's lifetime and removes it afterwards.
class ScopedFirmwareRevision {
public:
    explicit ScopedFirmwareRevision(std::string revision) {
        DataProcessor::setFirmwareRevisionSource([revision] { return revision; });
    }
    ScopedFirmwareRevision(const ScopedFirmwareRevision&) = delete;
    ScopedFirmwareRevision& operator=(const ScopedFirmwareRevision&) = delete;
    ~ScopedFirmwareRevision() { DataProcessor::setFirmwareRevisionSource(nullptr); }
};

// A start header by hand: header byte, big-endian length.
inline Bytes startOf(std::uint8_t header, std::size_t length) {
    return Bytes{header, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length & 0xFF)};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Bytes from a text, for readable expectations.
inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace trevano::test
