#pragma once

// What an application may ask about the sled at any moment, in place of following every event
// since the facade was made: Trevano::attachedSled, Trevano::channelState, Trevano::batteryState.
//
// Threading: each call is any thread, waits for the main queue; the answer is the state as the
// main queue's thread sees it when the call runs there.

#include <cstdint>
#include <string>

#include "trevano/EnumNames.h"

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

// One protocol channel's state; toString gives the enumerator's name.
#define TREVANO_CHANNEL_STATE_VALUES(X)                                        \
    /* No channel: never opened, closed, or the sled went away. */             \
    X(Closed, 0)                                                               \
    /* The session is open; the channel has not said it takes commands yet. */ \
    X(Opening, 1)                                                              \
    /* Takes commands (decoderReady, msrReady or pmReady came). */             \
    X(Ready, 2)                                                                \
    /* A stop waits for the reader to finish; takes no requests meanwhile. */  \
    X(Closing, 3)
enum class ChannelState : std::int32_t { TREVANO_CHANNEL_STATE_VALUES(TREVANO_ENUMERATOR) };
TREVANO_SCOPED_ENUM_NAMES(ChannelState, TREVANO_CHANNEL_STATE_VALUES)

}  // namespace trevano
