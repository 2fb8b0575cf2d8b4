/*
 * Flattens decoder callbacks into one list of "name:value" strings, so that a test can compare
 * their content and their order across different callbacks in a single check. The overrides go
 * through add() or append directly, and take() hands the list over and starts a new one. The
 * "barcode" entries come from decoderDataReceived; decoderBarcodeReceived is not overridden, so
 * Barcode records leave no entry here.
 */
#pragma once

// A delegate that records every decoder callback as text ("volume:2", "barcode:12345", ...).

#include <string>
#include <vector>

#include "trevano/TrevanoEvents.h"

namespace trevano::testing {

class DecoderRecorder : public TrevanoDelegate<DecoderRecorder> {
public:
    std::vector<std::string> events;

    // Copies byte for byte, NUL and invalid UTF-8 included, so a "raw" entry can differ from the
    // "barcode" entry of the same read.
    static std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
    // The parentheses matter: ":" + value makes a std::string first, whereas name + ":" would try
    // to add two pointers.
    void add(const char* name, const std::string& value) { events.push_back(name + (":" + value)); }
    // Also takes the bool and enum callbacks, by implicit conversion: true is recorded as 1 and an
    // enum as its number.
    void add(const char* name, int value) { add(name, std::to_string(value)); }

    void decoderReady() override { events.emplace_back("decoderReady"); }
    void decoderDataReceived(const std::string& v) override { add("barcode", v); }
    void decoderRawDataReceived(const Bytes& v) override { add("raw", text(v)); }
    void decoderRevisionReceived(const std::string& v) override { add("revision", v); }
    void decoderSoftwareRevision(const std::string& v) override { add("software", v); }
    void decoderDriverRevision(const std::string& v) override { add("driver", v); }
    void decoderSerialNumber(const std::string& v) override { add("serial", v); }
    void EngineSerialNumber(const std::string& v) override { add("engineSerial", v); }
    void decoderBeeperForGoodReadStatus(bool v) override { add("goodReadBeep", v); }
    void decoderTriggerClickStatus(bool v) override { add("triggerClick", v); }
    void decoderPowerUpBeepStatus(bool v) override { add("powerUpBeep", v); }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume v) override { add("volume", v); }
    void decoderBeeperPitchGoodReadStatus(BeeperPitch v) override { add("pitch", v); }
    void decoderBeeperPitchErrorStatus(BeeperErrorPitch v) override { add("errorPitch", v); }
    void decoderBeeperDurationGoodReadStatus(BeeperDuration v) override { add("duration", v); }
    void decoderNumberOfBeepsGoodReadStatus(int v) override { add("goodReadBeeps", v); }
    void decoderNumberOfBeepsErrorStatus(int v) override { add("errorBeeps", v); }
    void decoderGoodReadDelayInMilliSecondsStatus(int v) override { add("delay", v); }
    void decoderSerialTriggerTimeoutInMilliSecondsStatus(int v) override {
        add("triggerTimeout", v);
    }
    void decoderInterlacedAimerModeStatus(bool v) override { add("aimer", v); }
    void decoderPreferredSymbologyStatus(bool v) override { add("preferred", v); }
    // Records the number of the enum value, not the code byte from the answer.
    void decoderHighPrioritySymbologyStatus(Symbology v) override { add("high", v); }
    void decoderLowPrioritySymbologyStatus(Symbology v) override { add("low", v); }
    void decoderPreferredSymbologyTimeoutInMilliSecondsStatus(int v) override {
        add("preferredTimeout", v);
    }
    void decoderCenteringStatus(bool v) override { add("centering", v); }
    void decoderTopOfCenteringWindowLocation(int v) override { add("top", v); }
    void decoderBottomOfCenteringWindowLocation(int v) override { add("bottom", v); }
    void decoderLeftOfCenteringWindowLocation(int v) override { add("left", v); }
    void decoderRightOfCenteringWindowLocation(int v) override { add("right", v); }
    // Overriding this also makes the recorder a receiver of pass-through data; with only a
    // delegate that lacks it, the processor's flag stays set.
    void decoderPassThroughReturnData(const Bytes& v) override { add("passThrough", text(v)); }
    void DecoderEnhancedManualTriggerMode(const Bytes& v) override {
        add("manualTrigger", text(v));
    }

    // Events since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // Swapping with an empty vector leaves nothing behind, so a second call with no callbacks
        // in between returns an empty list.
        out.swap(events);
        return out;
    }
};

}  // namespace trevano::testing
