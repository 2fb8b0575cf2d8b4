#pragma once

namespace trevano {

// Destroys the facade singleton and its backend, if made; the next sharedTrevanoDevice() makes a
// new one. Only the testing reset calls it.
void destroySharedTrevanoDevice();

}  // namespace trevano
