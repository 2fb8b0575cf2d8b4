#pragma once

// A concrete DataProcessor for tests: processesData assembles a read the way the decoder and MSR
// processors do and collects every complete message, oldest first.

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

// Bytes from a text, for readable expectations.
inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace trevano::test
