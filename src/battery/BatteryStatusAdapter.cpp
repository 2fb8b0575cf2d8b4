#include "battery/BatteryStatusAdapter.h"

#include "battery/BatteryStatusSolvani.h"
#include "battery/BatteryStatusTrevano.h"
#include "device/TrevanoUtility.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

void BatteryStatusAdapter::Initialize(std::shared_ptr<DelegateList> delegateList,
                                      BatteryStatusManagerProtocol* delegate) {
    delegateList_ = std::move(delegateList);
    delegate_ = delegate;
    std::weak_ptr<BatteryStatusAdapter> weak = weak_from_this();
    // The step holds only a weak reference, so it does nothing if the adapter is destroyed before
    // the queue reaches it.
    host::MainQueue::main().post([weak] {
        if (auto self = weak.lock()) {
            self->backend_->startPMHardware_();
            self->initializeBatteryCap();
        }
    });
}

void BatteryStatusAdapter::initializeBatteryCap() {
    if (monitor_) return;
    const SledType type = TrevanoUtility::getDeviceType();
    // Other models leave before the adapter registers itself, so nothing has changed and a later
    // call can try again.
    if (type != TREVANO && type != SOLVANI) return;
    std::shared_ptr<BatteryStatusProtocol> monitor = makeMonitor(type, *backend_);
    // The adapter follows the sled's connection from now on, whether or not a monitor exists.
    backend_->addTrevanoDelegate_(shared_from_this());
    if (!monitor) return;
    monitor_ = monitor;
    monitor->stopActiveBatteryMonitoring();
    // The monitor gets its delegates before it starts, so that its first reports have somewhere to
    // go.
    monitor->Initialize(delegateList_, delegate_);
    monitor->startActiveBatteryMonitoring();
}

void BatteryStatusAdapter::trevanoConnected() {
    std::weak_ptr<BatteryStatusAdapter> weak = weak_from_this();
    host::MainQueue::main().post([weak] {
        if (auto self = weak.lock()) self->backend_->startPMHardware_();
    });
}

void BatteryStatusAdapter::trevanoDisconnected() {
    if (!monitor_) return;
    // Moving the pointer out empties monitor_ first, so a delegate that asks for the status during
    // the clearing gets the undefined values. The local copy keeps the monitor alive until
    // clearBatteryInfo returns.
    std::shared_ptr<BatteryStatusProtocol> monitor = std::move(monitor_);
    monitor->stopActiveBatteryMonitoring();
    monitor->clearBatteryInfo();
}

void BatteryStatusAdapter::startActiveBatteryMonitoring() {
    if (monitor_) monitor_->startActiveBatteryMonitoring();
}

void BatteryStatusAdapter::stopActiveBatteryMonitoring() {
    if (monitor_) monitor_->stopActiveBatteryMonitoring();
}

void BatteryStatusAdapter::responseBatteryQuery() {
    if (monitor_) monitor_->responseBatteryQuery();
}

void BatteryStatusAdapter::forceBatterylowDown() {
    if (monitor_) monitor_->forceBatteryLowShutDown();
}

BatteryStatus BatteryStatusAdapter::getBatteryStatus() {
    return monitor_ ? monitor_->getBatteryStatus() : BatteryStatusUndefined;
}

ChargeStatus BatteryStatusAdapter::getChargeStatus() {
    return monitor_ ? monitor_->getChargeStatus() : ChargeStatusUndefined;
}

BatteryState BatteryStatusAdapter::batteryState() const {
    return monitor_ ? monitor_->lastBatteryState() : BatteryState{};
}

bool BatteryStatusAdapter::isLowBatteryShutdown() {
    return monitor_ ? monitor_->isLowBatteryShutdown() : false;
}

std::shared_ptr<BatteryStatusProtocol> BatteryStatusAdapter::makeMonitor(SledType type,
                                                                 TrevanoProtocol& backend) {
    switch (type) {
        case TREVANO:
            return BatteryStatusTrevano::create(backend);
        case SOLVANI:
            return BatteryStatusSolvani::create(backend);
        default:
            return nullptr;
    }
}

}  // namespace trevano
