// Placeholder until the byte-stream link lands: every connect is refused.

#include "trevano/host/StreamLink.h"

namespace trevano::host {

struct StreamLink::Impl {};

StreamLink::StreamLink() = default;
StreamLink::~StreamLink() = default;

std::unique_ptr<StreamLink> StreamLink::connect(const std::string&, std::string* error) {
    if (error) *error = "the byte-stream link is not built yet";
    return nullptr;
}

bool StreamLink::isConnected() const { return false; }

}  // namespace trevano::host
