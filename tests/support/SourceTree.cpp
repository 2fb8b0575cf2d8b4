/*
 * Defines the root under which the header's firmwareFixtures() builds its path.
 */
#include "SourceTree.h"

namespace trevano::testing {

std::filesystem::path sourceTree() {
    return TREVANO_SOURCE_TREE;
}

}  // namespace trevano::testing
