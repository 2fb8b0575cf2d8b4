#pragma once

// Version strings and comparison: one parsing rule and one comparison rule for dotted
// version texts such as the sled firmware revision "1.6.0". Stateless; every operation is a pure
// class-level function and may be called from any thread.
//
// Beside them, diagnostic helpers for applications: an image dump, the local date as text, image
// scaling, a random list element and the view that has input focus (views: main thread).
//
// Note on glibc: <sys/sysmacros.h> defines the function-like macros major(dev) and minor(dev).
// A function-like macro expands only when its name is followed by "(", so the field declarations
// below and uses such as `v.major` or `Version{.major = 1}` are never touched by them. This header
// deliberately does not #undef them (that would break a user's own major()/minor() calls); the
// library itself never writes `major(` or `minor(`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trevano/Types.h"
#include "trevano/host/Files.h"
#include "trevano/host/Image.h"

namespace trevano {

// A parsed version; a component missing from the text holds 0.
struct Version {
    std::int32_t major;
    std::int32_t minor;
    std::int32_t incremental;

    friend bool operator==(const Version&, const Version&) = default;
};

// VersionCompare is in Types.h, with every enumeration and its names.

class DTutilities {
public:
    DTutilities() = delete;  // never instantiated

    // Splits at every "." (empty stretches count as components) and reads the first three
    // components as C's strtol reads a number: leading white space skipped, an optional sign,
    // decimal digits up to the first non-digit; no digits reads as 0; values beyond the signed
    // 32-bit range read as the nearest limit. Further components are ignored.
    static Version versionFromString(const std::string& versionString);
    // An absent text (std::nullopt) gives 0.0.0.
    static Version versionFromString(const std::optional<std::string>& versionString);
    // Keeps string literals unambiguous between the two overloads above; nullptr counts as an
    // absent text and gives 0.0.0.
    static Version versionFromString(const char* versionString);

    // Lexicographic comparison over (major, minor, incremental) as signed integers: describes
    // version1 relative to the second argument.
    static VersionCompare compareVersionOne(Version version1, Version withVersionTwo);

    // compareVersionOne(versionFromString(version1), versionFromString(withVersionTwoString)).
    static VersionCompare compareVersionOneString(const std::string& version1,
                                                  const std::string& withVersionTwoString);

    // Writes the image's geometry and pixel format to the log; with `showBytes`, also every
    // pixel's bytes in hexadecimal to standard output, a line per row. Bytes the bitmap does not
    // hold are left out. A missing image writes nothing.
    static void imageDump(const std::shared_ptr<const host::Image>& image, bool showBytes);
    // Now in the local time zone, as "yyyy-MM-dd HH:mm zzz" ("2026-12-24 20:52 UTC").
    static std::string localDateString();
    // A new 8-bit RGBA image of newWidth by newHeight (rounded down; negative or not a number
    // counts as 0, more than 32,768 as 32,768) with `image` stretched over it.
    static std::shared_ptr<host::Image> imageWithImage(
        const std::shared_ptr<const host::Image>& image, double newWidth, double newHeight);
    // A uniformly drawn element; none for an empty list.
    template <class T>
    static std::optional<T> randomObject(const std::vector<T>& list) {
        if (list.empty()) return std::nullopt;
        return list[host::randomUInt32() % list.size()];
    }
    // The view of the tree that has input focus, depth first, parent before subviews; none.
    static std::shared_ptr<host::View> findFirstResponder(const std::shared_ptr<host::View>& view);

private:
    static Version parse(std::string_view text);
};

}  // namespace trevano
