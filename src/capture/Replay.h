#pragma once

// Feeds the records of a capture (capture/CaptureReader.h) through processors of its own, as the
// real-sled backend fed the SDK's: each read to its channel's processor, the request records of
// the writes that awaited an answer (so MSR answers pair as they did), and what a channel's
// opening and closing and the sled's unplug do to them. The callbacks go to the delegates added.
//
// The processors choose their framing by the firmware revision of the sled plugged in the
// capture; while a Replay lives it supplies that revision to every processor in the process, so
// use it where no facade runs (the trevano program's replay, a test after the testing reset).
//
// Threading: main queue's thread only; the callbacks run there, synchronously in apply().

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "capture/CaptureReader.h"
#include "trevano/TrevanoEvents.h"

namespace trevano {
class DataProcessor;
}

namespace trevano::capture {

class Replay {
public:
    Replay();
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Held weakly, like every delegate.
    void addDelegate(const DelegatePointer& delegate);
    // Applies one record now; the caller keeps to the record's time on the main queue's clock, so
    // that answer deadlines pass as they did.
    void apply(const CaptureRecord& record);

    // The firmware revision the processors see ("Not Available" before any plug).
    const std::string& firmwareRevision() const { return firmware_; }

private:
    DataProcessor& processor(Channel channel);
    void closeChannel(Channel channel);

    // The three processors, kept out of this header so that it needs only the SDK's.
    struct Processors;
    std::unique_ptr<Processors> processors_;
    DelegateList delegates_;
    std::map<std::uint32_t, host::AccessoryInfo> attached_;
    std::string firmware_;
};

}  // namespace trevano::capture
