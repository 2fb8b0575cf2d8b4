#include "demo.h"

namespace trevano::tool {

// Not built yet.
void demoDecoder(DemoContext& context) { (void)context; }

}  // namespace trevano::tool
