#pragma once

// The first sled model's battery reports only its voltage. Its state of charge is read off this
// discharge curve: volts against percent, taken from the virtual sled's battery as it runs down
// at a light load (docs/battery.md draws both). Between two points the percentage is linear in
// the voltage; below the first point it is 0, above the last 100.
//
// Threading: pure; any thread.

#include <array>

namespace trevano {

struct DischargePoint {
    float volts;
    int percent;
};

// Rising in both volts and percent.
inline constexpr std::array<DischargePoint, 15> kDischargeCurve = {{
    {2.80f, 0},
    {2.90f, 1},
    {3.00f, 3},
    {3.10f, 5},
    {3.20f, 9},
    {3.30f, 14},
    {3.40f, 24},
    {3.50f, 35},
    {3.60f, 47},
    {3.70f, 59},
    {3.80f, 70},
    {3.90f, 81},
    {4.00f, 89},
    {4.10f, 96},
    {4.20f, 100},
}};

// The percentage for a voltage, rounded to the nearest whole percent; 0 for not-a-number.
int batteryPercentForVoltage(float volts);

}  // namespace trevano
