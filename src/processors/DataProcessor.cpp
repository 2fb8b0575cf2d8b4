#include "processors/DataProcessor.h"

// The request queue is in RequestQueue.cpp, the assembly in MessageAssembler.cpp.

namespace trevano {

std::vector<Bytes> DataProcessor::getMessageChunksFromData(const Bytes& data) {
    assembly_.cut(data, unframedTexts(), chunkScratch_);
    std::vector<Bytes> chunks;
    chunks.reserve(chunkScratch_.size());
    for (const Chunk chunk : chunkScratch_) chunks.emplace_back(chunk.begin(), chunk.end());
    return chunks;
}

void DataProcessor::processRead(const Bytes& data, const DelegateList& delegates) {
    processesData(data, delegates);
    if (assembly_.heldBack().empty()) {
        heldBackTimer_.reset();
        heldBackDelegates_.clear();
        return;
    }
    // From the read that began the wait: later reads that leave bytes held do not prolong it.
    heldBackDelegates_ = delegates;
    if (!heldBackTimer_.isActive()) {
        heldBackTimer_ =
            host::MainQueue::main().after(kHeldBackDeadline, [this] { endHeldBackWait(); });
    }
}

void DataProcessor::endHeldBackWait() {
    heldBackTimer_.reset();
    if (assembly_.heldBack().empty()) return;
    assembly_.expireHeldBackAtNextCut();
    const DelegateList delegates = std::move(heldBackDelegates_);
    heldBackDelegates_.clear();
    processesData(Bytes{}, delegates);
}

}  // namespace trevano
