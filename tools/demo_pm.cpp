#include "demo.h"

namespace trevano::tool {

// Not built yet.
void demoPM(DemoContext& context) { (void)context; }

}  // namespace trevano::tool
