#pragma once

#include <filesystem>

namespace trevano::testing {

// The top of the source tree the tests were built from, for their fixtures and tools.
std::filesystem::path sourceTree();

// The firmware images kept with the tests.
inline std::filesystem::path firmwareFixtures() {
    return sourceTree() / "tests" / "fixtures" / "firmware";
}

// The trevano program, built beside the test programs.
inline std::filesystem::path trevanoProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "trevano";
}

}  // namespace trevano::testing
