#include "backend/Channels.h"

#include "trevano/ProtocolStrings.h"

namespace trevano {

const std::string& protocolStringOf(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Decoder:
            return decoderProtocolString();
        case ChannelKind::MSR:
            return msrProtocolString();
        case ChannelKind::PM:
            break;
    }
    return pmProtocolString();
}

std::optional<ChannelKind> channelOfProtocol(const std::string& protocol) {
    for (ChannelKind kind : kChannelKinds) {
        if (protocol == protocolStringOf(kind)) return kind;
    }
    return std::nullopt;
}

}  // namespace trevano
