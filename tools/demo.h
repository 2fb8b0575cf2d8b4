#pragma once

// The parts of the trevano program, one per subsystem. Each runs its demonstration against the
// facade (and, for the real backend, the virtual sled) and prints what happens.

#include <algorithm>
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

// What the program may show of a swipe: the card number masked (first six and last four
// digits) and the track count, or the size of an encrypted block; never the card data itself.
inline std::string swipeSummary(const std::string& swipe) {
    if (!swipe.empty() && swipe.front() == '\x02') {
        return "encrypted block of " + std::to_string(swipe.size()) + " bytes";
    }
    // The card number: after "%B" up to '^' (track 1), or after ';' up to '=' (track 2 or 3).
    std::string number;
    if (swipe.size() > 2 && swipe[0] == '%' && swipe[1] == 'B') {
        number = swipe.substr(2, swipe.find('^') - 2);
    } else if (!swipe.empty() && swipe[0] == ';') {
        number = swipe.substr(1, swipe.find('=') - 1);
    }
    if (number.size() >= 10) {
        number = number.substr(0, 6) + std::string(number.size() - 10, '*') +
                 number.substr(number.size() - 4);
    } else {
        number.assign(number.size(), '*');
    }
    const auto tracks = std::count(swipe.begin(), swipe.end(), '?');  // one end sentinel each
    return "card " + (number.empty() ? std::string("(no number)") : number) + ", " +
           std::to_string(tracks) + " track(s)";
}

void demoDecoder(DemoContext& context);
void demoMSR(DemoContext& context);
void demoPM(DemoContext& context);
void demoBattery(DemoContext& context);

}  // namespace trevano::tool
