#pragma once

// Backend operations of the real sled whose behaviour is not built yet, in one place. Each entry is
// X(result, name, (parameters), neutral result); TrevanoRealPending.cpp gives every entry a body
// that does nothing and gives the neutral result. Building an operation means deleting its entry
// here and writing its body in the file of its concern (TrevanoRealDecoder.cpp and so on).

// Decoder operations.
#define TREVANO_REAL_PENDING_DECODER(X)

// Magnetic stripe reader operations.
#define TREVANO_REAL_PENDING_MSR(X)

// Power-management, battery, HID, LED and trigger-key operations: all built
// (TrevanoRealPM.cpp).
#define TREVANO_REAL_PENDING_PM(X)

// Firmware upgrade.
#define TREVANO_REAL_PENDING_FIRMWARE(X)                                              \
    X(void, updatefirmware_, (const Bytes& updata), )                                 \
    X(void, enableUpdateFirmware_, (), )                                              \
    X(std::optional<SledFirmwareHeader>, getfwHeader_, (const std::string& filePath), \
      std::nullopt)                                                                   \
    X(void, startUpgradefirmware_, (const std::string& filePath), )                   \
    X(void, disableUpdateFirmware_, (), )

#define TREVANO_REAL_PENDING_OPERATIONS(X) \
    TREVANO_REAL_PENDING_DECODER(X)        \
    TREVANO_REAL_PENDING_MSR(X)            \
    TREVANO_REAL_PENDING_PM(X)             \
    TREVANO_REAL_PENDING_FIRMWARE(X)
