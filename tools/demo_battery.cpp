#include "demo.h"

namespace trevano::tool {

// Not built yet.
void demoBattery(DemoContext& context) { (void)context; }

}  // namespace trevano::tool
