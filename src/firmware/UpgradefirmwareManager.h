#pragma once

// Sends a firmware image to the sled. For now it holds what the backend gives it at start-up: the
// delegate list (the backend's own list object) and whether the sled is the second model.

#include <memory>

#include "trevano/TrevanoEvents.h"
#include "trevano/TrevanoProtocol.h"

namespace trevano {

class UpgradefirmwareManager : public TrevanoDelegate<UpgradefirmwareManager> {
public:
    // `backend` owns the manager and outlives it.
    explicit UpgradefirmwareManager(TrevanoProtocol& backend) : backend_(&backend) {}
    TrevanoProtocol& backend() const { return *backend_; }

    std::shared_ptr<DelegateList> delegateList() const { return delegateList_; }
    void setDelegateList(std::shared_ptr<DelegateList> list) { delegateList_ = std::move(list); }
    bool isSolvani() const { return isSolvani_; }
    void setIsSolvani(bool solvani) { isSolvani_ = solvani; }

private:
    TrevanoProtocol* backend_;
    std::shared_ptr<DelegateList> delegateList_;
    bool isSolvani_ = false;
};

}  // namespace trevano
