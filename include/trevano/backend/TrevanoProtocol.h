#pragma once

// Backend plumbing: applications use Trevano.h and the headers beside it (include/trevano/).
// The facade shows this interface as TrevanoM(); an application needs it only to reach a
// backend past the facade.
//
// The backend interface: every operation and property that both backends (the real sled and
// the emulated one) provide. The facade Trevano forwards to it; applications use the facade.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "trevano/TrevanoEvents.h"
#include "trevano/TrevanoOperations.h"
#include "trevano/Types.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

class BatteryStatusAdapter;
class UpgradefirmwareManager;

// The open channels, one per connected protocol, keyed by protocol string.
using ProtocolControllerMap = std::map<std::string, std::shared_ptr<ProtocolController>>;

class TrevanoProtocol {
public:
    virtual ~TrevanoProtocol() = default;

    // The operations, from the one list in TrevanoOperations.h.
#define TREVANO_PURE_VIRTUAL(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                          \
    (virtual result TREVANO_OP_BACKEND_NAME(kind, name) params = 0;)
    TREVANO_OPERATIONS(TREVANO_PURE_VIRTUAL)
#undef TREVANO_PURE_VIRTUAL

    // Properties.
    virtual std::shared_ptr<DelegateList> delegateNodeArray_() = 0;
    virtual void setDelegateNodeArray_(std::shared_ptr<DelegateList> list) = 0;
    // None until the first connect that passes the firmware checks.
    virtual std::shared_ptr<ProtocolControllerMap> protocolControllers_() = 0;
    virtual void setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> map) = 0;
    virtual bool suppressConnectionEvents_() = 0;
    virtual void setSuppressConnectionEvents_(bool suppress) = 0;
    virtual std::shared_ptr<BatteryStatusAdapter> batteryStatusAdapter_() = 0;
    virtual void setBatteryStatusAdapter_(std::shared_ptr<BatteryStatusAdapter> adapter) = 0;
    virtual std::shared_ptr<UpgradefirmwareManager> upgradefirmware_() = 0;
    virtual void setUpgradefirmware_(std::shared_ptr<UpgradefirmwareManager> manager) = 0;
    virtual bool pendingMSRShutdown_() = 0;
    virtual void setPendingMSRShutdown_(bool pending) = 0;
    virtual double msrLastSwipeTime_() = 0;
    virtual void setMsrLastSwipeTime_(double time) = 0;
    virtual bool enableDebug_() = 0;
    virtual void setEnableDebug_(bool enable) = 0;
};

// Asks a battery monitor's manager (the real backend) to shut the scanner parts down.
class BatteryStatusManagerProtocol {
public:
    virtual ~BatteryStatusManagerProtocol() = default;
    virtual void lowBatteryShutoff() = 0;
};

}  // namespace trevano
