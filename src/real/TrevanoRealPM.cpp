// Power-management, battery, HID, LED and trigger-key operations of the real sled.

#include "real/TrevanoReal.h"

namespace trevano {}  // namespace trevano
