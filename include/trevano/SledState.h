#pragma once

// What an application may ask about the sled at any moment, in place of following every event
// since the facade was made: Trevano::attachedSled, Trevano::channelState, Trevano::batteryState.
//
// Threading: each call is any thread, waits for the main queue; the answer is the state as the
// main queue's thread sees it when the call runs there.

#include <cstdint>
#include <string>

namespace trevano {

// The identity of the attached sled, as the system reports its accessory.
struct SledIdentity {
    std::string name;
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareRevision;
    std::string hardwareRevision;
    std::string manufacturer;

    bool operator==(const SledIdentity&) const = default;
};

// One protocol channel's state.
enum class ChannelState : std::int32_t {
    Closed = 0,   // no channel: never opened, closed, or the sled went away
    Opening = 1,  // the session is open; the channel has not said it takes commands yet
    Ready = 2,    // takes commands (decoderReady, msrReady or pmReady came)
    Closing = 3,  // a stop waits for the reader to finish; takes no requests meanwhile
};

}  // namespace trevano
