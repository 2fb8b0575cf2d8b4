#pragma once

// The process's resident memory, for tests that show a flood leaves it flat.

#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace trevano::testing {

inline std::size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// How far a flood may grow the process before the test calls it unbounded.
inline constexpr std::size_t kFloodGrowthLimit = std::size_t{64} << 20;

}  // namespace trevano::testing
