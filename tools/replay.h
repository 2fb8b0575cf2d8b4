#pragma once

#include <string>

#include "output.h"

namespace trevano::tool {

struct ReplayOptions {
    std::string file;
};

// trevano replay FILE: feeds a capture back through the SDK's processors on the virtual clock, at
// the captured times, and prints the callbacks they make. Gives the program's exit status: 0 when
// the file was read whole, 1 (one line) when it cannot be read or is malformed.
int runReplay(const ReplayOptions& options, Output& out);

}  // namespace trevano::tool
