#include "trevano_devtools/Emulator.h"

#include "emulator/TrevanoEmulator.h"
#include "trevano/Trevano.h"

namespace trevano::devtools {

const char* const EmulatorCommandMarker = trevano::EmulatorCommandMarker;

namespace {

TrevanoEmulator* emulatedBackend() {
    return dynamic_cast<TrevanoEmulator*>(Trevano::sharedTrevanoDevice()->TrevanoM());
}

}  // namespace

bool emulatorInUse() {
    return emulatedBackend() != nullptr;
}

bool sendToEmulator(const std::string& text) {
    TrevanoEmulator* emulator = emulatedBackend();
    if (!emulator) return false;
    emulator->paserCommands(text);
    return true;
}

std::string emulatorAddress() {
    TrevanoEmulator* emulator = emulatedBackend();
    return emulator ? emulator->ipAddress() : std::string();
}

int emulatorPort() {
    TrevanoEmulator* emulator = emulatedBackend();
    return emulator ? emulator->port() : 0;
}

}  // namespace trevano::devtools
