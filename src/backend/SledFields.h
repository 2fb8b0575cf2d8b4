#pragma once

// What the backends report for a field of the sled (its name, serial, firmware revision) while no
// sled is attached; the processors, the backend and replay compare with it, so it is written once.

namespace trevano {

inline constexpr const char* kSledFieldNotAvailable = "Not Available";

}  // namespace trevano
