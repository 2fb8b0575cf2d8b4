// The decoder (scan engine): starting it, reading and changing a few settings, a symbology
// configuration, barcodes scanned on the virtual sled, a pass-through and a factory reset.

#include <string>

#include "demo.h"
#include "emulator.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/TrevanoException.h"
#include "trevano/Types.h"

namespace trevano::tool {

namespace {

// The failure text in startDecoder spells this limit out as 5 s, so the two have to change
// together.
constexpr double kReadyWithin = 5.0;  // seconds

// Null when the run has no virtual sled or its decoder component is of another type. Callers use
// that as the test for whether they can script scans themselves.
sim::ScanEngine* engineOf(const DemoContext& context) {
    return context.sled ? dynamic_cast<sim::ScanEngine*>(context.sled->decoder().component())
                        : nullptr;
}

}  // namespace

Failure startDecoder(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    const ProtocolConnectionStatus status = device.startDecoderHardware();
    context.out->event("decoder_start", JsonObject().text("status", toString(status)),
                       "starting the decoder: " + toString(status));
    if (status != ProtocolConnectionStatusConnected &&
        status != ProtocolConnectionStatusAlreadyConnected) {
        return "the decoder did not connect: " + toString(status) + " (the sled reports firmware " +
               device.getTrevanoFirmwareRevision() + ")";
    }
    if (!queue.runUntil([&] { return context.heard.decoderReady; }, kReadyWithin)) {
        return "the decoder did not get ready within 5 s (its channel: " +
               toString(device.channelState(decoderProtocolString())) + ")";
    }
    queue.runFor(0.25);
    return std::nullopt;
}

void decoderSettings(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();

    say(context, "asking for the decoder's software revision and serial number");
    device.requestDecoderSoftwareRevision();
    device.requestDecoderSerialNumber();
    queue.runFor(1.0);

    say(context, "good-read beeper volume, set to BeeperVolumeLow (saved), read back");
    device.requestDecoderGoodReadBeeperVolumeStatus();
    device.setDecoderGoodReadBeeperVolume(BeeperVolumeLow, true);
    device.requestDecoderGoodReadBeeperVolumeStatus();
    queue.runFor(1.5);

    say(context, "good-read delay set to 500 ms (not saved), read back");
    device.setDecoderGoodReadDelayInMilliSeconds(500, false);
    device.requestDecoderGoodReadDelayInMilliSecondsStatus();
    queue.runFor(1.0);

    say(context, "high-priority symbology set to " + toString(SymbologyQRCodeAndMicroQRCode) +
                     ", read back");
    device.setDecoderHighPrioritySymbology(SymbologyQRCodeAndMicroQRCode, false);
    device.requestDecoderHighPrioritySymbologyStatus();
    queue.runFor(1.0);

    Code39 code39;
    code39.maxMessageLength = 60;
    device.setDecoderCode39Configuration(code39, true);
    say(context, "Code 39 configured with a maximum length of 60; the decoder takes at most " +
                     std::to_string(code39.maxMessageLength));
    queue.runFor(0.5);

    if (!context.emulator) {
        say(context, "pass-through of a caller-built query, answer expected");
        const std::string command = "\x16M\rREV_WA?;BEPLVL?!";
        device.decoderPassThrough(Bytes(command.begin(), command.end()), true);
        queue.runFor(1.0);
    }

    say(context, "factory reset (the message header stays on)");
    device.FactoryResetting();
    queue.runFor(1.0);
    if (sim::ScanEngine* engine = engineOf(context)) {
        say(context, "beeper volume on the engine now: " + engine->setting("BEPLVL").value_or("?"));
        say(context, "a scan after the reset still arrives framed");
        engine->scan("AFTER-RESET");
        queue.runFor(0.5);
    }

    try {
        device.isOptimizedForMobilePhoneReading();
    } catch (const TrevanoException& e) {
        context.out->event(
            "exception",
            JsonObject()
                .text("operation", "isOptimizedForMobilePhoneReading")
                .text("name", e.name())
                .text("reason", e.reason()),
            "isOptimizedForMobilePhoneReading raised " + e.name() + ": " + e.reason());
    }
}

// Picks its scans by what the run can script: given barcodes, samples on the virtual engine, or
// trigger commands for the emulated sled. Success is judged by the counter alone, so going from 2
// to 3 is enough however many scans were made.
Failure scanBarcodes(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    const int before = context.heard.barcodes;
    sim::ScanEngine* engine = engineOf(context);
    // Both a null pointer and an empty list mean the samples.
    if (engine && context.barcodes && !context.barcodes->empty()) {
        for (const std::string& barcode : *context.barcodes) {
            say(context, "scanning a barcode with the sled's trigger key");
            engine->scan(barcode);
            queue.runFor(0.5);
        }
    } else if (engine) {
        say(context, "scanning a barcode with the sled's trigger key");
        engine->scan("4006381333931");
        queue.runFor(0.5);
        say(context, "a barcode in view, read with the trigger command");
        // The barcode has to be in view before the trigger command goes out. Start and stop are
        // issued back to back, and the queue runs after both.
        engine->setBarcodeInView("https://example.com/p/12345");
        device.startDecoderScanning();
        device.stopDecoderScanning();
        queue.runFor(1.0);
    } else if (context.emulator) {
        say(context, "two scans with the trigger command; the emulated sled answers from its list");
        device.startDecoderScanning();
        queue.runFor(1.0);
        device.startDecoderScanning();
        queue.runFor(1.0);
    } else {
        // Leaves before the counter is compared, since silence from a remote sled is no failure.
        return std::nullopt;  // a sled over the link: barcodes come when someone scans
    }
    if (context.heard.barcodes == before) return "no barcode reached the application";
    return std::nullopt;
}

}  // namespace trevano::tool
