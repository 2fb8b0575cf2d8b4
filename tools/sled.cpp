// Placeholder until the byte-stream link lands: both entry points refuse.

#include "sled.h"

#include <cstdio>

namespace trevano::tool {

int runSled(const SledOptions&) {
    std::fprintf(stderr, "trevano sled: the byte-stream link is not built yet\n");
    return 1;
}

std::shared_ptr<void> connectSled(const std::string&, std::string* error) {
    if (error) *error = "the byte-stream link is not built yet";
    return nullptr;
}

}  // namespace trevano::tool
