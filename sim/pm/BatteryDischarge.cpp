#include "sim/pm/BatteryDischarge.h"

#include <algorithm>
#include <cmath>

namespace trevano::sim {

BatteryDischarge::BatteryDischarge(PMController& pm, double percent)
    : BatteryDischarge(pm, percent, Rates{}) {}

BatteryDischarge::BatteryDischarge(PMController& pm, double percent, Rates rates)
    : pm_(pm), percent_(0.0), rates_(rates) {
    setStateOfCharge(percent);
}

BatteryDischarge::~BatteryDischarge() {
    // The timer callback captures this, so it has to be cancelled before the object goes.
    stop();
}

void BatteryDischarge::start() {
    if (timer_.isActive()) return;
    timer_ = host::MainQueue::main().every(rates_.step, [this] { step(); });
}

void BatteryDischarge::stop() {
    timer_.reset();
}

void BatteryDischarge::setStateOfCharge(double percent) {
    percent_ = std::clamp(percent, 0.0, 100.0);
    apply();
}

double BatteryDischarge::voltageAt(double percent) {
    const double s = std::clamp(percent, 0.0, 100.0) / 100.0;
    // A slope over the whole range, the knee of an emptying cell, the rise of a full one.
    return 3.2 + 0.85 * s - 0.4 * std::exp(-s / 0.05) + 0.15 * std::exp((s - 1.0) / 0.08);
}

void BatteryDischarge::step() {
    const double hours = rates_.step / 3600.0;
    if (pm_.isChargerPlugged()) {
        percent_ = std::min(100.0, percent_ + rates_.chargePerHour * hours);
        if (percent_ >= 100.0) pm_.setCharge(PMController::Charge::Complete);
    } else {
        percent_ = std::max(0.0, percent_ - rates_.dischargePerHour * hours);
    }
    apply();
}

void BatteryDischarge::apply() {
    // The percentage sets the voltage at its whole value; the exact curve's voltage comes after.
    pm_.setBatteryPercentage(static_cast<int>(std::lround(percent_)));
    pm_.setBatteryVoltage(voltageAt(percent_));
}

}  // namespace trevano::sim
