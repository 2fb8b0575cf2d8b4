#pragma once

// The emulated-sled backend, chosen on simulator hosts. It opens no accessory.

#include <memory>
#include <string>

#include "public/PendingOperations.h"
#include "trevano/TrevanoProtocol.h"

namespace trevano {

// What this backend has built, by backend name; every other operation keeps the defaults of
// PendingOperations. Building one means adding its line here and writing its body in
// TrevanoEmulator.cpp.
#define TREVANO_EMULATOR_BUILT_enableTrevanoDebug_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_debug_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_addTrevanoDelegate_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_removeTrevanoDelegate_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_removeDeadDelegateNodes_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoName_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoModelNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoSerialNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoFirmwareRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoHardwareRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoManufacturer_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getSDKbuildNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getSDKshortVersion_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getSDKfullVersion_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getDecoderController_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getMSRController_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getPMController_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILDS(name) TREVANO_PP_IN(TREVANO_EMULATOR_BUILT_, name)

class TrevanoEmulator final : public PendingOperations {
public:
    TrevanoEmulator();
    ~TrevanoEmulator() override;
    TrevanoEmulator(const TrevanoEmulator&) = delete;
    TrevanoEmulator& operator=(const TrevanoEmulator&) = delete;

    // The operations this backend has built (those in the set above), from the list in
    // TrevanoOperations.h.
#define TREVANO_EMULATOR_OVERRIDE(kind, result, name, params, args, neutral) \
    TREVANO_BUILT_OVERRIDE(TREVANO_EMULATOR_BUILDS, kind, result, name, params)
    TREVANO_OPERATIONS(TREVANO_EMULATOR_OVERRIDE)
#undef TREVANO_EMULATOR_OVERRIDE
};

}  // namespace trevano
