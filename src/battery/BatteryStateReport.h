#pragma once

// Delivers batteryStateChanged when the state differs from the one last delivered. Each battery
// monitor keeps one.
//
// Threading: main queue's thread.

#include <memory>

#include "trevano/BatteryState.h"
#include "trevano/TrevanoEvents.h"

namespace trevano {

class BatteryStateReport {
public:
    // Nothing known yet, from a monitor whose percentage is (or is not) read off the voltage.
    explicit BatteryStateReport(bool percentFromVoltage) {
        last_.percentFromVoltage = percentFromVoltage;
    }
    // Delivers `state` unless it is what the delegates heard last.
    void report(const std::shared_ptr<DelegateList>& delegates, const BatteryState& state) {
        if (!delegates || state == last_) return;
        last_ = state;
        deliver<&TrevanoEventsProtocol::batteryStateChanged>(*delegates, state);
    }
    // What the delegates heard last.
    const BatteryState& last() const { return last_; }

private:
    BatteryState last_;
};

}  // namespace trevano
