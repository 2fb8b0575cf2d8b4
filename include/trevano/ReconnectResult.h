#pragma once

// What reopening the channels gives and reports: Trevano::reopenChannels and the callback
// sledReconnected (docs/lifecycle.md, "Reopening the channels").
//
// Threading: reopenChannels may be called from any thread; off the main queue's thread it is
// handed to the main queue and the caller waits for its status. sledReconnected arrives on the
// main queue's thread.

#include <cstdint>
#include <string>
#include <vector>

#include "trevano/Types.h"

namespace trevano {

// ReopenChannelsStatus and ChannelNotBackReason are in Types.h, with every enumeration and
// its names.

struct ChannelNotBack {
    std::string protocol;  // the protocol string
    ChannelNotBackReason reason = ChannelNotBackReasonNoSled;
    // What the channel's connect gave (connectProtocol's status): the refusal for
    // ChannelNotBackReasonRefused, ProtocolConnectionUnableToConnectNOAccessary for
    // ChannelNotBackReasonNoSled, a success for the others.
    ProtocolConnectionStatus status = ProtocolConnectionUnableToConnectNOAccessary;

    bool operator==(const ChannelNotBack&) const = default;
};

// One reopen, once every channel it reopened has settled. Both lists are in the order decoder,
// MSR, PM; together they hold exactly the channels the reopen tried.
struct ReconnectResult {
    // How long a reopened channel may take to become ready, on the main queue's clock.
    static constexpr double kReadyDeadline = 5.0;

    // The protocol strings of the channels that are open and ready again.
    std::vector<std::string> back;
    std::vector<ChannelNotBack> notBack;
    // Whether a sled was attached when the reopen settled (false when it left meanwhile).
    bool sledAttached = false;

    bool allBack() const { return notBack.empty(); }
    bool operator==(const ReconnectResult&) const = default;
};

}  // namespace trevano
