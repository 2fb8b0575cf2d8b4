#pragma once

// The virtual sled's battery running down, and charging on the charger, over main-queue time.
// It drives the PM controller's voltage and percentage, as a cell would:
//
//     auto& pm = sled.pm().emplaceComponent<sim::PMController>();
//     sim::BatteryDischarge battery(pm, 100.0);  // full, and it says so at once
//     battery.start();                           // 20 % an hour off the charger
//     queue.runFor(3600.0);                      // 80 %, about 3.89 V
//
// Every `step` seconds the state of charge falls by the discharge rate, or rises by the charge
// rate while the controller's charger is plugged; at 100 % on the charger the charge is
// complete. The voltage follows voltageAt(), the cell's open-circuit curve at a light load: a
// steep knee near empty, a long gentle slope, and a rise near full (2.80 V empty, 4.20 V full).
//
// Destroy it before the controller it drives (declare it after the sled).
//
// Threading: main thread only, like the rest of the virtual sled.

#include "sim/pm/PMController.h"
#include "trevano/host/MainQueue.h"

namespace trevano::sim {

class BatteryDischarge {
public:
    struct Rates {
        double dischargePerHour = 20.0;  // percent of a full charge, off the charger
        double chargePerHour = 60.0;     // on the charger
        double step = 10.0;              // seconds between two updates
    };

    // Sets the controller to `percent` at once.
    explicit BatteryDischarge(PMController& pm, double percent = 100.0);
    BatteryDischarge(PMController& pm, double percent, Rates rates);
    ~BatteryDischarge();
    BatteryDischarge(const BatteryDischarge&) = delete;
    BatteryDischarge& operator=(const BatteryDischarge&) = delete;

    void start();
    void stop();
    bool running() const { return timer_.isActive(); }

    // Percent, 0 to 100 (clamped); the controller follows at once.
    void setStateOfCharge(double percent);
    double stateOfCharge() const { return percent_; }

    // The cell's voltage at a state of charge (percent, clamped to 0 to 100).
    static double voltageAt(double percent);

private:
    void step();
    void apply();

    PMController& pm_;
    double percent_;
    Rates rates_;
    host::Timer timer_;
};

}  // namespace trevano::sim
