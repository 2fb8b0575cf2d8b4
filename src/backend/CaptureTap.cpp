#include "backend/CaptureTap.h"

namespace trevano::capture::detail {

// In the library, where the channels read it; the devtools' capture sets it.
std::atomic<Tap*> activeTap{nullptr};

}  // namespace trevano::capture::detail
