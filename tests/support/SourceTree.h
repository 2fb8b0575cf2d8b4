#pragma once

#include <filesystem>

namespace trevano::testing {

// The top of the source tree the tests were built from, for their fixtures and tools.
std::filesystem::path sourceTree();

}  // namespace trevano::testing
