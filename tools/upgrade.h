#pragma once

#include <optional>
#include <string>

#include "output.h"

namespace trevano::tool {

struct UpgradeOptions {
    std::string file;
    bool secondModel = false;
    std::string key;  // a P-256 public key (PEM) to verify with; the built-in one when empty
    // A sled served over the link (trevano sled) instead of the built-in one; its own model
    // decides the image kind. Needs the main queue on the real clock.
    std::optional<std::string> connect;
    // Seconds a sled over the link that went away mid-transfer has to come back; the SDK gives
    // the upgrade up after them.
    double backWithin = 5.0;
};

// trevano upgrade: upgrades the virtual sled's firmware from options.file. Gives the program's
// exit status: 0 only when the sled ended up holding the image (over the link: when the SDK
// reported the upgrade completed and the sled came back).
int runUpgrade(const UpgradeOptions& options, Output& out, LogRoute& log);

}  // namespace trevano::tool
