/*
 * Battery records and charge reports are fed by hand to the monitor that works from percentages,
 * and the resulting events, shut-offs and backend requests are checked. A record first goes
 * through the warning and shutdown test, then sets the bars, and two seconds later leads to a
 * charge status request. Bars and charge status are reported only when they change, while a
 * warning repeats with each record in its band. Monitors in a test share one event list and one
 * manager, so tests empty or reset these between cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BatteryFixture.h"
#include "battery/BatteryStatusSolvani.h"

namespace trevano {
namespace {

using testing::BatteryTest;
using Events = std::vector<std::string>;
using Times = std::vector<double>;

solvaniBatteryDetailInfo record(std::uint16_t percentage) {
    solvaniBatteryDetailInfo info;
    info.valid = true;
    info.percentage = percentage;
    // Twenty units per percent make 100 percent equal the total of 2000. The cast wraps for 65535,
    // giving 65516, which doesn't matter to the bars because they come from the percentage.
    info.remainCapacity = static_cast<std::uint16_t>(percentage * 20);
    info.totalCapacity = 2000;
    info.temperture = 25.5;
    info.voltage = 3.912;
    return info;
}

class SolvaniMonitorTest : public BatteryTest {
protected:
    // Each call gives a monitor without history. create() takes only the backend; the list and the
    // manager arrive with Initialize, and without them nothing can be reported.
    std::shared_ptr<BatteryStatusSolvani> make() {
        auto m = BatteryStatusSolvani::create(*backend);
        m->Initialize(list, &manager);
        return m;
    }
};

// Each pair of cases sits on the two sides of a limit: 91 to 100 is four bars, 61 to 90 three, 41
// to 60 two, 21 to 40 one and 1 to 20 none. Both 0 and anything above 100 are undefined.
TEST_F(SolvaniMonitorTest, BarsFromThePercentage) {
    struct Case {
        std::uint16_t percentage;
        BatteryStatus bars;
    };
    const Case cases[] = {
        {100, BatteryStatus4Of4Bars},    {91, BatteryStatus4Of4Bars}, {90, BatteryStatus3Of4Bars},
        {61, BatteryStatus3Of4Bars},     {60, BatteryStatus2Of4Bars}, {41, BatteryStatus2Of4Bars},
        {40, BatteryStatus1Of4Bars},     {21, BatteryStatus1Of4Bars}, {20, BatteryStatus0Of4Bars},
        {1, BatteryStatus0Of4Bars},      {0, BatteryStatusUndefined}, {101, BatteryStatusUndefined},
        {65535, BatteryStatusUndefined},
    };
    for (const Case& c : cases) {
        auto m = make();
        events->take();
        m->responseBatteryInformationFromNotification(record(c.percentage));
        EXPECT_EQ(m->getBatteryStatus(), c.bars) << c.percentage;
        // Undefined is the initial value, so it is no change to report.
        const bool reported = c.bars != BatteryStatusUndefined;
        // Where the status is undefined this expects "bars:6" to be absent, otherwise exactly one
        // bars event.
        EXPECT_EQ(events->count("bars:" + std::to_string(c.bars)), reported ? 1u : 0u)
            << c.percentage;
    }
    EXPECT_EQ(make()->getBatteryStatus(), BatteryStatusUndefined);
}

// The warning belongs to 6 through 10 percent only; from 5 down to 1 just the bars are reported,
// and 0 brings the shutdown and one shut-off request. The warning precedes the bars because the
// percentage is tested first.
TEST_F(SolvaniMonitorTest, WarningAndShutdownBands) {
    struct Case {
        std::uint16_t percentage;
        Events events;
        int shutoffs;
    };
    const Case cases[] = {
        {11, {"bars:5"}, 0},
        {10, {"warning", "bars:5"}, 0},
        {8, {"warning", "bars:5"}, 0},
        {6, {"warning", "bars:5"}, 0},
        {5, {"bars:5"}, 0},
        {1, {"bars:5"}, 0},
        {0, {"shutdown"}, 1},
    };
    for (const Case& c : cases) {
        auto m = make();
        // The manager outlives the monitors, so its count would otherwise carry over from case to
        // case.
        manager.shutoffs = 0;
        events->take();
        m->responseBatteryInformationFromNotification(record(c.percentage));
        EXPECT_EQ(events->take(), c.events) << c.percentage;
        EXPECT_EQ(manager.shutoffs, c.shutoffs) << c.percentage;
        EXPECT_EQ(m->isLowBatteryShutdown(), c.percentage == 0) << c.percentage;
    }
}

TEST_F(SolvaniMonitorTest, EmptyThenRecharged) {
    auto m = make();
    m->responseBatteryInformationFromNotification(record(8));
    m->responseBatteryInformationFromNotification(record(8));
    // The second record of 8 percent warns again but leaves the bars at 5, so no second bars event
    // follows.
    EXPECT_EQ(events->take(), (Events{"warning", "bars:5", "warning"}));

    m->responseBatteryInformationFromNotification(record(0));
    // Here "bars:6", the undefined status, is reported because the bars stood at 5 before. A new
    // monitor given 0 percent reports only the shutdown.
    EXPECT_EQ(events->take(), (Events{"shutdown", "bars:6"}));
    EXPECT_TRUE(m->isLowBatteryShutdown());
    EXPECT_EQ(manager.shutoffs, 1);

    m->responseBatteryInformationFromNotification(record(50));
    // A record with charge in it lifts the shutdown without any reset; 50 percent shows as
    // "bars:3", two of four.
    EXPECT_FALSE(m->isLowBatteryShutdown());
    EXPECT_EQ(events->take(), Events{"bars:3"});
}

TEST_F(SolvaniMonitorTest, ChargingShowsThePowerSourceWithoutABarsEvent) {
    auto m = make();
    m->responseBatteryInformationFromNotification(record(70));
    events->take();
    m->pmChargeStatus(ChargeStatusCharging);
    m->pmChargeStatus(ChargeStatusCharging);
    // The repeated report is dropped, and the change of battery status to power source brings no
    // event of its own.
    EXPECT_EQ(events->take(), Events{"charge:1"});
    EXPECT_EQ(m->getBatteryStatus(), BatteryStatusPowerSourceConnected);

    // The percentage test comes first, then the bars clear the shutdown again.
    m->responseBatteryInformationFromNotification(record(0));
    EXPECT_EQ(events->take(), Events{"shutdown"});
    EXPECT_EQ(manager.shutoffs, 1);
    EXPECT_FALSE(m->isLowBatteryShutdown());

    // Unplugged: the bars come back with the next record.
    m->pmChargeStatus(ChargeStatusNotCharging);
    EXPECT_EQ(events->take(), Events{"charge:0"});
    // Unplugging alone doesn't recompute the bars, so the old status holds until a record arrives.
    EXPECT_EQ(m->getBatteryStatus(), BatteryStatusPowerSourceConnected);
    m->responseBatteryInformationFromNotification(record(70));
    EXPECT_EQ(events->take(), Events{"bars:2"});
    EXPECT_EQ(m->getChargeStatus(), ChargeStatusNotCharging);
}

TEST_F(SolvaniMonitorTest, EachRecordIsFollowedByOneChargeStatusRequestTwoSecondsLater) {
    auto m = make();
    const double origin = queue().now();
    m->responseBatteryInformationFromNotification(record(90));
    queue().runFor(1.5);
    m->responseBatteryInformationFromNotification(record(89));
    queue().runFor(10);
    // The second record comes at 1.5 and its request at 1.5 + 2 = 3.5. It neither delays nor
    // replaces the first request, due at 2.0.
    EXPECT_EQ(backend->times("charge", origin), (Times{2.0, 3.5}));
    // Counts requests of both kinds, so it also shows that no voltage was asked for.
    EXPECT_EQ(backend->requests.size(), 2u);

    // Starting and stopping poll nothing on this model.
    backend->requests.clear();
    m->startActiveBatteryMonitoring();
    m->stopActiveBatteryMonitoring();
    queue().runFor(1000);
    EXPECT_TRUE(backend->requests.empty());
}

TEST_F(SolvaniMonitorTest, QueryAnswersWithTheLastRecord) {
    auto m = make();
    // A query before the first record is still answered, with a record that is marked invalid and
    // holds zeros.
    m->responseBatteryQuery();
    ASSERT_EQ(events->details.size(), 1u);
    EXPECT_FALSE(events->details[0].valid);
    EXPECT_EQ(events->details[0].percentage, 0);
    EXPECT_EQ(events->details[0].totalCapacity, 0);

    m->responseBatteryInformationFromNotification(record(42));
    m->responseBatteryQuery();
    ASSERT_EQ(events->details.size(), 2u);
    const solvaniBatteryDetailInfo& got = events->details[1];
    EXPECT_TRUE(got.valid);
    EXPECT_EQ(got.percentage, 42);
    // 42 percent times 20 units.
    EXPECT_EQ(got.remainCapacity, 840);
    EXPECT_EQ(got.totalCapacity, 2000);
    EXPECT_DOUBLE_EQ(got.temperture, 25.5);
    EXPECT_DOUBLE_EQ(got.voltage, 3.912);

    // Clearing keeps the record but forgets its percentage, silently.
    m->pmChargeStatus(ChargeStatusCharging);
    events->take();
    // Charging was set just before so that there is a charge status to forget; the bars and the
    // charge status both fall back to undefined.
    m->clearBatteryInfo();
    EXPECT_TRUE(events->events.empty());
    EXPECT_EQ(m->getBatteryStatus(), BatteryStatusUndefined);
    EXPECT_EQ(m->getChargeStatus(), ChargeStatusUndefined);
    EXPECT_EQ(m->batteryInfo().percentage, 0);
    EXPECT_EQ(m->batteryInfo().totalCapacity, 2000);
    EXPECT_EQ(backend->added, (std::vector<const TrevanoDelegateObject*>{m.get()}));
    // Clearing is what unregisters the monitor, whose single registration dates from its set-up.
    EXPECT_EQ(backend->removed, (std::vector<const TrevanoDelegateObject*>{m.get()}));
}

TEST_F(SolvaniMonitorTest, ForcedShutdown) {
    auto m = make();
    m->forceBatteryLowShutDown();
    EXPECT_EQ(events->take(), Events{"shutdown"});
    EXPECT_EQ(manager.shutoffs, 1);
    EXPECT_TRUE(m->isLowBatteryShutdown());

    // Without a delegate list there is nobody to tell, and no shut-off either.
    auto bare = BatteryStatusSolvani::create(*backend);
    // This monitor never went through Initialize. The forced shutdown, the empty record and the
    // query must all cope with the missing list, and the flag is still set.
    bare->forceBatteryLowShutDown();
    bare->responseBatteryInformationFromNotification(record(0));
    bare->responseBatteryQuery();
    EXPECT_TRUE(bare->isLowBatteryShutdown());
    // The 1 is left from the first monitor; the bare one added nothing.
    EXPECT_EQ(manager.shutoffs, 1);
    EXPECT_TRUE(events->events.empty());
}

}  // namespace
}  // namespace trevano
