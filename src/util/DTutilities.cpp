/*
 * Turns dotted version text into three 32-bit numbers and orders two such versions. The overloads
 * that take text deal with a missing value themselves and pass the rest to parse, which cuts the
 * text at dots and has readComponent read each piece. Malformed text is not reported: missing or
 * unreadable parts become 0, so it still compares as some version. No state is kept between calls.
 */
#include "trevano/DTutilities.h"

#include <cstddef>
#include <limits>

namespace trevano {

namespace {

constexpr bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one component the way strtol reads a number, without allocating and without reading
// outside `text` (which need not be terminated): white space, optional sign, digits; saturates
// at the 32-bit limits; no digits gives 0.
std::int32_t readComponent(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Magnitude capped just above the largest one that matters, so it never overflows.
    constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Digits past the cap are still consumed but no longer added. The last step can reach
        // about 2.1e10, which 64 bits hold, and the clamp below brings it back: "99999999999" ends
        // as 2147483647.
        if (magnitude < cap) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > cap) magnitude = cap;
    if (negative) return static_cast<std::int32_t>(-magnitude);  // -cap is INT32_MIN
    if (magnitude == cap) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace

Version DTutilities::parse(std::string_view text) {
    Version version{0, 0, 0};
    std::int32_t* const fields[] = {&version.major, &version.minor, &version.incremental};
    std::size_t start = 0;
    for (std::int32_t* field : fields) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        *field = readComponent(text.substr(start, end - start));
        if (dot == std::string_view::npos) break;  // no further component
        start = dot + 1;
    }
    return version;
}

Version DTutilities::versionFromString(const std::string& versionString) {
    return parse(versionString);
}

Version DTutilities::versionFromString(const std::optional<std::string>& versionString) {
    return versionString ? parse(*versionString) : Version{0, 0, 0};
}

Version DTutilities::versionFromString(const char* versionString) {
    return versionString != nullptr ? parse(versionString) : Version{0, 0, 0};
}

VersionCompare DTutilities::compareVersionOne(Version version1, Version withVersionTwo) {
    if (version1.major != withVersionTwo.major) {
        return version1.major < withVersionTwo.major ? VersionCompareOlder : VersionCompareNewer;
    }
    if (version1.minor != withVersionTwo.minor) {
        return version1.minor < withVersionTwo.minor ? VersionCompareOlder : VersionCompareNewer;
    }
    if (version1.incremental != withVersionTwo.incremental) {
        return version1.incremental < withVersionTwo.incremental ? VersionCompareOlder
                                                                 : VersionCompareNewer;
    }
    return VersionCompareSame;
}

// "1.2" and "1.2.0" compare as the same, since parse fills the absent part with 0.
VersionCompare DTutilities::compareVersionOneString(const std::string& version1,
                                                    const std::string& withVersionTwoString) {
    const Version first = versionFromString(version1);
    const Version second = versionFromString(withVersionTwoString);
    return compareVersionOne(first, second);
}

}  // namespace trevano
