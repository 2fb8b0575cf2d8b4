// Connection lifecycle of the real sled: connecting and closing the three channels, the system's
// accessory and application notifications, the channels' broadcasts and the routing of bytes.

#include "battery/BatteryStatusAdapter.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "processors/PMDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/DTutilities.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"
#include "util/DispatchDelay.h"

namespace trevano {

namespace {

constexpr const char* kMinimumFirmware = "1.6.0";
constexpr double kWriteDelay = 0.25;
constexpr double kMSRCloseGuard = 1.0;  // seconds after the last MSR activity
constexpr double kMSRPollInterval = 0.05;

double now() {
    return host::MainQueue::main().now();
}

}  // namespace

bool TrevanoReal::isSledProtocolReady_(const std::string& protocolstr) {
    for (const auto& accessory : host::AccessoryManager::shared().connectedAccessories()) {
        for (const std::string& protocol : accessory->protocolStrings()) {
            if (protocol == protocolstr) return true;
        }
    }
    return false;
}

std::shared_ptr<ProtocolController> TrevanoReal::controllerFor(const std::string& protocol) const {
    if (!controllers_) return nullptr;
    auto it = controllers_->find(protocol);
    return it == controllers_->end() ? nullptr : it->second;
}

std::shared_ptr<ProtocolController> TrevanoReal::getDecoderController_() {
    return controllerFor(decoderProtocolString());
}
std::shared_ptr<ProtocolController> TrevanoReal::getMSRController_() {
    return controllerFor(msrProtocolString());
}
std::shared_ptr<ProtocolController> TrevanoReal::getPMController_() {
    return controllerFor(pmProtocolString());
}

ProtocolConnectionStatus TrevanoReal::connectProtocol_(const std::string& protocol) {
    const std::string firmware = getTrevanoFirmwareRevision_();
    if (firmware == "Not Available") return ProtocolConnectionUnableToConnectNOAccessary;
    if (DTutilities::compareVersionOneString(firmware, kMinimumFirmware) == VersionCompareOlder) {
        host::Log::write("The firmware (" + firmware +
                         ") on the Trevano sled is too old to work with this SDK. Please upgrade "
                         "to at least version " +
                         kMinimumFirmware);
        return ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware;
    }
    const std::string& decoder = decoderProtocolString();
    const std::string& msr = msrProtocolString();
    const std::string& pm = pmProtocolString();
    if (msrShutdownPending_.load() && protocol == msr) {
        while (msrShutdownPending_.load()) host::MainQueue::main().sleepFor(kMSRPollInterval);
    }
    if (!controllers_) controllers_ = std::make_shared<ProtocolControllerMap>();
    if (std::shared_ptr<ProtocolController> existing = controllerFor(protocol)) {
        existing->setIsConnected(true);
        return ProtocolConnectionStatusAlreadyConnected;
    }
    const bool lowBattery = batteryAdapter_ && batteryAdapter_->isLowBatteryShutdown();
    for (const auto& accessory : host::AccessoryManager::shared().connectedAccessories()) {
        for (const std::string& offered : accessory->protocolStrings()) {
            if (offered != protocol) continue;
            double startUpDelay = 0.0;
            if (offered == decoder) {
                startUpDelay = 0.75;
                if (lowBattery) return ProtocolConnectionStatusBatteryDepleted;
            } else if (offered == msr) {
                msrLastSwipe_ = now();
                startUpDelay = 1.0;
                if (lowBattery) return ProtocolConnectionStatusBatteryDepleted;
            } else if (offered == pm) {
                startUpDelay = 0.0;
            } else {
                continue;
            }
            std::shared_ptr<ProtocolController> channel =
                ProtocolController::initWithDelays(startUpDelay, kWriteDelay);
            channel->setIsConnected(true);
            channel->setupControllerForAccessory(accessory, offered);
            switch (channel->openSession()) {
                case SessionOpenSuccessfully:
                    (*controllers_)[protocol] = channel;
                    return ProtocolConnectionStatusConnected;
                case SessionAlreadyExisting:
                    return ProtocolConnectionStatusConnected;
                default:
                    return ProtocolConnectionStatusUnableToConnect;
            }
        }
    }
    return ProtocolConnectionStatusUnableToConnect;
}

void TrevanoReal::closeChannel(const std::string& protocol) {
    std::shared_ptr<ProtocolController> channel = controllerFor(protocol);
    if (!channel) return;
    channel->closeSession();
    channel->setIsConnected(false);
    controllers_->erase(protocol);
}

void TrevanoReal::disconnectProtocol_(const std::string& protocol) {
    if (protocol != msrProtocolString()) {
        closeChannel(protocol);
        return;
    }
    // A close already in progress finishes the job.
    if (msrShutdownPending_.exchange(true)) return;
    // The reader needs a moment after its last activity before its channel may close.
    if (now() - msrLastSwipe_ <= kMSRCloseGuard) host::MainQueue::main().sleepFor(1.0);
    closeChannel(protocol);
    msrShutdownPending_.store(false);
}

void TrevanoReal::suppressConnectionEventsWithDuration_(double seconds) {
    suppressEvents_ = true;
    std::weak_ptr<bool> alive = alive_;
    host::MainQueue::main().postAfter(dispatchDelay(seconds), [this, alive] {
        if (!alive.expired()) suppressEvents_ = false;
    });
}

void TrevanoReal::lowBatteryShutoff() {
    disconnectProtocol_(msrProtocolString());
    disconnectProtocol_(decoderProtocolString());
}

void TrevanoReal::sledDidConnect_(const host::Notification& notification) {
    (void)notification;
    if (suppressEvents_) return;
    if (batteryAdapter_) batteryAdapter_->initializeBatteryCap();
    std::weak_ptr<bool> alive = alive_;
    host::MainQueue::main().postAfter(1.0, [this, alive] {
        if (alive.expired()) return;
        forEachDelegate(*delegateNodes_, EventCallback::trevanoConnected,
                        [this](TrevanoDelegateObject& d) {
                            const std::string name = getTrevanoName_();
                            if (name.find("Trevano") != std::string::npos ||
                                name.find("SL") != std::string::npos) {
                                d.trevanoConnected();
                            }
                        });
    });
    suppressConnectionEventsWithDuration_(1.0);
}

void TrevanoReal::sledDidDisconnect_(const host::Notification& notification) {
    (void)notification;
    if (suppressEvents_) return;
    disconnectProtocol_(decoderProtocolString());
    disconnectProtocol_(msrProtocolString());
    disconnectProtocol_(pmProtocolString());
    deliver<&TrevanoEventsProtocol::trevanoDisconnected>(*delegateNodes_);
}

void TrevanoReal::enteringBackground_(const host::Notification& notification) {
    (void)notification;
    disconnectProtocol_(msrProtocolString());
    std::weak_ptr<bool> alive = alive_;
    host::MainQueue::main().post([this, alive] {
        if (!alive.expired() && batteryAdapter_) batteryAdapter_->stopActiveBatteryMonitoring();
    });
    disconnectProtocol_(pmProtocolString());
}

void TrevanoReal::enteringForeground_(const host::Notification& notification) {
    (void)notification;
    connectProtocol_(pmProtocolString());
    std::weak_ptr<bool> alive = alive_;
    host::MainQueue::main().post([this, alive] {
        if (!alive.expired() && batteryAdapter_) batteryAdapter_->startActiveBatteryMonitoring();
    });
}

void TrevanoReal::sledProtocolDidReady_(const host::Notification& notification) {
    auto channel = std::dynamic_pointer_cast<ProtocolController>(notification.sender);
    if (!channel) return;
    const std::string& protocol = channel->protocolString();
    const bool isPM = protocol == pmProtocolString();
    if (isPM && batteryAdapter_) batteryAdapter_->initializeBatteryCap();
    if (protocol == decoderProtocolString()) {
        deliver<&TrevanoEventsProtocol::decoderReady>(*delegateNodes_);
    } else if (protocol == msrProtocolString()) {
        deliver<&TrevanoEventsProtocol::msrReady>(*delegateNodes_);
    } else if (isPM) {
        // Each delegate hears pmReady a little later, if it still exists then.
        for (const DelegateNodePointer& node : DelegateList(*delegateNodes_)) {
            DelegatePointer d = node->delegate();
            if (!d || !d->implements(EventCallback::pmReady)) continue;
            host::MainQueue::main().postAfter(0.75, [node] {
                if (DelegatePointer later = node->delegate()) later->pmReady();
            });
        }
    }
    std::weak_ptr<bool> alive = alive_;
    if (isPM) {
        host::MainQueue::main().postAfter(1.0, [this, alive] {
            if (alive.expired()) return;
            if (requestTriggerKeyStatus_() == TriggerKeyStatusEnabled) {
                enableTriggerKey_();
            } else if (requestTriggerKeyStatus_() == TriggerKeyStatusDisabled) {
                disableTriggerKey_();
            }
        });
    }
    std::weak_ptr<ProtocolController> weakChannel = channel;
    host::MainQueue::main().post([weakChannel] {
        if (auto c = weakChannel.lock()) c->ExcuteCommandQueue();
    });
}

void TrevanoReal::receivedAccessoryData_(const host::Notification& notification) {
    auto channel = std::dynamic_pointer_cast<ProtocolController>(notification.sender);
    if (!channel) return;
    const Bytes data = channel->readData(channel->readBytesAvailable());
    // The processors walk the delegates as they were when the bytes arrived.
    const DelegateList delegates = *delegateNodes_;
    const std::string& protocol = channel->protocolString();
    if (protocol == decoderProtocolString()) {
        DecoderDataProcessor::sharedDecoderDataProcessor()->processesData(data, delegates);
    } else if (protocol == msrProtocolString()) {
        msrLastSwipe_ = now();
        MSRDataProcessor::sharedMSRDataProcessor()->processesData(data, delegates);
    } else if (protocol == pmProtocolString()) {
        PMDataProcessor* pm = PMDataProcessor::sharedPMDataProcessor();
        pm->processesData(data, delegates);
        // The request may also sit behind another packet when the link joined two reads.
        if (pm->requestiDeviceVoltage(data) ||
            PMDataProcessor::readAsksForPhoneBatteryLevel(data)) {
            feedbackBatteryQuery_();
        }
    }
}

}  // namespace trevano
