#pragma once

// Delays as the platform's dispatch counts them: whole nanoseconds in a signed 64-bit count.
// Callers pass any double, so the value is clamped before it is converted: a negative delay or
// NaN means "at once" (0), and anything longer than the count can hold (infinity included) is
// the longest delay it can hold, about 292 years.

#include <cmath>
#include <cstdint>

namespace trevano {

inline constexpr double kLongestDispatchDelay = 9.2e9;  // seconds; 9.2e18 ns < 2^63

inline double dispatchDelay(double seconds) {
    if (!(seconds > 0.0)) return 0.0;  // negative, zero or NaN
    if (seconds > kLongestDispatchDelay) seconds = kLongestDispatchDelay;
    return static_cast<double>(static_cast<std::int64_t>(seconds * 1e9)) / 1e9;
}

}  // namespace trevano
