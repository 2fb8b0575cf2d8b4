#pragma once

// The emulated backend as the developer tools drive it: its commands (docs/emulator.md) fed in
// from a program, as its TCP command server feeds them from a client.
//
// Threading: main queue's thread only, like the facade's backend.

#include <string>

namespace trevano::devtools {

// Put before each command's three-character code and body.
extern const char* const EmulatorCommandMarker;

// Whether the shared facade runs the emulated backend (a simulator machine).
bool emulatorInUse();
// Hands `text` (one or more marked commands) to the emulated backend; false when it is not in use.
bool sendToEmulator(const std::string& text);
// Where the emulated backend's command server listens by default ("" and 0 when not in use).
std::string emulatorAddress();
int emulatorPort();

}  // namespace trevano::devtools
