// The magnetic stripe reader: start it, read its identity and settings, change the track
// selection, and show swipes (against the virtual sled, a few test cards) with the card number
// masked, as an application must.

#include <algorithm>
#include <memory>
#include <string>

#include "demo.h"
#include "sim/msr/CardReader.h"

namespace trevano::tool {

namespace {

const char* trackSelectionName(TrackSelection selection) {
    switch (selection) {
        case TrackSelectionAnyTrack:
            return "any track";
        case TrackSelectionRequire1:
            return "track 1 required";
        case TrackSelectionRequire2:
            return "track 2 required";
        case TrackSelectionRequire1and2:
            return "tracks 1 and 2 required";
        case TrackSelectionRequire3:
            return "track 3 required";
        case TrackSelectionRequire1and3:
            return "tracks 1 and 3 required";
        case TrackSelectionRequire2and3:
            return "tracks 2 and 3 required";
        case TrackSelectionRequireAllTracks:
            return "all tracks required";
        case TrackSelectionAnyTrack1or2:
            return "track 1 or 2";
        case TrackSelectionAnyTrack2or3:
            return "track 2 or 3";
        default:
            return "undefined";
    }
}

// A reader answer is 'R', the command, ':', the value, a check byte: the value alone.
std::string answerValue(const std::string& answer) {
    if (answer.size() < 4 || answer[0] != 'R' || answer[2] != ':') return "?";
    return answer.substr(3, answer.size() - 4);
}

class MSRPrinter : public TrevanoDelegate<MSRPrinter> {
public:
    explicit MSRPrinter(const DemoContext& context) : context_(context) {}

    void msrReady() override { say(context_, "event: MSR ready"); }
    void msrSerialNumber(const std::string& serial, bool validData) override {
        say(context_, "MSR serial number:    " + answerValue(serial) + check(validData));
    }
    void msrFirewareVersion(const std::string& version, bool validData) override {
        say(context_, "MSR firmware version: " + answerValue(version) + check(validData));
    }
    void msrCurrentTrackSelection(TrackSelection selection, bool validData) override {
        say(context_, std::string("MSR track selection:  ") + trackSelectionName(selection) +
                          check(validData));
    }
    void msrCurrentSecurityLevel(SecurityLevel level, bool validData) override {
        say(context_, "MSR security level:   " +
                          (level == SecurityLevelUndefined ? std::string("undefined")
                                                           : std::to_string(level)) +
                          check(validData));
    }
    void msrStringDataReceived(const std::string& data, bool) override {
        say(context_, "swipe: " + swipeSummary(data));
    }

private:
    static std::string check(bool valid) { return valid ? "" : " (check byte wrong)"; }
    const DemoContext& context_;
};

}  // namespace

void demoMSR(DemoContext& context) {
    Trevano& device = *context.device;
    host::MainQueue& queue = host::MainQueue::main();
    auto* sled = context.sled;
    sim::CardReader* reader = sled ? &sled->msr().emplaceComponent<sim::CardReader>() : nullptr;

    auto printer = std::make_shared<MSRPrinter>(context);
    device.addTrevanoDelegate(printer);

    say(context, "--- magnetic stripe reader ---");
    const ProtocolConnectionStatus status = device.startMSRHardware();
    say(context, "startMSRHardware: status " + std::to_string(status));
    queue.runFor(1.5);  // the channel's start-up delay
    if (!device.isMSRRunning()) {
        say(context, "MSR not running; nothing more to show");
        device.removeTrevanoDelegate(printer);
        return;
    }

    device.enableMSRReader();
    device.requestMSRSerialNumber();
    device.requestMSRFirmwareVersion();
    device.requestMSRTrackSettings();
    device.requestMSRSecurityLevel();
    queue.runFor(2.0);

    if (reader) {
        for (const sim::TestCard& card : sim::testCards()) {
            reader->swipe(card);
            queue.runFor(0.5);
        }
        say(context, "setMSRTrackSelection: track 2 required");
        device.setMSRTrackSelection(TrackSelectionRequire2);
        device.requestMSRTrackSettings();
        queue.runFor(1.0);
        reader->swipe(sim::testCards()[0]);
        queue.runFor(0.5);

        say(context, "enableMSRCrypto: DUKPT keys, AES");
        device.enableMSRCrypto(DUKPTkeymanagement, EnableAESEncryption);
        device.requestMSRSecurityLevel();
        queue.runFor(1.0);
        reader->swipe(sim::testCards()[1]);
        queue.runFor(0.5);
        device.enableMSRCrypto(Fixkeymanagement, EncryptionDisabled);
        device.setMSRTrackSelection(TrackSelectionAnyTrack);
        queue.runFor(1.0);
    } else {
        queue.runFor(2.0);  // whatever the emulated reader sends
    }

    device.stopMSRHardware();
    say(context, std::string("stopMSRHardware: running ") + (device.isMSRRunning() ? "yes" : "no"));
    device.removeTrevanoDelegate(printer);
}

}  // namespace trevano::tool
