/*
 * Plays the sled to a battery monitor: voltages and charge states are handed in, and the resulting
 * bars, low-battery events, shut-off requests and polls are compared with fixed lists. make()
 * wires a monitor to the fixture's backend, event list and manager, and events->take() returns
 * what was sent since the last take and empties the list. Bars are sent only when they change,
 * whereas a low-battery event comes with each reading whose average lies in its band. Timed tests
 * advance the fixture's queue with runFor and measure request times from a noted origin.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BatteryFixture.h"
#include "battery/BatteryStatusTrevano.h"
#include "trevano/host/Host.h"

namespace trevano {
namespace {

using testing::BatteryTest;
using Events = std::vector<std::string>;
using Times = std::vector<double>;

class TrevanoMonitorTest : public BatteryTest {
protected:
    // Creating and initializing are separate steps; the last test skips the second one on purpose.
    // The caller gets the owning pointer, and dropping it must end the monitor.
    std::shared_ptr<BatteryStatusTrevano> make() {
        auto m = BatteryStatusTrevano::create(*backend);
        m->Initialize(list, &manager);
        return m;
    }
    // Hands over one reading at a time, so the average and its events are worked out after each
    // value: three readings of 2.7 give three shutdown events, not one.
    void feed(BatteryStatusTrevano& m, std::initializer_list<float> readings) {
        for (float v : readings) m.pmBatteryVoltage(v);
    }
};

TEST_F(TrevanoMonitorTest, BarsFollowTheAveragedVoltageAtEachThreshold) {
    struct Case {
        float voltage;
        BatteryStatus bars;
    };
    // Each pair sits on a threshold and just below it, which shows that 3.8, 3.7, 3.3 and 3.0
    // belong to the higher step. A new monitor per case makes the single reading its own average.
    const Case cases[] = {
        {4.2f, BatteryStatus4Of4Bars},  {3.8f, BatteryStatus4Of4Bars},
        {3.79f, BatteryStatus3Of4Bars}, {3.7f, BatteryStatus3Of4Bars},
        {3.69f, BatteryStatus2Of4Bars}, {3.3f, BatteryStatus2Of4Bars},
        {3.29f, BatteryStatus1Of4Bars}, {3.0f, BatteryStatus1Of4Bars},
        {2.99f, BatteryStatus0Of4Bars}, {0.0f, BatteryStatus0Of4Bars},
    };
    for (const Case& c : cases) {
        auto m = make();
        // The loop only looks at the events further down, so those of the case before must be
        // dropped here or front() would find them.
        events->take();
        m->pmBatteryVoltage(c.voltage);
        EXPECT_EQ(m->getBatteryStatus(), c.bars) << c.voltage;
        // Only the first event is compared, because readings below 3.0 add a warning or shutdown
        // after the bars.
        EXPECT_EQ(events->events.front(), "bars:" + std::to_string(c.bars)) << c.voltage;
    }
    // Before any reading: the initial -1.0 counts as empty, yet nothing has been reported.
    auto fresh = make();
    EXPECT_EQ(fresh->getBatteryStatus(), BatteryStatus0Of4Bars);
    EXPECT_EQ(fresh->reportedBatteryStatus(), BatteryStatusUndefined);
    EXPECT_EQ(fresh->getChargeStatus(), ChargeStatusUndefined);
}

TEST_F(TrevanoMonitorTest, TheAverageOfTheLastThreeReadingsDecides) {
    auto m = make();
    feed(*m, {3.9f, 3.9f, 3.9f});
    // The average is taken over the readings held so far, so the first 3.9 already gives full
    // bars; the next two change nothing and send nothing.
    EXPECT_EQ(events->take(), Events{"bars:1"});

    m->pmBatteryVoltage(2.9f);  // the single reading would warn; the average does not
    // (3.9 + 3.9 + 2.9) / 3 = 3.5667, which lies between 3.3 and 3.7 and so gives two bars.
    EXPECT_NEAR(m->batteryVoltage(), 3.5667f, 1e-4);
    EXPECT_EQ(events->take(), Events{"bars:3"});
    EXPECT_EQ(m->voltageSamples(), (std::vector<float>{3.9f, 3.9f, 2.9f}));

    // The oldest reading leaves with each new one.
    feed(*m, {2.9f, 2.9f});
    EXPECT_EQ(m->voltageSamples(), (std::vector<float>{2.9f, 2.9f, 2.9f}));
    EXPECT_FLOAT_EQ(m->batteryVoltage(), 2.9f);
}

TEST_F(TrevanoMonitorTest, LowBatteryBands) {
    struct Case {
        float average;
        Events events;
        int shutoffs;
    };
    // The bands by average: from 3.0 up nothing, below that and above 2.8 a warning, from 2.8 down
    // a shutdown. A shut-off is requested only strictly between 2.5 and 2.8, so both limits are
    // listed with 0.
    const Case cases[] = {
        {3.0f, {"bars:4"}, 0},
        {2.95f, {"bars:5", "warning"}, 0},
        {2.81f, {"bars:5", "warning"}, 0},
        {2.8f, {"bars:5", "shutdown"}, 0},  // at the limit: shutdown without shut-off
        {2.7f, {"bars:5", "shutdown"}, 1},
        {2.51f, {"bars:5", "shutdown"}, 1},
        {2.5f, {"bars:5", "shutdown"}, 0},
        {1.0f, {"bars:5", "shutdown"}, 0},
    };
    for (const Case& c : cases) {
        auto m = make();
        // The manager is shared by all cases, and its count would otherwise carry over from one to
        // the next.
        manager.shutoffs = 0;
        events->take();
        m->pmBatteryVoltage(c.average);
        EXPECT_EQ(events->take(), c.events) << c.average;
        EXPECT_EQ(manager.shutoffs, c.shutoffs) << c.average;
        EXPECT_EQ(m->isLowBatteryShutdown(), c.average <= 2.8f) << c.average;
    }
}

TEST_F(TrevanoMonitorTest, LowBatteryEventsRepeatWithEveryReadingAndClearWhenTheAverageRises) {
    auto m = make();
    feed(*m, {2.7f, 2.7f, 2.7f});
    EXPECT_EQ(events->take(), (Events{"bars:5", "shutdown", "shutdown", "shutdown"}));
    EXPECT_EQ(manager.shutoffs, 3);
    EXPECT_TRUE(m->isLowBatteryShutdown());

    m->pmBatteryVoltage(3.1f);  // average 2.833: above the shutdown level, in the warning band
    EXPECT_EQ(events->take(), Events{"warning"});
    // The shutdown state follows the latest average and does not latch.
    EXPECT_FALSE(m->isLowBatteryShutdown());
}

TEST_F(TrevanoMonitorTest, ForcedShutdownGoesThroughTheReadings) {
    auto m = make();
    feed(*m, {3.9f, 3.9f, 3.9f});
    events->take();
    // Works by feeding four readings of 1.0: three push the old values out of the average and the
    // fourth repeats the result, which explains three shutdown events after the one warning.
    m->forceBatteryLowShutDown();
    // Averages 2.933, 1.967, 1.0, 1.0: not above 2.5, so no shut-off request.
    EXPECT_EQ(events->take(), (Events{"bars:5", "warning", "shutdown", "shutdown", "shutdown"}));
    EXPECT_EQ(manager.shutoffs, 0);
    EXPECT_TRUE(m->isLowBatteryShutdown());
    EXPECT_FLOAT_EQ(m->batteryVoltage(), 1.0f);
}

TEST_F(TrevanoMonitorTest, ChargingOverridesTheVoltageUntilItStops) {
    auto m = make();
    feed(*m, {3.75f});
    events->take();
    m->pmChargeStatus(ChargeStatusCharging);
    EXPECT_EQ(events->take(), (Events{"charge:1", "bars:0"}));
    // The averages are 3.925, 3.283 and 2.7, so only the last reading reaches a low-battery band.
    // Charging holds back the bars but not the shutdown event.
    feed(*m, {4.1f, 2.0f, 2.0f});  // readings still count, yet the bars stay
    // Repeating the current charge status sends nothing, which is why the list below holds the
    // shutdown alone.
    m->pmChargeStatus(ChargeStatusCharging);
    EXPECT_EQ(m->getBatteryStatus(), BatteryStatusPowerSourceConnected);
    EXPECT_EQ(events->take(), Events{"shutdown"});  // the average fell to 2.7

    m->pmChargeStatus(ChargeStatusChargeComplete);
    // Once charging ends, the bars come from the average gathered meanwhile, 2.7, not from the
    // 3.75 known before it began.
    EXPECT_EQ(events->take(), (Events{"charge:2", "bars:5"}));
    EXPECT_EQ(m->getChargeStatus(), ChargeStatusChargeComplete);
}

TEST_F(TrevanoMonitorTest, BeforeTheFirstReadingOnlyChargingShowsInTheBars) {
    auto m = make();
    m->pmChargeStatus(ChargeStatusNotCharging);  // the poll asks for it before the voltage
    EXPECT_EQ(events->take(), Events{"charge:0"});
    m->pmBatteryVoltage(3.9f);
    EXPECT_EQ(events->take(), Events{"bars:1"});

    auto other = make();
    other->pmChargeStatus(ChargeStatusCharging);
    EXPECT_EQ(events->take(), (Events{"charge:1", "bars:0"}));
    other->pmChargeStatus(ChargeStatusChargeComplete);
    // There is no voltage to fall back on yet, so the end of charging sends no bars until the next
    // reading.
    EXPECT_EQ(events->take(), Events{"charge:2"});
    other->pmBatteryVoltage(3.5f);
    EXPECT_EQ(events->take(), Events{"bars:3"});
}

// The polls a sequence of starts and stops gives, within a window.
TEST_F(TrevanoMonitorTest, PollTimeline) {
    struct Step {
        double at;
        bool start;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double window;
        Times polls;
    };
    // The regular poll counts from the end of the 5 s: a start at 0 gives 5 + 150 = 155, a restart
    // at 60 gives 65 + 150 = 215. In the fifth case the second start does not move the chain, so
    // 155 and 305 stay and no poll comes at 255.
    const Case cases[] = {
        {"one start: every second for 5 s, then every 150 s",
         {{0, true}},
         460,
         {0, 1, 2, 3, 4, 155, 305, 455}},
        {"a second start within 5 s restarts the one-second poll, ended by the first's 5 s",
         {{0, true}, {2.5, true}},
         160,
         {0, 1, 2, 2.5, 3.5, 4.5, 155}},
        {"a stop ends every poll", {{0, true}, {2.5, false}}, 1000, {0, 1, 2}},
        {"stop and start within one interval: one chain, from the new start",
         {{0, true}, {10, false}, {60, true}},
         400,
         {0, 1, 2, 3, 4, 60, 61, 62, 63, 64, 215, 365}},
        {"a start while the regular poll runs: 5 s of one-second poll, the chain carries on",
         {{0, true}, {100, true}},
         320,
         {0, 1, 2, 3, 4, 100, 101, 102, 103, 104, 155, 305}},
        {"start, stop and start at the same moment",
         {{0, true}, {0, false}, {0, true}},
         160,
         {0, 0, 1, 2, 3, 4, 155}},
    };
    for (const Case& c : cases) {
        // Tasks and requests left by the case before would show up in this one's poll times.
        queue().clear();
        backend->requests.clear();
        auto m = make();
        const double origin = queue().now();
        double t = 0;
        for (const Step& s : c.steps) {
            // Steps hold absolute times, while runFor takes a duration, hence the difference from
            // the previous step.
            queue().runFor(s.at - t);
            t = s.at;
            s.start ? m->startActiveBatteryMonitoring() : m->stopActiveBatteryMonitoring();
        }
        queue().runFor(c.window - t);
        const Times charge = backend->times("charge", origin);
        EXPECT_EQ(charge, c.polls) << c.name;
        // Each poll asks for the charge status, then the voltage.
        ASSERT_EQ(backend->requests.size(), 2 * charge.size()) << c.name;
        for (std::size_t i = 0; i < backend->requests.size(); i += 2) {
            EXPECT_EQ(backend->requests[i].name, "charge");
            EXPECT_EQ(backend->requests[i + 1].name, "voltage");
            EXPECT_EQ(backend->requests[i].time, backend->requests[i + 1].time);
        }
    }
}

TEST_F(TrevanoMonitorTest, ADroppedMonitorLeavesNothingBehind) {
    auto m = make();
    m->startActiveBatteryMonitoring();
    queue().runFor(10);
    backend->requests.clear();
    m.reset();
    // Long enough to pass the regular poll due at 155 s, so a task that kept the monitor alive or
    // still used it would leave a request.
    queue().runFor(1000);
    host::Device::setBatteryState(host::Device::BatteryStateCharging);
    queue().runFor(1);
    EXPECT_TRUE(backend->requests.empty());
    EXPECT_EQ(queue().pendingCount(), 0u);
}

TEST_F(TrevanoMonitorTest, ThePhonesBatteryStateLeadsToAFreshChargeStatus) {
    auto m = make();
    EXPECT_EQ(backend->added, (std::vector<const TrevanoDelegateObject*>{m.get()}));
    EXPECT_FALSE(host::Device::isBatteryMonitoringEnabled());
    queue().runOnce();  // the monitor switches the platform's monitoring on asynchronously
    EXPECT_TRUE(host::Device::isBatteryMonitoringEnabled());

    const double origin = queue().now();
    host::Device::setBatteryState(host::Device::BatteryStateCharging);
    // Stops just short of the half second the monitor waits after a battery state change; the next
    // run crosses it.
    queue().runFor(0.49);
    EXPECT_TRUE(backend->requests.empty());
    queue().runFor(0.51);
    EXPECT_EQ(backend->times("charge", origin), Times{0.5});
    EXPECT_TRUE(backend->times("voltage", origin).empty());

    // Cleared: silent, unregistered, and deaf to the phone's battery.
    m->pmChargeStatus(ChargeStatusCharging);
    events->take();
    // Resets bars and charge status to undefined without sending events for it, so listeners are
    // not told of the change.
    m->clearBatteryInfo();
    EXPECT_TRUE(events->events.empty());
    EXPECT_EQ(m->reportedBatteryStatus(), BatteryStatusUndefined);
    EXPECT_EQ(m->getChargeStatus(), ChargeStatusUndefined);
    EXPECT_EQ(backend->removed, (std::vector<const TrevanoDelegateObject*>{m.get()}));
    backend->requests.clear();
    host::Device::setBatteryState(host::Device::BatteryStateUnplugged);
    queue().runFor(5);
    EXPECT_TRUE(backend->requests.empty());
}

TEST_F(TrevanoMonitorTest, WithoutInitializeNothingIsSentAndNothingBreaks) {
    auto m = BatteryStatusTrevano::create(*backend);
    m->pmChargeStatus(ChargeStatusNotCharging);
    // An average of 2.7 would request a shut-off from an initialized monitor. Here the state is
    // still tracked, but there is no one to tell.
    feed(*m, {2.7f});
    m->forceBatteryLowShutDown();
    m->responseBatteryQuery();
    EXPECT_TRUE(m->isLowBatteryShutdown());
    EXPECT_EQ(m->getBatteryStatus(), BatteryStatus0Of4Bars);
    EXPECT_TRUE(events->events.empty());
    EXPECT_EQ(manager.shutoffs, 0);
}

}  // namespace
}  // namespace trevano
