#pragma once

// The emulator parts of the trevano program.

#include <memory>

#include "demo.h"

namespace trevano::tool {

// trevano emulator [--port N] [--seconds N]: runs the command server against the emulated backend.
int runEmulatorServer(int argc, char** argv);
// trevano emulator-send [--port N] TEXT: sends one command; 0 when the server took it.
int runEmulatorSend(int argc, char** argv);
// For trevano --emulator: names and connects the emulated sled, loads barcodes and swipes, and
// registers a delegate that prints every callback. Keep the result alive for the run.
std::shared_ptr<void> prepareEmulatorDemo(DemoContext& context);

}  // namespace trevano::tool
