// Decoder operations of the real sled.

#include "real/TrevanoReal.h"

namespace trevano {}  // namespace trevano
