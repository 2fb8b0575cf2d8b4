#pragma once

// Backend operations of the real sled whose behaviour is not built yet, in one place. Each entry is
// X(result, name, (parameters), neutral result); TrevanoRealPending.cpp gives every entry a body
// that does nothing and gives the neutral result. Building an operation means deleting its entry
// here and writing its body in the file of its concern (TrevanoRealDecoder.cpp, TrevanoRealMSR.cpp,
// TrevanoRealPM.cpp, ...).
//
// Left: the firmware upgrade.
#define TREVANO_REAL_PENDING_OPERATIONS(X)                                            \
    X(void, updatefirmware_, (const Bytes& updata), )                                 \
    X(void, enableUpdateFirmware_, (), )                                              \
    X(std::optional<SledFirmwareHeader>, getfwHeader_, (const std::string& filePath), \
      std::nullopt)                                                                   \
    X(void, startUpgradefirmware_, (const std::string& filePath), )                   \
    X(void, disableUpdateFirmware_, (), )
