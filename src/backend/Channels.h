#pragma once

// The sled's three channels, one per protocol. A protocol string that comes from the application,
// a delegate callback or the accessory is matched here, once, to its channel; everything after
// works on the channel, never on the string again.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace trevano {

enum class ChannelKind { Decoder, MSR, PM };

// Decoder, MSR, PM: the order in which the backend walks the channels (an unplug closes them in
// it, a reopen starts and reports them in it).
inline constexpr std::array<ChannelKind, 3> kChannelKinds{ChannelKind::Decoder, ChannelKind::MSR,
                                                          ChannelKind::PM};

constexpr std::size_t indexOf(ChannelKind kind) {
    return static_cast<std::size_t>(kind);
}

// The protocol string of the channel, with the vendor prefix in force now.
const std::string& protocolStringOf(ChannelKind kind);

// The channel of a protocol string; none for a string that is none of the three.
std::optional<ChannelKind> channelOfProtocol(const std::string& protocol);

}  // namespace trevano
