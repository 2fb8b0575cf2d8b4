#include "emulator/TrevanoEmulatorPending.h"

#include "emulator/TrevanoEmulator.h"

// Not built yet: parameters are unused until then.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace trevano {

#define TREVANO_PENDING_BODY(result, name, params, neutral) \
    result TrevanoEmulator::name params {                   \
        return neutral;                                     \
    }
TREVANO_EMULATOR_PENDING_OPERATIONS(TREVANO_PENDING_BODY)
#undef TREVANO_PENDING_BODY

}  // namespace trevano
