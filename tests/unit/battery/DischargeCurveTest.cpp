// The first model's discharge curve: its points, its shape, and how closely it follows the
// virtual sled's battery, from which it was taken.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "battery/DischargeCurve.h"
#include "sim/pm/BatteryDischarge.h"

namespace trevano {
namespace {

TEST(DischargeCurve, RisesThroughItsPointsAndIsClamped) {
    for (const DischargePoint& point : kDischargeCurve) {
        EXPECT_EQ(batteryPercentForVoltage(point.volts), point.percent) << point.volts;
    }
    int previous = 0;
    for (int mv = 2500; mv <= 4500; ++mv) {
        const int percent = batteryPercentForVoltage(static_cast<float>(mv) / 1000.0f);
        EXPECT_GE(percent, previous) << mv << " mV";
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        previous = percent;
    }
    EXPECT_EQ(batteryPercentForVoltage(-1.0f), 0);  // the monitor's "no reading yet"
    EXPECT_EQ(batteryPercentForVoltage(2.8f), 0);
    EXPECT_EQ(batteryPercentForVoltage(4.2f), 100);
    EXPECT_EQ(batteryPercentForVoltage(5.0f), 100);
    EXPECT_EQ(batteryPercentForVoltage(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(batteryPercentForVoltage(3.35f), 19);  // halfway between 14 and 24
}

TEST(DischargeCurve, FollowsTheVirtualSledsBatteryWithinOnePercent) {
    for (int tenth = 0; tenth <= 1000; ++tenth) {
        const double percent = tenth / 10.0;
        const float volts = static_cast<float>(sim::BatteryDischarge::voltageAt(percent));
        EXPECT_LE(std::abs(batteryPercentForVoltage(volts) - percent), 1.1) << percent << " %";
    }
}

}  // namespace
}  // namespace trevano
