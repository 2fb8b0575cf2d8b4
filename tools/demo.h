#pragma once

// The runs of the trevano program that drive a sled through the facade (demo, scan, swipe,
// battery), and the parts they are made of, one per subsystem.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "sim/VirtualSled.h"
#include "trevano/Trevano.h"

namespace trevano::tool {

// Which sled a run drives, and how long it watches at the end.
struct SledChoice {
    bool emulator = false;  // the emulated-sled backend, as on a simulator host
    bool secondModel = false;
    std::string firmware = "1.6.2";
    std::optional<std::string> connect;  // a sled served over the link at this address
    double seconds = 3.0;
    // Barcodes to scan on the virtual sled instead of the samples (trevano scan).
    std::vector<std::string> barcodes;
    // A capture of the run's traffic goes to this file (none when empty), card data masked
    // unless clearCardData.
    std::string capture;
    bool clearCardData = false;
};

// What the run has heard so far; a run fails when it did not show what it promised.
struct Heard {
    bool connected = false;
    bool decoderReady = false;
    bool msrReady = false;
    int barcodes = 0;
    int swipes = 0;
    int pmReadings = 0;      // voltage, charge state, smart battery, HID, manufacturing block
    int batteryReports = 0;  // bars, charge state changes, warnings, detail records
    std::optional<BatteryState> battery;  // the last batteryStateChanged
};

struct DemoContext {
    Trevano* device = nullptr;
    Output* out = nullptr;
    bool emulator = false;
    // A sled over the link: nothing to script on it, and time is the real one.
    bool remote = false;
    // The built-in virtual sled (none with the emulated backend or over the link).
    sim::VirtualSled* sled = nullptr;
    // Barcodes to scan instead of the samples; none when empty.
    const std::vector<std::string>* barcodes = nullptr;
    Heard heard;
};

// One step of the run, as the program's own line.
inline void say(const DemoContext& context, const std::string& text) {
    context.out->step(text);
}

// A swipe as the program may show it: the card number masked (first six and last four digits)
// and the track count, or the size of an encrypted block; never the card data itself.
struct SwipeSummary {
    bool encrypted = false;
    std::size_t bytes = 0;  // of an encrypted block
    std::string card;       // masked; empty when the swipe has no card number
    long tracks = 0;
    std::string text() const;
};
SwipeSummary summarizeSwipe(const std::string& swipe);

// A delegate that reports every event of the SDK through the context's output and counts them
// in context.heard. Keep it for the run.
std::shared_ptr<TrevanoDelegateObject> makeEventPrinter(DemoContext& context);
// The same delegate, registered nowhere (context.device may be none).
std::shared_ptr<TrevanoDelegateObject> newEventPrinter(DemoContext& context);

// The parts. Each gives the reason when it did not show what it promised.
using Failure = std::optional<std::string>;
Failure startDecoder(DemoContext& context);
void decoderSettings(DemoContext& context);
Failure scanBarcodes(DemoContext& context);
Failure startMSR(DemoContext& context);
void msrSettings(DemoContext& context);
Failure swipeCards(DemoContext& context);
void stopMSR(DemoContext& context);
Failure demoPM(DemoContext& context);
Failure demoBattery(DemoContext& context);

// The runs; each gives the program's exit status.
int runDemo(const SledChoice& choice, Output& out);
int runScan(const SledChoice& choice, Output& out);
int runSwipe(const SledChoice& choice, Output& out);
int runBattery(const SledChoice& choice, Output& out);

}  // namespace trevano::tool
