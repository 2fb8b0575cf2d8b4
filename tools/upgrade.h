#pragma once

#include <string>

#include "output.h"

namespace trevano::tool {

struct UpgradeOptions {
    std::string file;
    bool secondModel = false;
    std::string key;  // a P-256 public key (PEM) to verify with; the built-in one when empty
};

// trevano upgrade: upgrades the virtual sled's firmware from options.file. Gives the program's
// exit status: 0 only when the sled ended up holding the image.
int runUpgrade(const UpgradeOptions& options, Output& out, LogRoute& log);

}  // namespace trevano::tool
