#pragma once

// Battery monitor of the second sled model, whose smart battery sends a detail record with its
// charge percentage on its own. The monitor keeps the last record, turns the percentage into
// bars, reports changes, warns when the battery runs low and, when it is empty, asks its manager
// to shut the decoder and MSR off. It does no polling of its own: each record is followed by one
// charge-status request, 2 seconds later.
//
// It hears the sled's reports as a delegate of the facade (it registers itself when made).
//
// Threading: main thread only.

#include <memory>

#include "battery/BatteryStateReport.h"
#include "battery/BatteryStatusProtocol.h"
#include "trevano/TrevanoEvents.h"

namespace trevano {

class BatteryStatusSolvani final : public TrevanoDelegate<BatteryStatusSolvani>,
                                   public BatteryStatusProtocol,
                                   public std::enable_shared_from_this<BatteryStatusSolvani> {
    struct Token {};

public:
    // Makes a monitor and registers it with the facade.
    // Made for `backend`, which outlives the monitor; the monitor registers itself as its delegate.
    static std::shared_ptr<BatteryStatusSolvani> create(TrevanoProtocol& backend);
    BatteryStatusSolvani(Token, TrevanoProtocol& backend) : backend_(&backend) {}
    ~BatteryStatusSolvani() override;
    BatteryStatusSolvani(const BatteryStatusSolvani&) = delete;
    BatteryStatusSolvani& operator=(const BatteryStatusSolvani&) = delete;

    // BatteryStatusProtocol. The sled reports on its own, so starting and stopping do nothing.
    void Initialize(std::shared_ptr<DelegateList> delegateList,
                    BatteryStatusManagerProtocol* delegate) override;
    void startActiveBatteryMonitoring() override {}
    void stopActiveBatteryMonitoring() override {}
    BatteryStatus getBatteryStatus() override { return currentBatteryStatus; }
    ChargeStatus getChargeStatus() override { return currentChargeStatus; }
    // Answers with the last detail record (an empty one before the first).
    void responseBatteryQuery() override;
    bool isLowBatteryShutdown() override { return lowBatteryShutdownMode; }
    void clearBatteryInfo() override;
    void forceBatteryLowShutDown() override;
    BatteryState lastBatteryState() const override { return stateReport_.last(); }

    // Sled reports.
    void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& info) override;
    void pmChargeStatus(ChargeStatus status) override;
    // The smart battery's percentage is what counts; the raw voltage is not used.
    void pmBatteryVoltage(float voltage) override { (void)voltage; }

    const solvaniBatteryDetailInfo& batteryInfo() const { return SolvaniBatteryInfo; }
    // The last record's percentage and voltage, and the charge status; a value the record does
    // not vouch for (not valid, a percentage above 100, no voltage) is not known.
    BatteryState batteryState() const;

    static constexpr double chargeStatusDelay = 2.0;

private:
    // Raises an event on the delegate list, when there is one.
    template <auto Member, class... Args>
    void notify(const Args&... args) {
        if (delegateList_) deliver<Member>(*delegateList_, args...);
    }
    void updateBatteryStatus(unsigned percentage);
    void shutDown();
    void reportBatteryState() { stateReport_.report(delegateList_, batteryState()); }

    ChargeStatus currentChargeStatus = ChargeStatusUndefined;
    BatteryStatus currentBatteryStatus = BatteryStatusUndefined;
    bool lowBatteryShutdownMode = false;
    solvaniBatteryDetailInfo SolvaniBatteryInfo{};
    std::shared_ptr<DelegateList> delegateList_;
    TrevanoProtocol* backend_;
    BatteryStatusManagerProtocol* delegate_ = nullptr;
    bool haveRecord_ = false;
    BatteryStateReport stateReport_{false};
};

}  // namespace trevano
