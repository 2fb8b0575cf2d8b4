#include "demo.h"

namespace trevano::tool {

// Not built yet.
void demoMSR(DemoContext& context) { (void)context; }

}  // namespace trevano::tool
