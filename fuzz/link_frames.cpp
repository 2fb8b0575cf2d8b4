// Feeds an arbitrary stream into the link's frame reader, cut into arbitrary pieces, and checks
// what it hands on.
//
// Input: byte 0 picks the piece size (1 to 256); the rest is the stream. The reader must never
// read past its input, must hold at most one frame's bytes, and must hand on the same frames
// whatever the pieces; every frame it hands on must encode back to the bytes it came from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/link/Frames.h"

namespace {

using namespace trevano;
using namespace trevano::host::link;

Bytes encode(const Frame& frame) {
    switch (frame.type) {
        case FrameType::Hello: {
            Bytes out = encodeHello(frame.role);
            out[kHeaderSize + 4] = frame.version;
            return out;
        }
        case FrameType::Plug: {
            std::optional<Bytes> out = encodePlug(frame.plug, frame.info);
            if (!out) __builtin_trap();  // whatever was read must fit again
            return *out;
        }
        case FrameType::Unplug:
            return encodeUnplug(frame.plug);
        case FrameType::Open:
            return encodeOpen(frame.plug, frame.protocol);
        case FrameType::Close:
            return encodeClose(frame.plug, frame.protocol);
        case FrameType::Data: {
            Bytes out;
            appendData(out, frame.plug, frame.protocol, frame.data.data(), frame.data.size());
            return out;
        }
    }
    __builtin_trap();
}

std::vector<Frame> readIn(const std::uint8_t* data, std::size_t size, std::size_t piece,
                          bool& failed) {
    FrameReader reader;
    std::vector<Frame> frames;
    failed = false;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        if (!reader.feed(data + at, n, frames)) {
            failed = true;
            break;
        }
        if (reader.pending() > kHeaderSize + kMaxPayload) __builtin_trap();
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    ++data;
    --size;

    bool failedInPieces = false;
    bool failedWhole = false;
    const std::vector<Frame> inPieces = readIn(data, size, piece, failedInPieces);
    const std::vector<Frame> whole = readIn(data, size, size == 0 ? 1 : size, failedWhole);
    if (failedInPieces != failedWhole || inPieces.size() != whole.size()) __builtin_trap();

    std::size_t at = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const Bytes again = encode(whole[i]);
        if (again.size() > size - at) __builtin_trap();
        for (std::size_t j = 0; j < again.size(); ++j) {
            if (again[j] != data[at + j]) __builtin_trap();
        }
        if (i < inPieces.size() && encode(inPieces[i]) != again) __builtin_trap();
        at += again.size();
    }
    return 0;
}
