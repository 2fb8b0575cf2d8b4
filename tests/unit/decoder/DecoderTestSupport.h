#pragma once

// What the decoder tests compare messages with.

#include <string>

namespace trevano::testing {

// A menu command as the decoder receives it.
inline std::string menu(const std::string& body) {
    return "\x16M\r" + body;
}

}  // namespace trevano::testing
