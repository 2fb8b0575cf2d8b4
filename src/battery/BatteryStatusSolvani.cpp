/*
 * Keeps the sled's last battery record and charge status and turns them into events for the
 * delegate list. A record enters through responseBatteryInformationFromNotification, which warns
 * or shuts down, then updates the bars, then reports the combined state; pmChargeStatus brings in
 * the charging side, which overrides the bars. Initialize has to come before the first record if
 * its events are to be heard, since without a list they are dropped. clearBatteryInfo ends the
 * monitor's time as a delegate of the backend.
 */
#include "battery/BatteryStatusSolvani.h"

#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

constexpr unsigned kWarningFrom = 6;
constexpr unsigned kWarningTo = 10;

BatteryStatus barsForPercentage(unsigned p) {
    if (p >= 91 && p <= 100) return BatteryStatus4Of4Bars;
    if (p >= 61 && p <= 90) return BatteryStatus3Of4Bars;
    if (p >= 41 && p <= 60) return BatteryStatus2Of4Bars;
    if (p >= 21 && p <= 40) return BatteryStatus1Of4Bars;
    if (p >= 1 && p <= 20) return BatteryStatus0Of4Bars;
    // 0 and anything above 100 say nothing reliable about the charge.
    return BatteryStatusUndefined;
}

}  // namespace

std::shared_ptr<BatteryStatusSolvani> BatteryStatusSolvani::create(TrevanoProtocol& backend) {
    auto monitor = std::make_shared<BatteryStatusSolvani>(Token{}, backend);
    backend.addTrevanoDelegate_(monitor);
    return monitor;
}

BatteryStatusSolvani::~BatteryStatusSolvani() = default;

void BatteryStatusSolvani::Initialize(std::shared_ptr<DelegateList> delegateList,
                                      BatteryStatusManagerProtocol* delegate) {
    delegateList_ = std::move(delegateList);
    delegate_ = delegate;
}

void BatteryStatusSolvani::responseBatteryInformationFromNotification(
    const solvaniBatteryDetailInfo& info) {
    // Each record decides the shutdown mode afresh: 0 percent sets it again in shutDown below, and
    // updateBatteryStatus drops it once more if the sled is charging.
    lowBatteryShutdownMode = false;
    SolvaniBatteryInfo = info;
    haveRecord_ = true;
    const unsigned p = info.percentage;
    // The charge status follows every battery report.
    std::weak_ptr<BatteryStatusSolvani> weak = weak_from_this();
    // The weak pointer lets the monitor go within the 2 seconds; the request is then skipped.
    host::MainQueue::main().postAfter(chargeStatusDelay, [weak] {
        if (auto self = weak.lock()) self->backend_->requestChargeStatus_();
    });
    if (p >= kWarningFrom && p <= kWarningTo) {
        notify<&TrevanoEventsProtocol::pmLowBatteryWarning>();
    } else if (p == 0) {
        shutDown();
    }
    updateBatteryStatus(p);
    reportBatteryState();
}

BatteryState BatteryStatusSolvani::batteryState() const {
    BatteryState state;
    state.chargeStatus = currentChargeStatus;
    const solvaniBatteryDetailInfo& info = SolvaniBatteryInfo;
    if (haveRecord_ && info.valid) {
        if (info.percentage <= 100) state.percent = info.percentage;
        if (info.voltage > 0.0) state.voltage = static_cast<float>(info.voltage);
    }
    return state;
}

// The mode is set even without a delegate list, but then neither the event nor the manager's
// shutoff follows. With a list, the delegates hear first and the manager acts after them.
void BatteryStatusSolvani::shutDown() {
    lowBatteryShutdownMode = true;
    if (!delegateList_) return;
    deliver<&TrevanoEventsProtocol::pmLowBatteryShutdown>(*delegateList_);
    if (delegate_) delegate_->lowBatteryShutoff();
}

void BatteryStatusSolvani::updateBatteryStatus(unsigned percentage) {
    BatteryStatus status;
    if (currentChargeStatus == ChargeStatusCharging) {
        status = BatteryStatusPowerSourceConnected;
        lowBatteryShutdownMode = false;
    } else {
        status = barsForPercentage(percentage);
    }
    // Only a change is announced: going from 75 to 65 percent stays at three bars and raises
    // nothing, while 60 drops to two and raises one event.
    if (status == currentBatteryStatus) return;
    currentBatteryStatus = status;
    notify<&TrevanoEventsProtocol::pmBatteryStatusChange>(status);
}

void BatteryStatusSolvani::pmChargeStatus(ChargeStatus status) {
    if (status != currentChargeStatus) {
        currentChargeStatus = status;
        notify<&TrevanoEventsProtocol::pmChargeStatusChange>(status);
    }
    // The bars are reported again with the next detail record.
    if (currentChargeStatus == ChargeStatusCharging) {
        // getBatteryStatus shows the power source at once, without waiting for a record.
        currentBatteryStatus = BatteryStatusPowerSourceConnected;
    }
    reportBatteryState();
}

void BatteryStatusSolvani::responseBatteryQuery() {
    if (!delegateList_) return;
    const solvaniBatteryDetailInfo info = SolvaniBatteryInfo;
    deliver<&TrevanoEventsProtocol::responseBatteryDetailInformation>(*delegateList_, info);
}

void BatteryStatusSolvani::forceBatteryLowShutDown() {
    shutDown();
}

void BatteryStatusSolvani::clearBatteryInfo() {
    currentBatteryStatus = BatteryStatusUndefined;
    currentChargeStatus = ChargeStatusUndefined;
    SolvaniBatteryInfo.percentage = 0;
    // The sled is gone: an application that shows the battery hears that nothing is known now.
    haveRecord_ = false;
    reportBatteryState();
    // The monitor must be owned by a shared_ptr here, or shared_from_this throws.
    backend_->removeTrevanoDelegate_(shared_from_this());
}

}  // namespace trevano
