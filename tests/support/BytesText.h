#pragma once

// Bytes as text and text as bytes, for tests that compare what crosses the wire with literals.

#include <string>

#include "trevano/Bytes.h"

namespace trevano::testing {

inline std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace trevano::testing
