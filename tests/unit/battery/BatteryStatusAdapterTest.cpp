/*
 * These tests cover the adapter that chooses a battery monitor by the model of the plugged-in sled
 * and answers battery questions through it. The first group runs it over a recording backend,
 * where registrations, requests and PM starts can be counted; the second runs it inside the real
 * backend, behind the facade. Control follows the virtual clock: Initialize only queues its work,
 * so a test must turn the queue before it looks for a monitor. A disconnect drops the monitor, and
 * the next set-up makes a new one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BatteryFixture.h"
#include "FakeSled.h"
#include "battery/BatteryStatusAdapter.h"
#include "battery/BatteryStatusSolvani.h"
#include "battery/BatteryStatusTrevano.h"
#include "real/TrevanoReal.h"

namespace trevano {
namespace {

using testing::BatteryEvents;
using testing::BatteryTest;
using testing::FakeSled;
using testing::HostTest;
using testing::sledInfo;
using Events = std::vector<std::string>;
using Delegates = std::vector<const TrevanoDelegateObject*>;

// Only the model varies between the tests, since it decides which monitor the adapter makes.
FakeSled plugSled(const std::string& model) {
    return FakeSled(sledInfo("1.6.2", "Trevano Sled", model));
}

// The adapter on its own, over the recording backend.
class AdapterTest : public BatteryTest {
protected:
    std::shared_ptr<BatteryStatusAdapter> adapter = std::make_shared<BatteryStatusAdapter>(*backend);
};

TEST_F(AdapterTest, WithoutAMonitorEverythingIsNeutral) {
    // Besides reading the neutral answers, this calls the adapter's commands in each of the three
    // stages. Their effects are checked once at the end, where no request, event or shut-off may
    // have piled up.
    auto check = [&](const char* when) {
        EXPECT_EQ(adapter->BatteryStatusManager(), nullptr) << when;
        EXPECT_EQ(adapter->getBatteryStatus(), BatteryStatusUndefined) << when;
        EXPECT_EQ(adapter->getChargeStatus(), ChargeStatusUndefined) << when;
        EXPECT_FALSE(adapter->isLowBatteryShutdown()) << when;
        adapter->startActiveBatteryMonitoring();
        adapter->stopActiveBatteryMonitoring();
        adapter->responseBatteryQuery();
        adapter->forceBatterylowDown();
        adapter->trevanoDisconnected();
    };
    check("before Initialize");
    adapter->Initialize(list, &manager);
    // Lets the work queued by Initialize run while no sled is there to give a model.
    queue().runFor(1);
    check("without a sled");
    FakeSled other = plugSled("XY100");
    // Called directly, this needs no turn of the queue, unlike the path through Initialize.
    adapter->initializeBatteryCap();
    check("with an unknown model");
    EXPECT_TRUE(backend->added.empty());  // not even the adapter registers
    EXPECT_TRUE(backend->requests.empty());
    EXPECT_TRUE(events->events.empty());
    EXPECT_EQ(manager.shutoffs, 0);
}

TEST_F(AdapterTest, InitializeStartsPMThenMakesTheMonitorOfTheSledModel) {
    struct Case {
        const char* model;
        bool solvani;
    };
    for (const Case& c : {Case{"SL100", false}, Case{"SL200", true}}) {
        // The accessory manager is shared, so the sled of the previous case must be gone from it
        // before the next one is plugged in.
        host::AccessoryManager::shared().reset();
        FakeSled sled = plugSled(c.model);
        // The backend serves both cases; without clearing, the counts and the registration order
        // below would include the first case.
        backend->added.clear();
        backend->requests.clear();
        backend->pmStarts = 0;
        // A new adapter starts without a monitor, which the null check after Initialize depends
        // on.
        adapter = std::make_shared<BatteryStatusAdapter>(*backend);
        adapter->Initialize(list, &manager);
        EXPECT_EQ(adapter->BatteryStatusManager(), nullptr);
        EXPECT_EQ(backend->pmStarts, 0);
        // One turn of the queue is enough both to start PM and to make the monitor; before it,
        // neither has happened.
        queue().runOnce();
        EXPECT_EQ(backend->pmStarts, 1) << c.model;
        BatteryStatusProtocol* monitor = adapter->BatteryStatusManager();
        ASSERT_NE(monitor, nullptr) << c.model;
        auto* trevano = dynamic_cast<BatteryStatusTrevano*>(monitor);
        auto* solvani = dynamic_cast<BatteryStatusSolvani*>(monitor);
        // Together the two assertions demand exactly one kind of monitor: SL100 gives the polling
        // one, SL200 the one fed by records.
        ASSERT_EQ(solvani != nullptr, c.solvani) << c.model;
        ASSERT_EQ(trevano != nullptr, !c.solvani) << c.model;
        // The monitor registers itself when made, then the adapter registers.
        EXPECT_EQ(backend->added,
                  (Delegates{dynamic_cast<const TrevanoDelegateObject*>(monitor), adapter.get()}));

        // Events go to the adapter's list, shut-off requests to its manager, and the adapter
        // answers with the monitor's values.
        events->take();
        manager.shutoffs = 0;
        if (trevano) {
            EXPECT_EQ(backend->requests.size(), 2u);  // started: polled at once
            trevano->pmBatteryVoltage(2.7f);
            // This model reports the bars first and the shutdown after them; "bars:5" is
            // BatteryStatus0Of4Bars.
            EXPECT_EQ(events->take(), (Events{"bars:5", "shutdown"}));
            EXPECT_EQ(adapter->getBatteryStatus(), BatteryStatus0Of4Bars);
            trevano->pmChargeStatus(ChargeStatusCharging);
            EXPECT_EQ(adapter->getChargeStatus(), ChargeStatusCharging);
            // While charging, the power source takes the place of the bars, even though the last
            // reading was 2.7 V.
            EXPECT_EQ(adapter->getBatteryStatus(), BatteryStatusPowerSourceConnected);
        } else {
            EXPECT_TRUE(backend->requests.empty());
            solvaniBatteryDetailInfo info;
            info.percentage = 0;
            solvani->responseBatteryInformationFromNotification(info);
            // No bars event comes with it: 0 percent maps to the undefined status, which a new
            // monitor has already.
            EXPECT_EQ(events->take(), Events{"shutdown"});
            adapter->responseBatteryQuery();
            // The query sends out the stored record again, here with its 0 percent.
            EXPECT_EQ(events->take(), Events{"detail:0"});
            solvani->pmChargeStatus(ChargeStatusChargeComplete);
            EXPECT_EQ(adapter->getChargeStatus(), ChargeStatusChargeComplete);
        }
        EXPECT_EQ(manager.shutoffs, 1) << c.model;
        EXPECT_TRUE(adapter->isLowBatteryShutdown()) << c.model;
        adapter->trevanoDisconnected();
    }
}

// Setting up again must be harmless while a monitor exists. The same pointer and the one remaining
// sample show that it was kept, and the count of two registrations, monitor and adapter, shows
// that neither was added again.
TEST_F(AdapterTest, ASecondInitializeKeepsTheMonitorAndItsSamples) {
    FakeSled sled = plugSled("SL100");
    adapter->Initialize(list, &manager);
    queue().runOnce();
    auto* monitor = dynamic_cast<BatteryStatusTrevano*>(adapter->BatteryStatusManager());
    ASSERT_NE(monitor, nullptr);
    monitor->pmBatteryVoltage(3.9f);
    adapter->initializeBatteryCap();
    EXPECT_EQ(adapter->BatteryStatusManager(), monitor);
    EXPECT_EQ(monitor->voltageSamples().size(), 1u);
    EXPECT_EQ(backend->added.size(), 2u);
}

TEST_F(AdapterTest, DisconnectDropsTheMonitorAndTheNextSledGetsAFreshOne) {
    FakeSled sled = plugSled("SL100");
    adapter->Initialize(list, &manager);
    queue().runOnce();
    // Sets the shutdown flag so that there is a state which the next monitor could wrongly
    // inherit.
    adapter->forceBatterylowDown();
    EXPECT_TRUE(adapter->isLowBatteryShutdown());
    auto* old = dynamic_cast<BatteryStatusTrevano*>(adapter->BatteryStatusManager());
    ASSERT_NE(old, nullptr);
    std::weak_ptr<TrevanoDelegateObject> oldMonitor = old->weak_from_this();
    // Kept only to compare addresses; the object is gone by the time it is used.
    const TrevanoDelegateObject* oldId = old;

    adapter->trevanoDisconnected();
    // The recording backend stores raw pointers, so its lists don't keep the monitor alive. Expiry
    // shows that the last owner has let go.
    EXPECT_TRUE(oldMonitor.expired());
    EXPECT_EQ(adapter->BatteryStatusManager(), nullptr);
    EXPECT_FALSE(adapter->isLowBatteryShutdown());
    EXPECT_EQ(adapter->getBatteryStatus(), BatteryStatusUndefined);
    // Only the monitor is unregistered; the adapter stays, ready for the next sled.
    EXPECT_EQ(backend->removed, Delegates{oldId});
    // Its polls ended with it.
    backend->requests.clear();
    // Virtual time, so a long wait costs little and would reveal a poll that was still scheduled.
    queue().runFor(1000);
    EXPECT_TRUE(backend->requests.empty());

    // The fake sled is still plugged in, so its model can be read again. The empty sample list and
    // the cleared flag show that nothing came over from the old monitor.
    adapter->initializeBatteryCap();
    auto* fresh = dynamic_cast<BatteryStatusTrevano*>(adapter->BatteryStatusManager());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->voltageSamples().empty());
    EXPECT_FALSE(adapter->isLowBatteryShutdown());
}

// The connect event alone leads to the PM start, with no Initialize and no sled, but not within
// the call itself.
TEST_F(AdapterTest, ConnectedStartsPMAtTheNextTurn) {
    adapter->trevanoConnected();
    EXPECT_EQ(backend->pmStarts, 0);
    queue().runOnce();
    EXPECT_EQ(backend->pmStarts, 1);
}

// The adapter inside the real backend.
class BackendAdapterTest : public HostTest {
protected:
    // The sled is plugged in before the shared device is fetched. An ASSERT here leaves only this
    // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void start(const std::string& model) {
        sled = std::make_unique<FakeSled>(plugSled(model));
        device = Trevano::sharedTrevanoDevice();
        real = dynamic_cast<TrevanoReal*>(device->TrevanoM());
        ASSERT_NE(real, nullptr);
    }
    BatteryStatusProtocol* monitor() {
        auto adapter = real->batteryStatusAdapter_();
        // Null means either that there is no adapter yet or that the adapter has no monitor.
        return adapter ? adapter->BatteryStatusManager() : nullptr;
    }

    std::unique_ptr<FakeSled> sled;
    Trevano* device = nullptr;
    TrevanoReal* real = nullptr;
};

TEST_F(BackendAdapterTest, TheFacadeReadsTheBatteryThroughTheAdapter) {
    ASSERT_NO_FATAL_FAILURE(start("SL100"));
    // No adapter yet: the values 0.
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusPowerSourceConnected);
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusNotCharging);
    queue().runFor(0.1);
    ASSERT_NE(dynamic_cast<BatteryStatusTrevano*>(monitor()), nullptr);
    // With a monitor but no reading yet, this model answers with zero bars rather than undefined.
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatus0Of4Bars);
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusUndefined);

    // Readings reach the monitor like any delegate, and its events reach the application.
    auto app = std::make_shared<BatteryEvents>();
    device->addTrevanoDelegate(app);
    // Sent through the backend's delegate list rather than to the monitor directly, so the test
    // also proves that the monitor is registered there.
    deliver<&TrevanoPrivateEventsProtocol::pmBatteryVoltage>(*real->delegateNodeArray_(), 3.9f);
    deliver<&TrevanoPrivateEventsProtocol::pmChargeStatus>(*real->delegateNodeArray_(),
                                                           ChargeStatusNotCharging);
    // 3.9 V gives "bars:1", which is BatteryStatus4Of4Bars, and "charge:0" is not charging.
    EXPECT_EQ(app->take(), (Events{"bars:1", "charge:0"}));
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatus4Of4Bars);
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusNotCharging);
}

TEST_F(BackendAdapterTest, UnplugAndReplugStartAFreshMonitor) {
    ASSERT_NO_FATAL_FAILURE(start("SL100"));
    queue().runFor(0.1);
    auto* first = dynamic_cast<BatteryStatusTrevano*>(monitor());
    ASSERT_NE(first, nullptr);
    std::weak_ptr<TrevanoDelegateObject> firstMonitor = first->weak_from_this();
    first->pmBatteryVoltage(2.7f);  // shutdown: the scanner parts may not connect
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()),
              ProtocolConnectionStatusBatteryDepleted);

    sled->unplug();
    queue().runFor(0.5);
    EXPECT_TRUE(firstMonitor.expired());
    EXPECT_EQ(monitor(), nullptr);
    // The value is now undefined, not 0 as at the start: the adapter is there but has no monitor.
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusUndefined);

    FakeSled second = plugSled("SL200");
    // Connecting works at once, before the queue has run for the second sled, because the shutdown
    // flag went away with the first monitor.
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusConnected);
    queue().runFor(0.5);
    auto* replaced = dynamic_cast<BatteryStatusSolvani*>(monitor());
    ASSERT_NE(replaced, nullptr);
    EXPECT_FALSE(replaced->isLowBatteryShutdown());
    EXPECT_EQ(replaced->getBatteryStatus(), BatteryStatusUndefined);
}

}  // namespace
}  // namespace trevano
