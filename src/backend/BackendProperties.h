#pragma once

// The eight properties of the backend interface, stored the same way by both backends, and the
// declarations of the operations that each backend writes itself.

#include <atomic>
#include <memory>

#include "trevano/backend/TrevanoProtocol.h"

// The override declaration of one entry of the operation list, for the backends:
// TREVANO_OPERATIONS(TREVANO_BACKEND_OVERRIDE) declares every operation of the backend interface,
// so that a new entry is a build failure until each backend has its body.
#define TREVANO_BACKEND_OVERRIDE(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                              \
    (result TREVANO_OP_BACKEND_NAME(kind, name) params override;)

namespace trevano {

class BackendProperties : public TrevanoProtocol {
public:
    std::shared_ptr<DelegateList> delegateNodeArray_() override { return delegateNodes_; }
    void setDelegateNodeArray_(std::shared_ptr<DelegateList> list) override {
        delegateNodes_ = std::move(list);
    }
    std::shared_ptr<ProtocolControllerMap> protocolControllers_() override { return controllers_; }
    void setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> map) override {
        controllers_ = std::move(map);
    }
    bool suppressConnectionEvents_() override { return suppressEvents_; }
    void setSuppressConnectionEvents_(bool suppress) override { suppressEvents_ = suppress; }
    std::shared_ptr<BatteryStatusAdapter> batteryStatusAdapter_() override {
        return batteryAdapter_;
    }
    void setBatteryStatusAdapter_(std::shared_ptr<BatteryStatusAdapter> adapter) override {
        batteryAdapter_ = std::move(adapter);
    }
    std::shared_ptr<UpgradefirmwareManager> upgradefirmware_() override { return upgradeManager_; }
    void setUpgradefirmware_(std::shared_ptr<UpgradefirmwareManager> manager) override {
        upgradeManager_ = std::move(manager);
    }
    bool pendingMSRShutdown_() override { return msrShutdownPending_.load(); }
    void setPendingMSRShutdown_(bool pending) override { msrShutdownPending_.store(pending); }
    double msrLastSwipeTime_() override { return msrLastSwipe_; }
    void setMsrLastSwipeTime_(double time) override { msrLastSwipe_ = time; }
    bool enableDebug_() override { return debugEnabled_; }
    void setEnableDebug_(bool enable) override { debugEnabled_ = enable; }

protected:
    // The delegate list starts empty with room for 5.
    BackendProperties() : delegateNodes_(std::make_shared<DelegateList>()) {
        delegateNodes_->reserve(5);
    }

    std::shared_ptr<DelegateList> delegateNodes_;
    std::shared_ptr<ProtocolControllerMap> controllers_;
    bool suppressEvents_ = false;
    std::shared_ptr<BatteryStatusAdapter> batteryAdapter_;
    std::shared_ptr<UpgradefirmwareManager> upgradeManager_;
    // True while an MSR close waits for the end of its guard. Atomic, so that it may be read
    // from any thread.
    std::atomic<bool> msrShutdownPending_{false};
    double msrLastSwipe_ = 0.0;
    bool debugEnabled_ = false;
};

}  // namespace trevano
