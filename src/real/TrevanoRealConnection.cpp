// Connection lifecycle of the real sled: connecting and closing the three channels, the system's
// accessory and application notifications, the channels' broadcasts and the routing of bytes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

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
constexpr double kGreetingDelay = 1.0;
constexpr double kConnectionEventWindow = 1.0;

double now() {
    return host::MainQueue::main().now();
}

// Why a channel that is no longer live closed.
ProtocolCloseReason deadChannelReason(const ProtocolController& channel) {
    const std::shared_ptr<host::Accessory> accessory = channel.accessory();
    return accessory && accessory->isConnected() ? ProtocolCloseReasonSessionEnded
                                                 : ProtocolCloseReasonUnplugged;
}

// The processor that reads the protocol's channel, or none.
DataProcessor* processorFor(const std::string& protocol) {
    if (protocol == decoderProtocolString())
        return DecoderDataProcessor::sharedDecoderDataProcessor();
    if (protocol == msrProtocolString()) return MSRDataProcessor::sharedMSRDataProcessor();
    if (protocol == pmProtocolString()) return PMDataProcessor::sharedPMDataProcessor();
    return nullptr;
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
    if (!controllers_) controllers_ = std::make_shared<ProtocolControllerMap>();
    if (std::shared_ptr<ProtocolController> existing = controllerFor(protocol)) {
        if (existing->isLive()) {
            // A close that waits for the MSR guard is given up: the open channel is kept.
            if (protocol == msr) cancelPendingMSRClose();
            existing->setIsConnected(true);
            return ProtocolConnectionStatusAlreadyConnected;
        }
        // Its accessory went away, or its session ended, unnoticed: a fresh channel replaces it.
        closeChannel(protocol, deadChannelReason(*existing));
        // A delegate may have connected the protocol while it heard of the close.
        if (controllerFor(protocol)) return connectProtocol_(protocol);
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
                case SessionOpenSuccessfully: {
                    (*controllers_)[protocol] = channel;
                    std::weak_ptr<bool> alive = alive_;
                    std::weak_ptr<ProtocolController> weak = channel;
                    channel->setSessionEndedHandler([this, alive, weak, protocol] {
                        if (alive.expired()) return;
                        const std::shared_ptr<ProtocolController> ended = weak.lock();
                        if (ended && controllerFor(protocol) == ended) {
                            closeChannel(protocol, deadChannelReason(*ended));
                        }
                    });
                    return ProtocolConnectionStatusConnected;
                }
                case SessionAlreadyExisting:
                    return ProtocolConnectionStatusConnected;
                default:
                    return ProtocolConnectionStatusUnableToConnect;
            }
        }
    }
    return ProtocolConnectionStatusUnableToConnect;
}

void TrevanoReal::closeChannel(const std::string& protocol, ProtocolCloseReason reason) {
    // A stop that waits for the MSR guard is still the application's, whatever closes it first.
    const bool stopAsked = protocol == msrProtocolString() && msrShutdownPending_.load();
    if (protocol == msrProtocolString()) cancelPendingMSRClose();
    std::shared_ptr<ProtocolController> channel = controllerFor(protocol);
    if (!channel) return;
    channel->closeSession();
    channel->setIsConnected(false);
    controllers_->erase(protocol);
    // Nothing the processor kept for this channel belongs to the next one.
    if (DataProcessor* processor = processorFor(protocol)) {
        processor->resetAssembly();
        if (protocol == decoderProtocolString()) {
            DecoderDataProcessor::sharedDecoderDataProcessor()->setPassThroughBreturn(false);
        }
        processor->endAwaitedRequests(RequestUnansweredReasonChannelClosed);
    }
    reopenNoteClosed(protocol, *channel, stopAsked ? ProtocolCloseReasonRequested : reason);
    deliver<&TrevanoEventsProtocol::protocolClosed>(*delegateNodes_, protocol, reason);
}

void TrevanoReal::closeDeadChannels() {
    if (!controllers_) return;
    std::vector<std::pair<std::string, ProtocolCloseReason>> dead;
    for (const auto& [protocol, channel] : *controllers_) {
        if (!channel->isLive()) dead.emplace_back(protocol, deadChannelReason(*channel));
    }
    for (const auto& [protocol, reason] : dead) closeChannel(protocol, reason);
}

void TrevanoReal::cancelPendingMSRClose() {
    if (msrCloseTimer_ != 0) host::MainQueue::main().cancel(msrCloseTimer_);
    msrCloseTimer_ = 0;
    msrShutdownPending_.store(false);
}

