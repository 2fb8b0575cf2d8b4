// batteryStateChanged from each monitor: when it comes, what it holds, and that it comes once
// per change.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "BatteryFixture.h"
#include "battery/BatteryStatusSolvani.h"
#include "battery/BatteryStatusTrevano.h"

namespace trevano {
namespace {

// Keeps a copy of each state in order of arrival, so a test sees both the contents and the number
// of notifications.
class StateListener : public TrevanoDelegate<StateListener> {
public:
    std::vector<BatteryState> states;
    void batteryStateChanged(const BatteryState& state) override { states.push_back(state); }
};

class BatteryStateTest : public testing::BatteryTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it switches to the virtual clock; the listener then
        // joins the same delegate list, behind the text recorder.
        BatteryTest::SetUp();
        list->push_back(std::make_shared<WeakZeroingDelegateNode>(listener));
    }
    // Empties the listener as it reads, so each expectation covers only the states since the
    // previous take().
    std::vector<BatteryState> take() { return std::exchange(listener->states, {}); }
    static BatteryState state(std::optional<int> percent, std::optional<float> volts,
                              ChargeStatus charge, bool fromVoltage) {
        BatteryState s;
        s.percent = percent;
        s.voltage = volts;
        s.chargeStatus = charge;
        s.percentFromVoltage = fromVoltage;
        return s;
    }
    std::shared_ptr<StateListener> listener = std::make_shared<StateListener>();
};

// The voltage in the state is the average of the readings, and the percentage follows that
// average: 3.9 gives 81, and (3.9 + 3.9 + 3.6) / 3 = 3.8 gives 70. The second expected voltage is
// read from the monitor because a computed float average need not equal the literal 3.8f.
TEST_F(BatteryStateTest, FirstModelReadsThePercentageOffTheAveragedVoltage) {
    auto m = BatteryStatusTrevano::create(*backend);
    m->Initialize(list, &manager);
    // The charge status comes first; nothing is known of the charge yet.
    m->pmChargeStatus(ChargeStatusNotCharging);
    EXPECT_EQ(take(), (std::vector{state({}, {}, ChargeStatusNotCharging, true)}));

    m->pmBatteryVoltage(3.9f);
    m->pmBatteryVoltage(3.9f);  // same average: nothing new
    m->pmBatteryVoltage(3.6f);  // average 3.8
    EXPECT_EQ(take(), (std::vector{state(81, 3.9f, ChargeStatusNotCharging, true),
                                   state(70, m->batteryVoltage(), ChargeStatusNotCharging, true)}));

    m->pmChargeStatus(ChargeStatusCharging);
    m->pmChargeStatus(ChargeStatusCharging);
    // Two identical charge reports give one state, which still carries the percentage and voltage
    // already known.
    EXPECT_EQ(take(), (std::vector{state(70, m->batteryVoltage(), ChargeStatusCharging, true)}));

    // The sled went away: once, nothing known.
    m->clearBatteryInfo();
    m->clearBatteryInfo();
    EXPECT_EQ(take(), (std::vector{state({}, {}, ChargeStatusUndefined, true)}));
}

solvaniBatteryDetailInfo recordWithVolts(std::uint16_t percentage, double volts,
                                         bool valid = true) {
    solvaniBatteryDetailInfo info;
    info.valid = valid;
    info.percentage = percentage;
    info.voltage = volts;
    return info;
}

TEST_F(BatteryStateTest, SecondModelPassesOnWhatItsBatteryVouchesFor) {
    auto m = BatteryStatusSolvani::create(*backend);
    m->Initialize(list, &manager);
    m->responseBatteryInformationFromNotification(recordWithVolts(80, 3.892));
    m->responseBatteryInformationFromNotification(recordWithVolts(80, 3.892));  // unchanged
    m->pmChargeStatus(ChargeStatusNotCharging);
    m->responseBatteryInformationFromNotification(recordWithVolts(79, 3.886));
    m->responseBatteryInformationFromNotification(recordWithVolts(101, 3.886));  // beyond full
    m->responseBatteryInformationFromNotification(recordWithVolts(79, 0.0));     // no voltage
    m->responseBatteryInformationFromNotification(recordWithVolts(79, 3.886, false));
    const ChargeStatus undefined = ChargeStatusUndefined;
    const ChargeStatus off = ChargeStatusNotCharging;
    EXPECT_EQ(take(),
              (std::vector{state(80, 3.892f, undefined, false), state(80, 3.892f, off, false),
                           state(79, 3.886f, off, false), state({}, 3.886f, off, false),
                           state(79, {}, off, false), state({}, {}, off, false)}));
    m->clearBatteryInfo();
    EXPECT_EQ(take(), (std::vector{state({}, {}, undefined, false)}));
}

}  // namespace
}  // namespace trevano
