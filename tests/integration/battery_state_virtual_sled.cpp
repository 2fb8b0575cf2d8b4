// batteryStateChanged end to end: the real backend's battery monitors against the virtual sled's
// battery as it runs down and charges, for both sled models.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/pm/BatteryDischarge.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

class BatteryView : public TrevanoDelegate<BatteryView> {
public:
    std::vector<BatteryState> states;
    void batteryStateChanged(const BatteryState& state) override { states.push_back(state); }
};

class BatteryStateEndToEnd : public testing::HostTest {
protected:
    void start(sim::SledModel model, double percent) {
        sled = std::make_unique<sim::VirtualSled>(sim::SledConfig{.model = model});
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        battery = std::make_unique<sim::BatteryDischarge>(*pm, percent);
        Trevano::sharedTrevanoDevice()->addTrevanoDelegate(view);
        sled->plug();
        queue().runFor(12.0);
    }
    const BatteryState& last() const { return view->states.back(); }
    // Runs for `seconds`; checks the states delivered meanwhile, which each differ from the one
    // before, against the sled's own state of charge.
    void runAndCheck(double seconds, ChargeStatus charge, double tolerance) {
        const std::size_t from = view->states.size();
        queue().runFor(seconds);
        ASSERT_GT(view->states.size(), from);
        for (std::size_t i = std::max<std::size_t>(from, 1); i < view->states.size(); ++i) {
            EXPECT_NE(view->states[i], view->states[i - 1]) << "state " << i;
        }
        const BatteryState& s = last();
        EXPECT_EQ(s.chargeStatus, charge);
        ASSERT_TRUE(s.percent && s.voltage);
        EXPECT_LE(std::abs(*s.percent - battery->stateOfCharge()), tolerance);
    }

    // Destroyed in reverse: the battery before the sled whose controller it drives.
    std::unique_ptr<sim::VirtualSled> sled;
    sim::PMController* pm = nullptr;
    std::unique_ptr<sim::BatteryDischarge> battery;
    std::shared_ptr<BatteryView> view = std::make_shared<BatteryView>();
};

TEST_F(BatteryStateEndToEnd, FirstModelEstimatesThePercentageFromItsVoltage) {
    start(sim::SledModel::First, 100.0);
    ASSERT_FALSE(view->states.empty());
    EXPECT_EQ(last().percent, 100);
    EXPECT_FLOAT_EQ(*last().voltage, 4.2f);
    EXPECT_EQ(last().chargeStatus, ChargeStatusNotCharging);
    EXPECT_TRUE(last().percentFromVoltage);

    // Two hours at 20 % an hour, read every 150 s and averaged over three readings: the estimate
    // trails the battery by less than a reading's worth and falls steadily.
    const std::size_t full = view->states.size();
    battery->start();
    runAndCheck(7200.0, ChargeStatusNotCharging, 3.0);
    for (std::size_t i = full; i < view->states.size(); ++i) {
        EXPECT_LE(*view->states[i].percent, *view->states[i - 1].percent);
        EXPECT_LE(*view->states[i].voltage, *view->states[i - 1].voltage);
    }
    EXPECT_NEAR(battery->stateOfCharge(), 60.0, 0.1);

    // The charger: the charge status comes at once, the percentage rises with the next readings.
    pm->plugCharger(true);
    queue().runFor(1.0);
    EXPECT_EQ(last().chargeStatus, ChargeStatusCharging);
    runAndCheck(1800.0, ChargeStatusCharging, 6.0);
    EXPECT_GT(*last().percent, 80);
    runAndCheck(1800.0, ChargeStatusChargeComplete, 1.0);
    EXPECT_EQ(last().percent, 100);
    pm->plugCharger(false);
    queue().runFor(1.0);
    EXPECT_EQ(last().chargeStatus, ChargeStatusNotCharging);

    // Unplugged: nothing is known any more, said once.
    const std::size_t before = view->states.size();
    sled->unplug();
    queue().runFor(5.0);
    ASSERT_EQ(view->states.size(), before + 1);
    EXPECT_EQ(last(), (BatteryState{{}, {}, ChargeStatusUndefined, true}));
}

TEST_F(BatteryStateEndToEnd, SecondModelPassesOnItsBatterysOwnPercentage) {
    start(sim::SledModel::Second, 90.0);
    ASSERT_FALSE(view->states.empty());
    EXPECT_EQ(last().percent, 90);
    EXPECT_NEAR(*last().voltage, sim::BatteryDischarge::voltageAt(90.0), 0.001);
    EXPECT_FALSE(last().percentFromVoltage);

    // The battery reports every 10 s, and the charge status follows each report.
    battery->start();
    runAndCheck(3600.0, ChargeStatusNotCharging, 1.0);
    EXPECT_EQ(last().percent, 70);

    pm->plugCharger(true);
    queue().runFor(1.0);
    EXPECT_EQ(last().chargeStatus, ChargeStatusCharging);
    runAndCheck(600.0, ChargeStatusCharging, 1.0);
    EXPECT_EQ(last().percent, 80);
    pm->plugCharger(false);
    queue().runFor(1.0);
    EXPECT_EQ(last().chargeStatus, ChargeStatusNotCharging);

    // A battery that says its readings are not valid gives no percentage and no voltage.
    pm->setBatteryDetailValid(false);
    queue().runFor(12.0);
    EXPECT_EQ(last(), (BatteryState{{}, {}, ChargeStatusNotCharging, false}));

    sled->unplug();
    queue().runFor(5.0);
    EXPECT_EQ(last(), (BatteryState{{}, {}, ChargeStatusUndefined, false}));
}

}  // namespace
}  // namespace trevano
