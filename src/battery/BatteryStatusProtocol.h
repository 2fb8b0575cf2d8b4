#pragma once

// The interface of a battery monitor: one per sled model, owned by the battery adapter.

#include <memory>

#include "trevano/TrevanoEvents.h"
#include "trevano/backend/TrevanoProtocol.h"

namespace trevano {

class BatteryStatusProtocol {
public:
    virtual ~BatteryStatusProtocol() = default;
    virtual void Initialize(std::shared_ptr<DelegateList> delegateList,
                            BatteryStatusManagerProtocol* delegate) = 0;
    virtual void startActiveBatteryMonitoring() = 0;
    virtual void stopActiveBatteryMonitoring() = 0;
    virtual BatteryStatus getBatteryStatus() = 0;
    virtual ChargeStatus getChargeStatus() = 0;
    virtual void responseBatteryQuery() = 0;
    virtual bool isLowBatteryShutdown() = 0;
    virtual void clearBatteryInfo() = 0;
    virtual void forceBatteryLowShutDown() = 0;
    // What the delegates heard last through batteryStateChanged.
    virtual BatteryState lastBatteryState() const = 0;
};

}  // namespace trevano
