#include "real/TrevanoReal.h"

#include "backend/DelegateRegistry.h"
#include "backend/SledFields.h"
#include "battery/BatteryStatusAdapter.h"
#include "device/TrevanoUtility.h"
#include "firmware/UpgradefirmwareManager.h"
#include "processors/DataProcessor.h"
#include "processors/SharedProcessors.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

namespace {

constexpr const char* kShortVersion = "3.03.1399";
constexpr const char* kBuildNumber = "201602171247";

}  // namespace

TrevanoReal::TrevanoReal()
    : services_{ChannelService(descriptorOf(ChannelKind::Decoder), *this),
                ChannelService(descriptorOf(ChannelKind::MSR), *this),
                ChannelService(descriptorOf(ChannelKind::PM), *this)} {
    // Nothing an earlier backend left in the processors belongs to this one.
    resetSharedProcessors();
    suppressEvents_ = false;
    // Requests that end without their answer are reported to this backend's delegates.
    for (ChannelService& s : services_) {
        requestEnds_.push_back(s.descriptor().processor()->setRequestEndHandler(
            [this](const DataRequestInfo& record, RequestUnansweredReason reason) {
                deliver<&TrevanoEventsProtocol::requestUnanswered>(*delegateNodes_,
                                                                   record.requestType(), reason);
            }));
    }
    later(0.0, [this] {
        auto adapter = std::make_shared<BatteryStatusAdapter>(*this);
        batteryAdapter_ = adapter;
        adapter->Initialize(delegateNodes_, this);
    });
    upgradeManager_ = std::make_shared<UpgradefirmwareManager>(*this);
    later(0.0,
          [this] { upgradeManager_->setIsSolvani(TrevanoUtility::getDeviceType() == SOLVANI); });
    upgradeManager_->setDelegateList(delegateNodes_);
    // The MSR close guard's flag and time start cleared in their service.
    debugEnabled_ = false;
}

TrevanoReal::~TrevanoReal() {
    // Nothing calls back into this backend while it goes.
    requestEnds_.clear();
    later_.clear();
    for (ChannelService& s : services_) {
        s.closeTimer.reset();
        s.sessionEnded.reset();
    }
    greetings_.clear();
    observations_.clear();
    // The monitors and the upgrade manager call back into this backend while they stop, so they
    // go while it is still whole.
    if (batteryAdapter_) batteryAdapter_->stopActiveBatteryMonitoring();
    batteryAdapter_.reset();
    upgradeManager_.reset();
}

// Debug and delegates.

void TrevanoReal::enableTrevanoDebug_(bool enable) {
    debugEnabled_ = enable;
}
bool TrevanoReal::debug_() {
    return debugEnabled_;
}

bool TrevanoReal::registerDelegate(const DelegatePointer& delegate) {
    if (!registry::add(*delegateNodes_, delegate)) return false;
    if (!observations_.empty()) return true;
    registerForNotificationsOnce();
    // A sled plugged before anyone listened is announced as a plug would be.
    if (sledAccessory()) scheduleGreeting();
    return true;
}

void TrevanoReal::addTrevanoDelegate_(const DelegatePointer& delegate) {
    registerDelegate(delegate);
}

void TrevanoReal::addApplicationDelegate_(const DelegatePointer& delegate) {
    if (registerDelegate(delegate)) catchUpLateDelegate(delegate);
}

namespace {

bool batteryKnown(const BatteryState& state) {
    return state.percent || state.voltage || state.chargeStatus != ChargeStatusUndefined;
}

}  // namespace

void TrevanoReal::catchUpLateDelegate(const DelegatePointer& delegate) {
    // Judged now: a greeting still on its way reaches this delegate with the others, and a state
    // that changes before the queue runs this reaches it with the others too.
    const unsigned greeting = greeted_ && sledAccessory() ? greetingCount_ : 0;
    const BatteryState battery = batteryState_();
    if (greeting == 0 && !batteryKnown(battery)) return;
    std::weak_ptr<TrevanoDelegateObject> weak = delegate;
    later(0.0, [this, weak, greeting, battery] {
        const DelegatePointer d = weak.lock();
        if (!d) return;
        const DelegateList alone = registry::nodesOf(*delegateNodes_, d.get());
        if (alone.empty()) return;  // removed meanwhile
        if (greeting != 0 && greeted_ && greetingCount_ == greeting) {
            deliver<&TrevanoEventsProtocol::trevanoConnected>(alone);
        }
        if (batteryKnown(battery) && batteryState_() == battery) {
            deliver<&TrevanoEventsProtocol::batteryStateChanged>(alone, battery);
        }
    });
}

