#pragma once

// Battery monitor of the first sled model, whose PM controller reports only the raw battery
// voltage and the charge status. It polls both through the facade, averages the last few
// voltage readings, turns the average into bars, reports changes, warns when the battery runs low
// and, when it is empty, asks its manager to shut the decoder and MSR off.
//
// It hears the PM readings as a delegate of the facade (it registers itself when made) and the
// phone's own battery-state changes through the notification centre.
//
// Polling: a start polls at once and then every second; 5 seconds after the start that began
// monitoring the one-second poll gives way to the regular poll every `monitoringInterval`
// seconds. There is never more than one regular-poll chain, whatever the sequence of starts and
// stops, and a stop ends every pending poll.
//
// Threading: main thread only; its timers run on host::MainQueue.

#include <cstddef>
#include <memory>
#include <vector>

#include "battery/BatteryStateReport.h"
#include "battery/BatteryStatusProtocol.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

class BatteryStatusTrevano final : public TrevanoDelegate<BatteryStatusTrevano>,
                                   public BatteryStatusProtocol,
                                   public std::enable_shared_from_this<BatteryStatusTrevano> {
    struct Token {};

public:
    // Makes a monitor and registers it with the facade.
    // Made for `backend`, which outlives the monitor; the monitor registers itself as its delegate.
    static std::shared_ptr<BatteryStatusTrevano> create(TrevanoProtocol& backend);
    BatteryStatusTrevano(Token, TrevanoProtocol& backend);
    ~BatteryStatusTrevano() override;
    BatteryStatusTrevano(const BatteryStatusTrevano&) = delete;
    BatteryStatusTrevano& operator=(const BatteryStatusTrevano&) = delete;

    // BatteryStatusProtocol.
    void Initialize(std::shared_ptr<DelegateList> delegateList,
                    BatteryStatusManagerProtocol* delegate) override;
    void startActiveBatteryMonitoring() override;
    void stopActiveBatteryMonitoring() override;
    BatteryStatus getBatteryStatus() override;
    ChargeStatus getChargeStatus() override { return currentChargeStatus; }
    void responseBatteryQuery() override {}
    bool isLowBatteryShutdown() override { return lowBatteryShutdownMode; }
    void clearBatteryInfo() override;
    // Drives the monitor into shutdown through the normal reading path.
    void forceBatteryLowShutDown() override;
    BatteryState lastBatteryState() const override { return stateReport_.last(); }

    // PM readings.
    void pmBatteryVoltage(float voltage) override;
    void pmChargeStatus(ChargeStatus status) override;

    // The phone's battery state changed: ask the sled for its charge status shortly after.
    void iosPowerStateChange(const host::Notification& notification);

    // Read-only views for diagnostics and tests.
    float batteryVoltage() const { return currentBatteryVoltage; }
    BatteryStatus reportedBatteryStatus() const { return currentBatteryStatus; }
    const std::vector<float>& voltageSamples() const { return samples; }
    bool monitoring() const { return isMonitoring; }
    // Percentage (off the discharge curve), averaged voltage and charge status; nothing known
    // before the first reading.
    BatteryState batteryState() const;

    static constexpr std::size_t sampleSize = 3;
    static constexpr double monitoringInterval = 150.0;
    static constexpr double powerReadyPeriod = 1.0;
    static constexpr double powerReadyDuration = 5.0;
    static constexpr double powerStateDelay = 0.5;

private:
    // Raises an event on the delegate list, when there is one.
    template <auto Member, class... Args>
    void notify(const Args&... args) {
        if (delegateList_) deliver<Member>(*delegateList_, args...);
    }
    void registerForPowerStateChanges();
    void PowerReadytimerout();
    void powerReadyEnd();
    void monitor();
    void checkBatterylow();
    void reportBatteryStatusIfChanged();
    void reportBatteryState() { stateReport_.report(delegateList_, batteryState()); }

    float currentBatteryVoltage = -1.0f;
    ChargeStatus currentChargeStatus = ChargeStatusUndefined;
    BatteryStatus currentBatteryStatus = BatteryStatusUndefined;
    std::vector<float> samples;
    bool isMonitoring = false;
    bool checkPending = false;
    bool lowBatteryShutdownMode = false;
    bool cleared_ = false;
    std::shared_ptr<DelegateList> delegateList_;
    TrevanoProtocol* backend_;
    host::Observation powerStateObservation_;
    BatteryStatusManagerProtocol* delegate_ = nullptr;
    BatteryStateReport stateReport_{true};

    // Pending work on the main queue, cancelled with the monitor at the latest.
    host::Timer m_powerReadyTimer;  // the one-second poll
    host::Timer powerReadyEnd_;     // its end, 5 seconds after a start
    host::Timer nextTick_;          // the next regular poll
};

}  // namespace trevano
