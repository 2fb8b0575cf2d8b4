// The decoder (scan engine): starting it, reading and changing a few settings, a symbology
// configuration, barcodes scanned on the virtual sled, a pass-through and a factory reset.

#include <cstdio>
#include <memory>
#include <string>

#include "demo.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/TrevanoException.h"

namespace trevano::tool {

namespace {

const char* volumeText(BeeperVolume volume) {
    switch (volume) {
        case BeeperVolumeLow:
            return "low";
        case BeeperVolumeMedium:
            return "medium";
        case BeeperVolumeHigh:
            return "high";
        default:
            return "off";
    }
}

// Bytes as text, with control bytes shown as <xx>.
std::string printable(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            text += hex;
        }
    }
    return text;
}

class DecoderPrinter : public TrevanoDelegate<DecoderPrinter> {
public:
    explicit DecoderPrinter(const DemoContext& context) : context_(context) {}

    void decoderReady() override { say(context_, "event: decoder ready"); }
    void decoderDataReceived(const std::string& barcode) override {
        say(context_, "event: barcode \"" + barcode + "\"");
    }
    void decoderRawDataReceived(const Bytes& data) override {
        say(context_, "event: barcode bytes (" + std::to_string(data.size()) + ")");
    }
    void decoderSoftwareRevision(const std::string& revision) override {
        say(context_, "event: decoder software revision answer \"" + revision + "\"");
    }
    void decoderSerialNumber(const std::string& serial) override {
        say(context_, "event: decoder serial number " + serial);
    }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume volume) override {
        say(context_, std::string("event: good-read beeper volume ") + volumeText(volume));
    }
    void decoderGoodReadDelayInMilliSecondsStatus(int delay) override {
        say(context_, "event: good-read delay " + std::to_string(delay) + " ms");
    }
    void decoderHighPrioritySymbologyStatus(Symbology symbology) override {
        say(context_, "event: preferred symbology number " + std::to_string(symbology));
    }
    void decoderPassThroughReturnData(const Bytes& data) override {
        say(context_, "event: pass-through answer " + printable(data));
    }

private:
    const DemoContext& context_;
};

}  // namespace

void demoDecoder(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    std::printf("\n--- decoder ---\n");

    sim::ScanEngine* engine = nullptr;
    if (context.sled) {
        auto* sled = static_cast<sim::VirtualSled*>(context.sled);
        engine = dynamic_cast<sim::ScanEngine*>(sled->decoder().component());
        if (!engine) engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
    }
    auto printer = std::make_shared<DecoderPrinter>(context);
    device.addTrevanoDelegate(printer);

    const ProtocolConnectionStatus status = device.startDecoderHardware();
    say(context, "starting the decoder: status " + std::to_string(status));
    queue.runFor(1.0);

    say(context, "asking for the decoder's software revision and serial number");
    device.requestDecoderSoftwareRevision();
    device.requestDecoderSerialNumber();
    queue.runFor(1.0);

    say(context, "good-read beeper volume, set to low (saved), read back");
    device.requestDecoderGoodReadBeeperVolumeStatus();
    device.setDecoderGoodReadBeeperVolume(BeeperVolumeLow, true);
    device.requestDecoderGoodReadBeeperVolumeStatus();
    queue.runFor(1.5);

    say(context, "good-read delay set to 500 ms (not saved), read back");
    device.setDecoderGoodReadDelayInMilliSeconds(500, false);
    device.requestDecoderGoodReadDelayInMilliSecondsStatus();
    queue.runFor(1.0);

    say(context, "QR codes preferred, read back");
    device.setDecoderHighPrioritySymbology(SymbologyQRCodeAndMicroQRCode, false);
    device.requestDecoderHighPrioritySymbologyStatus();
    queue.runFor(1.0);

    Code39 code39;
    code39.maxMessageLength = 60;
    device.setDecoderCode39Configuration(code39, true);
    say(context, "Code 39 configured with a maximum length of 60; the decoder takes at most " +
                     std::to_string(code39.maxMessageLength));
    queue.runFor(0.5);

    if (engine) {
        say(context, "scanning a barcode with the sled's trigger key");
        engine->scan("4006381333931");
        queue.runFor(0.5);
        say(context, "a barcode in view, read with the trigger command");
        engine->setBarcodeInView("https://example.com/p/12345");
        device.startDecoderScanning();
        device.stopDecoderScanning();
        queue.runFor(1.0);
    }

    say(context, "pass-through of a caller-built query, answer expected");
    const std::string command = "\x16M\rREV_WA?;BEPLVL?!";
    device.decoderPassThrough(Bytes(command.begin(), command.end()), true);
    queue.runFor(1.0);

    say(context, "factory reset (the message header stays on)");
    device.FactoryResetting();
    queue.runFor(1.0);
    if (engine) {
        say(context, std::string("beeper volume on the engine now: ") +
                         engine->setting("BEPLVL").value_or("?"));
        engine->scan("AFTER-RESET");
        queue.runFor(0.5);
    }

    try {
        device.isOptimizedForMobilePhoneReading();
    } catch (const TrevanoException& e) {
        say(context, "isOptimizedForMobilePhoneReading: " + e.name() + ": " + e.reason());
    }
}

}  // namespace trevano::tool
