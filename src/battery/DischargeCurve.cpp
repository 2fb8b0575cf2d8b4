/*
 * Clamps a voltage to the ends of the discharge curve and interpolates linearly between the two
 * points around it.
 */
#include "battery/DischargeCurve.h"

#include <cmath>

namespace trevano {

int batteryPercentForVoltage(float volts) {
    // Negated so that not-a-number lands here too.
    if (!(volts > kDischargeCurve.front().volts)) return kDischargeCurve.front().percent;
    if (volts >= kDischargeCurve.back().volts) return kDischargeCurve.back().percent;
    for (std::size_t i = 1; i < kDischargeCurve.size(); ++i) {
        const DischargePoint& high = kDischargeCurve[i];
        if (volts > high.volts) continue;
        const DischargePoint& low = kDischargeCurve[i - 1];
        // In double precision, so that every platform rounds alike.
        const double share = (double{volts} - low.volts) / (double{high.volts} - low.volts);
        // 3.65 V is halfway from 47 to 59 and gives 53.
        return static_cast<int>(std::lround(low.percent + share * (high.percent - low.percent)));
    }
    return kDischargeCurve.back().percent;
}

}  // namespace trevano
