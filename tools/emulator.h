#pragma once

// The emulator parts of the trevano program.

#include <string>

#include "demo.h"
#include "output.h"

namespace trevano::tool {

struct EmulatorServerOptions {
    int port = 0;         // 0: the emulated backend's own (its settings, else 6000)
    double seconds = -1;  // how long to serve; below 0 until SIGINT or SIGTERM
};

// trevano emulator: runs the command server against the emulated backend.
int runEmulatorServer(const EmulatorServerOptions& options, Output& out);
// trevano emulator-send: sends one command; 0 when the server took it.
int runEmulatorSend(int port, const std::string& text, Output& out);
// For the runs with --emulator: names and connects the emulated sled and loads its barcodes and
// swipes.
void prepareEmulatedSled(DemoContext& context);
// The emulated sled reads the next card of its list.
void emulatedSwipe();

}  // namespace trevano::tool
