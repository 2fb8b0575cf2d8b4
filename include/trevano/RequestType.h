#pragma once

// The request kinds that tag every write on a channel and every entry of a processor's request
// queue; an unanswered request reaches the application by its kind (requestUnanswered). Names
// are spelled exactly as the protocol description lists them, misspellings included. The
// request record itself is backend/DataRequestInfo.h.

#include <cstddef>
#include <cstdint>

#include "trevano/DecoderSettings.h"
#include "trevano/EnumNames.h"

namespace trevano {

// The one list of the request kinds, X(enumerator, value): the enumeration below, the names that
// toString gives and the dissector's table (tools/trevano.lua, written by
// scripts/dissector-tables) come from it; the settings' kinds come from their rows in
// DecoderSettings.h. The values are on the wire and in capture files: keep
// each one, and give a new kind a value of its own.
#define TREVANO_REQUEST_TYPES(X)                              \
    /* Decoder (0 to 31) */                                   \
    X(RequestTypeDecoderPassThrough, 0)                       \
    X(RequestTypeDecoderGeneralSetting, 1)                    \
    X(RequestTypeDecoderStart, 2)                             \
    X(RequestTypeDecoderHeader, 3)                            \
    X(RequestTypeDecoderDecode, 4)                            \
    X(RequestTypeDecoderRevision, 5)                          \
    X(RequestTypeDecoderDriverRevision, 6)                    \
    X(RequestTypeDecoderSoftwareRevision, 7)                  \
    X(RequestTypeEngineSerialNumber, 8)                       \
    /* The settings (DecoderSettings.h) */                    \
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_REQUEST_TYPE, X) \
    X(RequestTypeDecoderSerialNumber, 20)                     \
    /* MSR (32 to 40) */                                      \
    X(RequestTypeMSRPassThrough, 32)                          \
    X(RequestTypeMSRGeneralSetting, 33)                       \
    X(RequestTypeEnableCrypto, 34)                            \
    X(RequestTypeMSRSerialNumber, 35)                         \
    X(RequestTypeMSRFrimwareVersion, 36)                      \
    X(RequestTypeMSRReaderStatus, 37)                         \
    X(RequestTypeMSRSecurityLevel, 38)                        \
    X(RequestTypeMSRTrackSelection, 39)                       \
    X(RequestTypeMSRAllSettings, 40)                          \
    /* Power management (41 to 51) */                         \
    X(RequestTypePMPassThrough, 41)                           \
    X(RequestYypePMGeneralSettings, 42)                       \
    X(RequestTypePMBatterVoltage, 43)                         \
    X(RequestTypePMChargeBatteryThreshold, 44)                \
    X(RequestTypePMChargeStatus, 45)                          \
    X(RequestTypePMBlockData, 46)                             \
    X(RequestTypePMHIDStatus, 47)                             \
    X(RequestTypePMHIDTimeoutValue, 48)                       \
    X(RequestTypePMHIDSettingTimeout, 49)                     \
    X(RequestTypePMUpdateFirmware, 50)                        \
    X(RequestTypePMTriggerKeyStatus, 51)                      \
    /* Smart battery and sled extras (52 to 59) */            \
    X(RequestTypeBatteryType, 52)                             \
    X(RequestTypeBatteryDetailInfoType, 53)                   \
    X(RequestTypeBatteryAuthStatusType, 54)                   \
    X(RequestTypeBatteryNotificationTimeType, 55)             \
    X(RequestTypeBatteryChargingType, 56)                     \
    X(RequestTypeBatteryChargingStatusType, 57)               \
    X(RequestTypeMSRHIDModeType, 58)                          \
    X(RequestTypeLedScheme, 59)                               \
    /* A write after which no answer is awaited. */           \
    X(RequestTypeNoResponse, 60)                              \
    /* No request: what an empty request queue yields. */     \
    X(RequestTypeUndefined, 61)

enum RequestType : std::int32_t {
#define TREVANO_REQUEST_TYPE_ENUMERATOR(enumerator, value) enumerator = value,
    TREVANO_REQUEST_TYPES(TREVANO_REQUEST_TYPE_ENUMERATOR)
#undef TREVANO_REQUEST_TYPE_ENUMERATOR
};
TREVANO_ENUM_NAMES(RequestType, TREVANO_REQUEST_TYPES)

namespace detail {
inline constexpr std::int32_t kRequestTypeValues[] = {
#define TREVANO_REQUEST_TYPE_VALUE(enumerator, value) value,
    TREVANO_REQUEST_TYPES(TREVANO_REQUEST_TYPE_VALUE)
#undef TREVANO_REQUEST_TYPE_VALUE
};
// Two kinds of one value would be one kind to every table indexed by kind: caught here, not at
// run time. The tables size themselves by the greatest value, so values stay small.
constexpr bool requestTypeValuesAreDistinctAndSmall() {
    for (const std::int32_t a : kRequestTypeValues) {
        if (a < 0 || a > 1023) return false;
        int count = 0;
        for (const std::int32_t b : kRequestTypeValues) count += a == b ? 1 : 0;
        if (count != 1) return false;
    }
    return true;
}
constexpr std::size_t greatestRequestTypeValue() {
    std::int32_t greatest = 0;
    for (const std::int32_t v : kRequestTypeValues) greatest = v > greatest ? v : greatest;
    return static_cast<std::size_t>(greatest);
}
}  // namespace detail
static_assert(detail::requestTypeValuesAreDistinctAndSmall(),
              "each RequestType needs a value of its own, from 0 to 1023");

// The size of a table indexed by kind: one more than the greatest kind's value. A new kind takes
// the next free value, above RequestTypeUndefined if need be, and every such table grows with it.
inline constexpr std::size_t kRequestTypeCount = detail::greatestRequestTypeValue() + 1;

// Whether `value` is one of the kinds (a value read from a capture file may be anything).
constexpr bool isRequestType(std::int64_t value) {
    for (const std::int32_t v : detail::kRequestTypeValues) {
        if (v == value) return true;
    }
    return false;
}

}  // namespace trevano