void TrevanoReal::removeTrevanoDelegate_(const DelegatePointer& delegate) {
    registry::clear(*delegateNodes_, delegate.get());
    later(0.25, [this] { removeDeadDelegateNodes_(); });
}

void TrevanoReal::later(double seconds, host::MainQueue::Task task) {
    std::erase_if(later_, [](const host::Timer& t) { return !t.isActive(); });
    later_.push_back(host::MainQueue::main().after(seconds, std::move(task)));
}

void TrevanoReal::removeDeadDelegateNodes_() {
    registry::sweep(*delegateNodes_);
}

// Does not check for earlier registration: the caller must see observations_ empty first, or each
// notification would be handled twice.
void TrevanoReal::registerForNotificationsOnce() {
    host::NotificationCenter& center = host::NotificationCenter::defaultCenter();
    // Each registration ends with this backend.
    const auto observe = [&](const char* name,
                             void (TrevanoReal::*handler)(const host::Notification&)) {
        observations_.push_back(center.observe(
            name, [this, handler](const host::Notification& n) { (this->*handler)(n); }));
    };
    observe(host::AccessoryDidConnectNotification, &TrevanoReal::sledDidConnect_);
    observe(host::AccessoryDidDisconnectNotification, &TrevanoReal::sledDidDisconnect_);
    observe(host::ApplicationDidEnterBackgroundNotification, &TrevanoReal::enteringBackground_);
    observe(host::ApplicationWillEnterForegroundNotification, &TrevanoReal::enteringForeground_);
    // iOS posts accessory connect and disconnect notifications only after this call. The observers
    // for them are already in place, so none is missed in between.
    host::AccessoryManager::shared().registerForLocalNotifications();
    observe(AccessoryDataReceivedNotification, &TrevanoReal::receivedAccessoryData_);
    observe(SledProtocolReadyNotification, &TrevanoReal::sledProtocolDidReady_);
}

// Identity and versions.

std::shared_ptr<host::Accessory> TrevanoReal::sledAccessory() {
    return TrevanoUtility::sledAccessory();
}

std::string TrevanoReal::identityField(std::string (*field)(const host::Accessory&)) const {
    std::shared_ptr<host::Accessory> sled = sledAccessory();
    return sled ? field(*sled) : std::string(kSledFieldNotAvailable);
}

std::string TrevanoReal::getTrevanoName_() {
    return identityField([](const host::Accessory& a) { return a.name(); });
}
std::string TrevanoReal::getTrevanoModelNumber_() {
    return identityField([](const host::Accessory& a) { return a.modelNumber(); });
}
std::string TrevanoReal::getTrevanoSerialNumber_() {
    return identityField([](const host::Accessory& a) { return a.serialNumber(); });
}
// The processors' firmware source, set in sharedTrevanoDevice, asks for this too, so code that
// reads the revision must cope with "Not Available" in place of a number.
std::string TrevanoReal::getTrevanoFirmwareRevision_() {
    return identityField([](const host::Accessory& a) { return a.firmwareRevision(); });
}
std::string TrevanoReal::getTrevanoHardwareRevision_() {
    return identityField([](const host::Accessory& a) { return a.hardwareRevision(); });
}
std::string TrevanoReal::getTrevanoManufacturer_() {
    return identityField([](const host::Accessory& a) { return a.manufacturer(); });
}

std::optional<SledIdentity> TrevanoReal::attachedSled_() {
    const std::shared_ptr<host::Accessory> sled = sledAccessory();
    if (!sled) return std::nullopt;
    return SledIdentity{sled->name(),
                        sled->modelNumber(),
                        sled->serialNumber(),
                        sled->firmwareRevision(),
                        sled->hardwareRevision(),
                        sled->manufacturer()};
}

BatteryState TrevanoReal::batteryState_() {
    return batteryAdapter_ ? batteryAdapter_->batteryState() : BatteryState{};
}

std::string TrevanoReal::getSDKshortVersion_() {
    return kShortVersion;
}
std::string TrevanoReal::getSDKbuildNumber_() {
    return kBuildNumber;
}
// Short version, one space, build number: the result starts with "3.03.1399 ".
std::string TrevanoReal::getSDKfullVersion_() {
    return getSDKshortVersion_() + " " + getSDKbuildNumber_();
}

}  // namespace trevano
