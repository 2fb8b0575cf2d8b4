// Battery monitoring end to end: the real backend, its battery adapter and monitors against the
// virtual sled's PM controller, from a full battery to shut-off and back, for both sled models.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Application.h"

namespace trevano {
namespace {

using Events = std::vector<std::string>;

// What the application hears about the battery, in order.
class BatteryApp : public TrevanoDelegate<BatteryApp> {
public:
    Events events;
    unsigned voltageReadings = 0;
    solvaniBatteryDetailInfo lastDetail;

    void trevanoConnected() override { events.emplace_back("connected"); }
    void trevanoDisconnected() override { events.emplace_back("disconnected"); }
    void pmBatteryStatusChange(BatteryStatus s) override {
        events.push_back("bars:" + std::to_string(s));
    }
    void pmChargeStatusChange(ChargeStatus s) override {
        events.push_back("charge:" + std::to_string(s));
    }
    void pmLowBatteryWarning() override { events.emplace_back("warning"); }
    void pmLowBatteryShutdown() override { events.emplace_back("shutdown"); }
    void responseBatteryDetailInformation(const solvaniBatteryDetailInfo& info) override {
        events.push_back("detail:" + std::to_string(info.percentage));
        lastDetail = info;
    }
    // The raw readings are counted, to see the poll at work.
    void pmBatteryVoltage(float) override { ++voltageReadings; }

    Events take() { return std::exchange(events, {}); }
};

class BatteryEndToEnd : public testing::HostTest {
protected:
    void start(sim::SledModel model) {
        sim::SledConfig config;
        config.model = model;
        sled = std::make_unique<sim::VirtualSled>(config);
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
    }
    // The first model's voltage in the controller's 1/155 V steps, so that the readings are
    // exactly what the sled measures.
    void setSteps(int steps) { pm->setBatteryVoltage(steps / 155.0); }
    // The scanner parts, open for the application.
    void connectScanner() {
        ASSERT_EQ(device->connectProtocol(decoderProtocolString()),
                  ProtocolConnectionStatusConnected);
        ASSERT_EQ(device->connectProtocol(msrProtocolString()), ProtocolConnectionStatusConnected);
        queue().runFor(2.0);
        ASSERT_TRUE(sled->decoder().isSessionOpen());
        ASSERT_TRUE(sled->msr().isSessionOpen());
    }
    void expectShutOff() {
        EXPECT_EQ(device->getDecoderController(), nullptr);
        EXPECT_EQ(device->getMSRController(), nullptr);
        EXPECT_FALSE(sled->decoder().isSessionOpen());
        EXPECT_FALSE(sled->msr().isSessionOpen());
        EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
                  ProtocolConnectionStatusBatteryDepleted);
        EXPECT_EQ(device->connectProtocol(msrProtocolString()),
                  ProtocolConnectionStatusBatteryDepleted);
        // The PM channel stays, so the monitor keeps hearing the battery.
        EXPECT_NE(device->getPMController(), nullptr);
        EXPECT_TRUE(sled->pm().isSessionOpen());
        EXPECT_EQ(device->connectProtocol(pmProtocolString()),
                  ProtocolConnectionStatusAlreadyConnected);
    }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::PMController* pm = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<BatteryApp> app = std::make_shared<BatteryApp>();
};

TEST_F(BatteryEndToEnd, FirstModelFromFullToShutOffAndBackOnTheCharger) {
    start(sim::SledModel::First);
    setSteps(620);  // 4.0 V
    sled->plug();
    queue().runFor(10.0);
    // The charge status is asked for first; the bars wait for the first voltage reading.
    EXPECT_EQ(app->take(), (Events{"connected", "charge:0", "bars:1"}));
    EXPECT_GE(app->voltageReadings, 3u);  // the one-second poll after the start
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatus4Of4Bars);
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusNotCharging);
    connectScanner();

    // From here on the regular poll reads the voltage once every 150 s; each window holds one
    // reading, and the bars follow the average of the last three.
    struct Tick {
        int steps;
        Events events;
    };
    const Tick discharge[] = {
        {580, {}},                     // 3.74 V; average 3.91
        {580, {}},                     // 3.83
        {580, {"bars:2"}},             // 3.74
        {520, {"bars:3"}},             // 3.35 V; average 3.61
        {520, {}},                     // 3.48
        {520, {}},                     // 3.35
        {480, {"bars:4"}},             // 3.10 V; average 3.27
        {480, {}},                     // 3.18
        {450, {}},                     // 2.90 V; average 3.03
        {450, {"bars:5", "warning"}},  // 2.97
        {450, {"warning"}},            // 2.90
        {420, {"warning"}},            // 2.71 V; average 2.84
    };
    int n = 0;
    for (const Tick& t : discharge) {
        ++n;
        app->voltageReadings = 0;
        setSteps(t.steps);
        queue().runFor(150.0);
        EXPECT_EQ(app->take(), t.events) << "tick " << n;
        EXPECT_EQ(app->voltageReadings, 1u) << "tick " << n;
    }
    ASSERT_NE(device->getDecoderController(), nullptr);

    // Average 2.77: shutdown, and the scanner parts are shut off.
    queue().runFor(150.0);
    EXPECT_EQ(app->take(), Events{"shutdown"});
    expectShutOff();
    queue().runFor(150.0);  // 2.71: still down
    EXPECT_EQ(app->take(), Events{"shutdown"});
    expectShutOff();

    // The charger: the power source shows at once, the voltage recovers with the next readings.
    pm->plugCharger(true);
    queue().runFor(1.0);
    EXPECT_EQ(app->take(), (Events{"charge:1", "bars:0"}));
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusPowerSourceConnected);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusBatteryDepleted);
    setSteps(600);          // 3.87 V
    queue().runFor(150.0);  // average 3.10: out of the shutdown, no warning while charging
    EXPECT_EQ(app->take(), Events{});
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(300.0);
    pm->plugCharger(false);
    queue().runFor(1.0);
    EXPECT_EQ(app->take(), (Events{"charge:0", "bars:1"}));
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatus4Of4Bars);

    // The phone's own charger coming or going makes the monitor ask the sled again.
    const std::size_t before = pm->commands().size();
    host::Device::setBatteryState(host::Device::BatteryStateCharging);
    queue().runFor(1.0);
    ASSERT_EQ(pm->commands().size(), before + 1);
    EXPECT_EQ(pm->commands().back(), (Bytes{0x02, 0x02, 0xFC}));
}

