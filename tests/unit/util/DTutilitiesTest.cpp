// glibc's <sys/sysmacros.h> defines function-like macros major() and minor(); include it first
// to prove that Version's fields are not touched by them.
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "trevano/DTutilities.h"

namespace trevano {

// Has to be in trevano and not in the unnamed namespace below, because GoogleTest finds it through
// the namespace of Version. Without it a failed check would show the raw bytes of the struct.
void PrintTo(const Version& v, std::ostream* os) {
    *os << v.major << "." << v.minor << "." << v.incremental;
}

namespace {

// Numbers out of range are clamped to these bounds and do not wrap. Clamping ends only that
// component: in the row with the long run of nines the .1 after it is still read.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct ParseCase {
    const char* text;
    Version expected;
};

struct CompareCase {
    const char* first;
    const char* second;
    VersionCompare expected;
};

TEST(VersionFromStringTest, Table) {
    const ParseCase cases[] = {
        {"1.6.0", {1, 6, 0}},
        {"1.6", {1, 6, 0}},
        {"2", {2, 0, 0}},
        {"1.10.0", {1, 10, 0}},
        {"1.6.0.7", {1, 6, 0}},  // fourth component ignored
        {"", {0, 0, 0}},
        {"Not Available", {0, 0, 0}},
        {"1.6.0(emulator)", {1, 6, 0}},  // reading stops at the first non-digit
        {"3.03.0(emulator)", {3, 3, 0}},
        {"-1.0.0", {-1, 0, 0}},
        {"1..2", {1, 0, 2}},  // empty stretch is a component
        {".5", {0, 5, 0}},
        {"1.", {1, 0, 0}},
        {"...", {0, 0, 0}},
        {"x.y.z", {0, 0, 0}},
        {"v1.2.3", {0, 2, 3}},
        {" 1. 2.\t3", {1, 2, 3}},  // leading white space skipped
        {"\n\v\f\r7", {7, 0, 0}},
        {"+4.-5.+6", {4, -5, 6}},
        {"- 1", {0, 0, 0}},  // a sign must be followed by a digit
        {"--1", {0, 0, 0}},
        {"1 2.3", {1, 3, 0}},  // stops at the space
        {"0012.0007", {12, 7, 0}},
        {"2147483647.0.0", {kMax, 0, 0}},
        {"2147483648.0.0", {kMax, 0, 0}},
        {"99999999999999999999999.1", {kMax, 1, 0}},
        {"-2147483648", {kMin, 0, 0}},
        {"-2147483649", {kMin, 0, 0}},
        {"-99999999999999999999999", {kMin, 0, 0}},
        {"1.2.3a.4", {1, 2, 3}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(DTutilities::versionFromString(std::string(c.text)), c.expected)
            << "text: \"" << c.text << "\"";
        // The same row goes through the char pointer overload, which must give the same result.
        EXPECT_EQ(DTutilities::versionFromString(c.text), c.expected)
            << "char* \"" << c.text << "\"";
    }
}

TEST(VersionFromStringTest, AbsentTextIsAllZeros) {
    EXPECT_EQ(DTutilities::versionFromString(std::optional<std::string>{}), (Version{0, 0, 0}));
    // The cast makes the null pointer select the const char* overload.
    EXPECT_EQ(DTutilities::versionFromString(static_cast<const char*>(nullptr)),
              (Version{0, 0, 0}));
    EXPECT_EQ(DTutilities::versionFromString(std::optional<std::string>{"1.2.3"}),
              (Version{1, 2, 3}));
    // A version that is absent ranks below 0.0.1, so a minimum version check fails for it without
    // a special case.
    EXPECT_EQ(DTutilities::compareVersionOne(
                  DTutilities::versionFromString(std::optional<std::string>{}), Version{0, 0, 1}),
              VersionCompareOlder);
}

TEST(VersionFromStringTest, ComponentsAreNotNulTerminatedSubstrings) {
    // A digit run that continues past the dot must not be read on into the next component.
    const std::string text(
        "12.34.56\0"
        "78",
        11);
    // The length of 11 is passed because a plain char pointer would end at the NUL. The NUL is an
    // ordinary non-digit here: it ends the third component at 56, and the 78 behind it is ignored.
    EXPECT_EQ(DTutilities::versionFromString(text), (Version{12, 34, 56}));
}

// The result describes the first version as seen from the second. Components compare as numbers,
// so 1.10.0 is newer than 1.9.0 although it sorts lower as text. The last row would overflow 32
// bits if the components were subtracted.
TEST(CompareVersionTest, Table) {
    const CompareCase cases[] = {
        {"1.6", "1.6.0", VersionCompareSame},
        {"2", "2.0.0", VersionCompareSame},
        {"1.10.0", "1.9.0", VersionCompareNewer},
        {"1.9.0", "1.10.0", VersionCompareOlder},
        {"1.5.9", "1.6.0", VersionCompareOlder},
        {"1.6.0", "1.5.9", VersionCompareNewer},
        {"1.6.0.7", "1.6.0", VersionCompareSame},
        {"", "0.0.1", VersionCompareOlder},
        {"", "0.1", VersionCompareOlder},
        {"", "1", VersionCompareOlder},
        {"", "0.0.0", VersionCompareSame},
        {"Not Available", "1.2.0", VersionCompareOlder},
        {"Not Available", "", VersionCompareSame},
        {"1.6.0(emulator)", "1.6.0", VersionCompareSame},
        {"-1.0.0", "", VersionCompareOlder},
        {"-1.0.0", "0.0.0", VersionCompareOlder},
        {"0.0.0", "-1.0.0", VersionCompareNewer},
        {"1.1.9", "1.2.0", VersionCompareOlder},
        {"1.2.0", "1.2.0", VersionCompareSame},
        {"1.2.1", "1.2.0", VersionCompareNewer},
        {"2.0.0", "1.99.99", VersionCompareNewer},
        {"1.2.3", "1.2.4", VersionCompareOlder},
        {"1.2.5", "1.2.4", VersionCompareNewer},
        {"-2147483648", "2147483647", VersionCompareOlder},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(DTutilities::compareVersionOneString(c.first, c.second), c.expected)
            << "\"" << c.first << "\" vs \"" << c.second << "\"";
        // Parsing first and comparing afterwards has to agree with the call that takes the
        // strings.
        EXPECT_EQ(DTutilities::compareVersionOne(DTutilities::versionFromString(c.first),
                                                 DTutilities::versionFromString(c.second)),
                  c.expected);
    }
}

TEST(VersionTest, LayoutAndEnumValues) {
    // Three 32-bit fields with no padding, and a 32-bit enum.
    static_assert(sizeof(Version) == 3 * sizeof(std::int32_t));
    static_assert(sizeof(VersionCompare) == sizeof(std::int32_t));
    // Newer is 0 and Same is 2, so a result must be compared by name: testing it as a truth value
    // would take Newer for false.
    EXPECT_EQ(VersionCompareNewer, 0);
    EXPECT_EQ(VersionCompareOlder, 1);
    EXPECT_EQ(VersionCompareSame, 2);
    // No parenthesis follows major or minor here, so the function-like macros leave the field
    // names alone.
    Version v{.major = 1, .minor = 2, .incremental = 3};
    EXPECT_EQ(v.major + v.minor + v.incremental, 6);
#ifdef major
    // The macros are still there for a user's own major(dev) calls.
    EXPECT_EQ(major(makedev(8, 1)), 8u);
#endif
}

}  // namespace
}  // namespace trevano
