#pragma once

// Where the channels hand their traffic to a running capture (trevano_devtools/Capture.h). With no
// capture running, activeTap() is null and a hook costs one load and one test.
//
// Threading: the channels call the tap on the main queue's thread, where captures start and stop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "trevano/Bytes.h"

namespace trevano {
class ProtocolController;
}

namespace trevano::capture {

class Tap {
public:
    virtual ~Tap() = default;
    // Bytes the channel read from its session, as one read.
    virtual void channelRead(const ProtocolController& channel, const Bytes& bytes) = 0;
    // A piece of a queued message that the session took. `requestType`: the write's tag;
    // `completion`: the message came with a completion (its answer's clock starts once it is
    // written); `endsMessage`: the last piece of the message.
    virtual void channelWrote(const ProtocolController& channel,
                              std::span<const std::uint8_t> piece, std::int32_t requestType,
                              bool completion, bool endsMessage) = 0;
    virtual void channelOpened(const ProtocolController& channel) = 0;
    virtual void channelClosed(const ProtocolController& channel) = 0;
};

namespace detail {
extern std::atomic<Tap*> activeTap;
}

inline Tap* activeTap() {
    return detail::activeTap.load(std::memory_order_relaxed);
}

// Stops a running capture (the testing reset); its owner's Capture object stays valid.
void stopCaptureForTesting();

}  // namespace trevano::capture