TEST_F(BatteryEndToEnd, SecondModelFromFullToShutOffAndBackOnTheCharger) {
    start(sim::SledModel::Second);
    pm->setBatteryPercentage(100);
    sled->plug();
    queue().runFor(15.0);  // the sled reports every 10 s until told otherwise
    EXPECT_EQ(app->take(), (Events{"connected", "bars:1", "charge:0"}));
    connectScanner();

    // The application asks for a report every 30 s; each window holds one.
    device->setBatteryNotificationTime(30);
    queue().runFor(15.0);
    app->take();
    struct Report {
        int percentage;
        Events events;
    };
    const Report discharge[] = {
        {95, {}},         {90, {"bars:2"}}, {61, {}},         {60, {"bars:3"}}, {41, {}},
        {40, {"bars:4"}}, {21, {}},         {20, {"bars:5"}}, {11, {}},         {10, {"warning"}},
        {6, {"warning"}}, {5, {}},          {1, {}},
    };
    for (const Report& r : discharge) {
        pm->setBatteryPercentage(r.percentage);
        queue().runFor(30.0);
        EXPECT_EQ(app->take(), r.events) << r.percentage << " %";
    }
    ASSERT_NE(device->getDecoderController(), nullptr);

    // Empty: shutdown and shut-off; an empty battery shows no bars at all.
    pm->setBatteryPercentage(0);
    queue().runFor(30.0);
    EXPECT_EQ(app->take(), (Events{"shutdown", "bars:6"}));
    expectShutOff();
    queue().runFor(30.0);
    EXPECT_EQ(app->take(), Events{"shutdown"});
    expectShutOff();

    // On the charger the power source shows in the bars without an event; the next report,
    // still empty, shuts down again but clears the shutdown, so the scanner may reconnect.
    pm->plugCharger(true);
    queue().runFor(1.0);
    EXPECT_EQ(app->take(), Events{"charge:1"});
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusPowerSourceConnected);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusBatteryDepleted);
    queue().runFor(30.0);
    EXPECT_EQ(app->take(), Events{"shutdown"});
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    pm->setBatteryPercentage(30);
    queue().runFor(30.0);
    EXPECT_EQ(app->take(), Events{});

    // Off the charger the next report shows the bars again, and the application can ask for the
    // whole record.
    pm->setBatteryPercentage(70);
    pm->setBatteryCapacity(2100, 3000);
    pm->setBatteryTemperature(31.5);
    pm->plugCharger(false);
    queue().runFor(30.0);
    EXPECT_EQ(app->take(), (Events{"charge:0", "bars:2"}));
    device->queryBatteryDetailInfo();
    queue().runFor(0.1);
    EXPECT_EQ(app->take(), Events{"detail:70"});
    EXPECT_EQ(app->lastDetail.remainCapacity, 2100);
    EXPECT_EQ(app->lastDetail.totalCapacity, 3000);
    EXPECT_DOUBLE_EQ(app->lastDetail.temperture, 31.5);
}

TEST_F(BatteryEndToEnd, ReconnectingStartsAFreshMonitor) {
    start(sim::SledModel::First);
    setSteps(420);  // 2.71 V: down from the first readings
    sled->plug();
    queue().runFor(10.0);
    EXPECT_EQ(app->take(), (Events{"connected", "charge:0", "bars:5", "shutdown", "shutdown",
                                   "shutdown", "shutdown"}));
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusBatteryDepleted);

    // Swapped for a charged battery while unplugged: nothing of the old readings remains.
    sled->unplug();
    queue().runFor(1.0);
    EXPECT_EQ(app->take(), Events{"disconnected"});
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusUndefined);
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusUndefined);
    setSteps(620);
    sled->plug();
    queue().runFor(10.0);
    EXPECT_EQ(app->take(), (Events{"connected", "charge:0", "bars:1"}));
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatus4Of4Bars);
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
}

}  // namespace
}  // namespace trevano
