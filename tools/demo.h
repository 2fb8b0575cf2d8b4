#pragma once

// The parts of the trevano program, one per subsystem. Each runs its demonstration against the
// facade (and, for the real backend, the virtual sled) and prints what happens.

#include <cstdio>
#include <string>

#include "sim/VirtualSled.h"
#include "trevano/Trevano.h"
#include "trevano/host/MainQueue.h"

namespace trevano::tool {

struct DemoContext {
    Trevano* device = nullptr;
    bool emulator = false;
    double start = 0.0;  // queue time at which the program started
    // The virtual sled the program plugged in (none with the emulated backend). A demo may add
    // its component to it and script it (scans, swipes, battery).
    sim::VirtualSled* sled = nullptr;
};

// Prints one line prefixed with the virtual time since the start.
inline void say(const DemoContext& context, const std::string& text) {
    std::printf("[%8.3f s] %s\n", host::MainQueue::main().now() - context.start, text.c_str());
}

inline const char* chargeText(ChargeStatus status) {
    switch (status) {
        case ChargeStatusNotCharging:
            return "not charging";
        case ChargeStatusCharging:
            return "charging";
        case ChargeStatusChargeComplete:
            return "charge complete";
        default:
            return "unknown";
    }
}

void demoDecoder(DemoContext& context);
void demoMSR(DemoContext& context);
void demoPM(DemoContext& context);
void demoBattery(DemoContext& context);

}  // namespace trevano::tool
