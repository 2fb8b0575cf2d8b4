#include "backend/Backends.h"
#include "emulator/TrevanoEmulator.h"

namespace trevano {

std::unique_ptr<TrevanoProtocol> makeEmulatedBackend() {
    return std::make_unique<TrevanoEmulator>();
}

}  // namespace trevano
