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

}  // namespace trevano
