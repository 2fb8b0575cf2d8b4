#pragma once

// The sled battery as an application shows it, the same for both sled models
// (batteryStateChanged, TrevanoEvents.h). docs/battery.md says where each value comes from.

#include <optional>

#include "trevano/Types.h"

namespace trevano {

struct BatteryState {
    // State of charge, 0 to 100; none until the sled has reported it. The first model reports
    // only its voltage, from which the percentage is read off a discharge curve
    // (percentFromVoltage); the second model's battery reports its own.
    std::optional<int> percent;
    // Volts; none until the sled has reported it, and none when the second model's battery
    // reports no voltage. On the first model, the average of the last three readings.
    std::optional<float> voltage;
    ChargeStatus chargeStatus = ChargeStatusUndefined;
    // Whether percent is an estimate from the voltage (first model) rather than the battery's
    // own gauge (second model). A voltage read on the charger runs high, and so does the estimate.
    bool percentFromVoltage = false;

    bool operator==(const BatteryState&) const = default;
};

}  // namespace trevano
