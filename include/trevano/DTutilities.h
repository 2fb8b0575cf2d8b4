#pragma once
// Placeholder until the version utilities land.
#include <cstdint>
#include <string>
namespace trevano {
enum VersionCompare : std::int32_t { VersionCompareNewer = 0, VersionCompareOlder = 1, VersionCompareSame = 2 };
class DTutilities {
public:
    static VersionCompare compareVersionOneString(const std::string&, const std::string&) {
        return VersionCompareSame;
    }
};
}  // namespace trevano
