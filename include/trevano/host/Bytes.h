#pragma once

#include <cstdint>
#include <vector>

namespace trevano {

// The byte buffer used everywhere in the SDK.
using Bytes = std::vector<std::uint8_t>;

}  // namespace trevano
