#pragma once

// Turns what the power-management controller sends into delegate callbacks. Every packet carries
// its own answer code, so answers and unsolicited reports are dispatched alike, by code alone;
// the request queue and message list of the base are not used. The processor also keeps the
// sled's HID setting record, which the backend edits and sends back.
//
// Threading: no locks. Reads are handed over one at a time on the main thread and callbacks run
// synchronously on it; the HID setting record must not be edited while a read is processed.

#include <cstdint>
#include <span>

#include "commands/PMCommands.h"
#include "processors/DataProcessor.h"
#include "processors/NestedReads.h"

namespace trevano {

class PMDataProcessor : public DataProcessor {
public:
    static PMDataProcessor* sharedPMDataProcessor();

    // Splits one read into packets by their count byte and dispatches each. A packet that runs
    // past the end of the read ends the read.
    void processesData(const Bytes& data, const DelegateList& delegates) override;
    // Dispatches one packet by its answer code; short packets and unknown codes are ignored, and
    // the check byte is not looked at.
    void parseBatteryData(std::span<const std::uint8_t> packet, const DelegateList& delegates);

    // Whether the read is the sled asking for the phone's battery level.
    static bool requestiDeviceVoltage(const Bytes& data);
    // Whether any packet of the read (cut by count byte, as processesData cuts it) is that
    // request. A read may carry the request behind another packet when the link joins reads;
    // looking at the first packet only would leave the sled unanswered.
    static bool readAsksForPhoneBatteryLevel(const Bytes& data);

    // The HID setting record: zeros until the sled's first answer to queryHIDTimeout.
    SLED_HID_SETTING& settinginfo() { return settinginfo_; }

    PMDataProcessor() = default;

private:
    void dispatch(std::span<const std::uint8_t> packet, const DelegateSnapshot& delegates,
                  Bytes& scratch);

    SLED_HID_SETTING settinginfo_{};
    NestedReads<Bytes> reads_;  // a callback's bytes, per read, reused from read to read
};

}  // namespace trevano