void TrevanoReal::disconnectProtocol_(const std::string& protocol) {
    reopenForget(protocol);
    if (protocol != msrProtocolString()) {
        closeChannel(protocol, ProtocolCloseReasonRequested);
        return;
    }
    // A close already on its way finishes the job.
    if (msrShutdownPending_.load()) return;
    const std::shared_ptr<ProtocolController> channel = controllerFor(protocol);
    if (!channel) return;
    // The reader needs a moment after its last activity, not to cut a swipe in half: the channel
    // then closes when that moment is over, and takes no requests meanwhile. The thread is never
    // held.
    const double guardEnds = msrLastSwipe_ + kMSRCloseGuard;
    if (!channel->isLive() || now() >= guardEnds) {
        closeChannel(protocol, ProtocolCloseReasonRequested);
        return;
    }
    msrShutdownPending_.store(true);
    channel->setIsConnected(false);
    std::weak_ptr<bool> alive = alive_;
    msrCloseTimer_ = host::MainQueue::main().postAfter(guardEnds - now(), [this, alive] {
        if (alive.expired()) return;
        msrCloseTimer_ = 0;
        closeChannel(msrProtocolString(), ProtocolCloseReasonRequested);
    });
}

void TrevanoReal::suppressConnectionEventsWithDuration_(double seconds) {
    suppressEvents_ = true;
    std::weak_ptr<bool> alive = alive_;
    host::MainQueue::main().postAfter(dispatchDelay(seconds), [this, alive] {
        if (!alive.expired()) suppressEvents_ = false;
    });
}

// The sled is about to lose power: nothing is worth waiting for.
void TrevanoReal::lowBatteryShutoff() {
    closeChannel(msrProtocolString(), ProtocolCloseReasonLowBatteryShutoff);
    closeChannel(decoderProtocolString(), ProtocolCloseReasonLowBatteryShutoff);
}

void TrevanoReal::cancelGreeting() {
    if (greetingTimer_ != 0) host::MainQueue::main().cancel(greetingTimer_);
    greetingTimer_ = 0;
}

void TrevanoReal::scheduleGreeting() {
    cancelGreeting();
    std::weak_ptr<bool> alive = alive_;
    greetingTimer_ = host::MainQueue::main().postAfter(kGreetingDelay, [this, alive] {
        if (alive.expired()) return;
        greetingTimer_ = 0;
        forEachDelegate(*delegateNodes_, EventCallback::trevanoConnected,
                        [this](TrevanoDelegateObject& d) {
                            const std::string name = getTrevanoName_();
                            if (name.find("Trevano") != std::string::npos ||
                                name.find("SL") != std::string::npos) {
                                d.trevanoConnected();
                            }
                        });
    });
}

void TrevanoReal::sledDidConnect_(const host::Notification& notification) {
    (void)notification;
    // Channels whose accessory went away while notifications were suppressed end here at the
    // latest.
    closeDeadChannels();
    if (suppressEvents_) return;
    if (batteryAdapter_) batteryAdapter_->initializeBatteryCap();
    scheduleGreeting();
    suppressConnectionEventsWithDuration_(kConnectionEventWindow);
}

void TrevanoReal::sledDidDisconnect_(const host::Notification& notification) {
    (void)notification;
    if (suppressEvents_) {
        closeDeadChannels();
        return;
    }
    // The sled is gone: every channel closes at once, there is nothing left to wait for, and a
    // greeting still on its way would be for a sled that has left.
    cancelGreeting();
    closeChannel(decoderProtocolString(), ProtocolCloseReasonUnplugged);
    closeChannel(msrProtocolString(), ProtocolCloseReasonUnplugged);
    closeChannel(pmProtocolString(), ProtocolCloseReasonUnplugged);
    deliver<&TrevanoEventsProtocol::trevanoDisconnected>(*delegateNodes_);
}

// The application may be suspended soon after: the channels close at once.
void TrevanoReal::enteringBackground_(const host::Notification& notification) {
    (void)notification;
    closeChannel(msrProtocolString(), ProtocolCloseReasonBackground);
    std::weak_ptr<bool> alive = alive_;
    host::MainQueue::main().post([this, alive] {
        if (!alive.expired() && batteryAdapter_) batteryAdapter_->stopActiveBatteryMonitoring();
    });
    closeChannel(pmProtocolString(), ProtocolCloseReasonBackground);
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
    if (controllerFor(protocol) != channel) return;  // not one of this backend's channels
    reopenNoteReady(channel);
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
    // Read into a buffer kept from read to read; a read that a callback of this one brings about
    // gets its own.
    Bytes nested;
    Bytes& data = receiving_ ? nested : received_;
    channel->readAvailableInto(data);
    const std::string& protocol = channel->protocolString();
    // Bytes of a channel this backend no longer keeps belong to no request of its own.
    if (controllerFor(protocol) != channel) return;
    const bool outer = !receiving_;
    receiving_ = true;
    struct Done {
        bool& flag;
        bool outer;
        ~Done() {
            if (outer) flag = false;
        }
    } done{receiving_, outer};
    // The processors walk the delegates as they were when the bytes arrived (each takes its
    // snapshot of the list before its first callback).
    const DelegateList& delegates = *delegateNodes_;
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
