#pragma once

// The three processors are process-wide instances (their accessors are part of the API). Each
// backend starts them fresh when it is made, so nothing one backend heard (request records, partial
// messages, the HID setting record) reaches the next one.

namespace trevano {

void resetSharedProcessors();

}  // namespace trevano
