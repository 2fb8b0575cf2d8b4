#pragma once

// The two backends, made for the facade without it seeing either one's class: each backend's
// directory defines its maker.

#include <memory>

#include "trevano/backend/TrevanoProtocol.h"

namespace trevano {

// The backend that talks to a sled through the accessory layer (real/).
std::unique_ptr<TrevanoProtocol> makeRealBackend();
// The emulated sled (emulator/), used on simulator machines.
std::unique_ptr<TrevanoProtocol> makeEmulatedBackend();

}  // namespace trevano
