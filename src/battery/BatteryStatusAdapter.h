#pragma once

// Hides the difference between the sled models' batteries: makes the monitor that fits the
// attached sled, forwards every call to it and answers with neutral values while there is none.
//
// Threading: main thread only; its deferred steps run on host::MainQueue.

#include <memory>

#include "battery/BatteryStatusProtocol.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/backend/TrevanoProtocol.h"

namespace trevano {

class BatteryStatusAdapter : public TrevanoDelegate<BatteryStatusAdapter>,
                             public std::enable_shared_from_this<BatteryStatusAdapter> {
public:
    // `backend` is the backend that owns the adapter; it outlives the adapter and its monitor.
    explicit BatteryStatusAdapter(TrevanoProtocol& backend) : backend_(&backend) {}

    void Initialize(std::shared_ptr<DelegateList> delegateList,
                    BatteryStatusManagerProtocol* delegate);
    // Makes the monitor for the attached sled model when there is none.
    void initializeBatteryCap();

    void trevanoConnected() override;
    void trevanoDisconnected() override;

    void startActiveBatteryMonitoring();
    void stopActiveBatteryMonitoring();
    void responseBatteryQuery();
    void forceBatterylowDown();
    BatteryStatus getBatteryStatus();
    ChargeStatus getChargeStatus();
    bool isLowBatteryShutdown();
    // What the monitor's delegates heard last; nothing known while there is no monitor.
    BatteryState batteryState() const;

    std::shared_ptr<DelegateList> delegateList() const { return delegateList_; }
    BatteryStatusManagerProtocol* delegate() const { return delegate_; }
    // The current monitor, or none.
    BatteryStatusProtocol* BatteryStatusManager() const { return monitor_.get(); }

    // Makes the monitor for a sled model (none for an unknown model).
    static std::shared_ptr<BatteryStatusProtocol> makeMonitor(SledType type,
                                                              TrevanoProtocol& backend);

private:
    std::shared_ptr<DelegateList> delegateList_;
    TrevanoProtocol* backend_;
    BatteryStatusManagerProtocol* delegate_ = nullptr;
    std::shared_ptr<BatteryStatusProtocol> monitor_;
};

}  // namespace trevano
