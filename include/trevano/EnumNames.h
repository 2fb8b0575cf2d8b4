#pragma once

// What turns an enumeration's one list into the enumeration and its names. A list is a macro
// LIST(X) with an entry X(enumerator, value) per enumerator; the enumeration is declared as
//
//     enum Name : std::int32_t { LIST(TREVANO_ENUMERATOR) };
//     TREVANO_ENUM_NAMES(Name, LIST)
//
// and toString(Name) then gives each enumerator as the header spells it, or "unknown (N)" for a
// value outside the list. Two enumerators of one value stop the build (two equal cases). A scoped
// enumeration takes TREVANO_SCOPED_ENUM_NAMES instead, and its names are the enumerators without
// the scope ("TimedOut" for QueryOutcome::TimedOut):
//
//     enum class Name : std::int32_t { LIST(TREVANO_ENUMERATOR) };
//     TREVANO_SCOPED_ENUM_NAMES(Name, LIST)

#include <cstdint>
#include <string>

#define TREVANO_ENUMERATOR(enumerator, value) enumerator = value,
#define TREVANO_ENUMERATOR_NAME_CASE(enumerator, value) \
    case enumerator:                                    \
        return #enumerator;
#define TREVANO_ENUM_NAMES(Type, LIST)                        \
    inline std::string toString(Type value) {                 \
        switch (value) { LIST(TREVANO_ENUMERATOR_NAME_CASE) } \
        return ::trevano::detail::unknownEnumerator(value);   \
    }
#define TREVANO_SCOPED_ENUM_NAMES(Type, LIST)                                          \
    inline std::string toString(Type value) {                                          \
        using enum Type;                                                               \
        switch (value) { LIST(TREVANO_ENUMERATOR_NAME_CASE) }                          \
        return ::trevano::detail::unknownEnumerator(static_cast<std::int32_t>(value)); \
    }

namespace trevano::detail {
inline std::string unknownEnumerator(std::int32_t value) {
    return "unknown (" + std::to_string(value) + ")";
}
}  // namespace trevano::detail
