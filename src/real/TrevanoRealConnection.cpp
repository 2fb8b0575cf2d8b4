// Connection lifecycle of the real sled: connecting and closing the three channels, the system's
// accessory and application notifications, the channels' broadcasts and the routing of bytes.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/SledFields.h"
#include "battery/BatteryStatusAdapter.h"
#include "processors/DataProcessor.h"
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

}  // namespace

bool TrevanoReal::isSledProtocolReady_(const std::string& protocolstr) {
    for (const auto& accessory : host::AccessoryManager::shared().connectedAccessories()) {
        for (const std::string& protocol : accessory->protocolStrings()) {
            if (protocol == protocolstr) return true;
        }
    }
    return false;
}

ChannelState TrevanoReal::channelState_(const std::string& protocol) {
    const std::optional<ChannelKind> kind = channelOfProtocol(protocol);
    if (!kind) return ChannelState::Closed;
    ChannelService& s = service(*kind);
    const std::shared_ptr<ProtocolController>& channel = s.channel();
    // A channel whose session ended unnoticed is closed already, whatever the map still holds.
    if (!channel || !channel->isLive()) return ChannelState::Closed;
    if (s.closing()) return ChannelState::Closing;
    return s.lastReady.lock() == channel ? ChannelState::Ready : ChannelState::Opening;
}

std::shared_ptr<ProtocolController> TrevanoReal::getDecoderController_() {
    return service(ChannelKind::Decoder).channel();
}
std::shared_ptr<ProtocolController> TrevanoReal::getMSRController_() {
    return service(ChannelKind::MSR).channel();
}
std::shared_ptr<ProtocolController> TrevanoReal::getPMController_() {
    return service(ChannelKind::PM).channel();
}

ProtocolConnectionStatus TrevanoReal::connectProtocol_(const std::string& protocol) {
    // The processors read the revision when a channel opens, not at every read.
    DataProcessor::refreshFirmwareRevision();
    const std::string firmware = getTrevanoFirmwareRevision_();
    if (firmware == kSledFieldNotAvailable) return ProtocolConnectionUnableToConnectNOAccessary;
    if (DTutilities::compareVersionOneString(firmware, kMinimumFirmware) == VersionCompareOlder) {
        host::Log::write("The firmware (" + firmware +
                         ") on the Trevano sled is too old to work with this SDK. Please upgrade "
                         "to at least version " +
                         kMinimumFirmware);
        return ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware;
    }
    if (!controllers_) controllers_ = std::make_shared<ProtocolControllerMap>();
    // A string that is none of the three is offered by no accessory this backend opens.
    const std::optional<ChannelKind> kind = channelOfProtocol(protocol);
    if (!kind) return ProtocolConnectionStatusUnableToConnect;
    ChannelService& wanted = service(*kind);
    if (std::shared_ptr<ProtocolController> existing = wanted.channel()) {
        if (existing->isLive()) {
            // A close that waits for its guard is given up: the open channel is kept.
            wanted.cancelPendingClose();
            existing->setIsConnected(true);
            return ProtocolConnectionStatusAlreadyConnected;
        }
        // Its accessory went away, or its session ended, unnoticed: a fresh channel replaces it.
        closeChannel(wanted, deadChannelReason(*existing));
        // A delegate may have connected the protocol while it heard of the close.
        if (wanted.channel()) return connectProtocol_(protocol);
    }
    const bool lowBattery = batteryAdapter_ && batteryAdapter_->isLowBatteryShutdown();
    for (const auto& accessory : host::AccessoryManager::shared().connectedAccessories()) {
        for (const std::string& offered : accessory->protocolStrings()) {
            if (offered != protocol) continue;
            if (wanted.guarded()) wanted.setLastActivity(now());
            if (lowBattery && wanted.descriptor().refusedOnLowBattery) {
                return ProtocolConnectionStatusBatteryDepleted;
            }
            return openChannel(wanted, accessory);
        }
    }
    return ProtocolConnectionStatusUnableToConnect;
}

ProtocolConnectionStatus TrevanoReal::openChannel(
    ChannelService& opened, const std::shared_ptr<host::Accessory>& accessory) {
    std::shared_ptr<ProtocolController> channel =
        ProtocolController::initWithDelays(opened.descriptor().startUpDelay, kWriteDelay);
    channel->setIsConnected(true);
    channel->setupControllerForAccessory(accessory, opened.protocol());
    switch (channel->openSession()) {
        case SessionOpenSuccessfully: {
            (*controllers_)[opened.protocol()] = channel;
            opened.adopt(channel);
            std::weak_ptr<ProtocolController> weak = channel;
            ChannelService* owner = &opened;
            // The service holds the token: the handler goes with the channel or the backend.
            opened.sessionEnded = channel->setSessionEndedHandler([this, weak, owner] {
                const std::shared_ptr<ProtocolController> ended = weak.lock();
                if (ended && owner->channel() == ended) {
                    closeChannel(*owner, deadChannelReason(*ended));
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

void TrevanoReal::closeChannel(ChannelService& closed, ProtocolCloseReason reason) {
    // A stop that waits for its guard is still the application's, whatever closes it first.
    const bool stopAsked = closed.closing();
    closed.cancelPendingClose();
    std::shared_ptr<ProtocolController> channel = closed.channel();
    if (!channel) return;
    channel->closeSession();
    channel->setIsConnected(false);
    closed.release();
    if (controllers_) controllers_->erase(closed.protocol());
    closed.forgetClosedChannel();
    reopenNoteClosed(closed, *channel, stopAsked ? ProtocolCloseReasonRequested : reason);
    deliver<&TrevanoEventsProtocol::protocolClosed>(*delegateNodes_, closed.protocol(), reason);
}

void TrevanoReal::closeDeadChannels() {
    // Each found dead first, then closed unless a delegate's callback of an earlier close has
    // replaced it meanwhile.
    std::vector<std::pair<ChannelService*, std::shared_ptr<ProtocolController>>> dead;
    for (ChannelService& s : services_) {
        if (s.channel() && !s.channel()->isLive()) dead.emplace_back(&s, s.channel());
    }
    for (const auto& [s, channel] : dead) {
        if (s->channel() == channel) closeChannel(*s, deadChannelReason(*channel));
    }
}

void TrevanoReal::disconnectProtocol_(const std::string& protocol) {
    // A string that is none of the three has no channel.
    const std::optional<ChannelKind> kind = channelOfProtocol(protocol);
    if (!kind) return;
    ChannelService& closing = service(*kind);
    // The application closes it itself: a reopen leaves it closed.
    closing.lost = false;
    if (!closing.guarded()) {
        closeChannel(closing, ProtocolCloseReasonRequested);
        return;
    }
    // A close already on its way finishes the job.
    if (closing.closing()) return;
    const std::shared_ptr<ProtocolController> channel = closing.channel();
    if (!channel) return;
    // The reader needs a moment after its last activity, not to cut a swipe in half: the channel
    // then closes when that moment is over, and takes no requests meanwhile. The thread is never
    // held.
    const double guardEnds = closing.lastActivity() + closing.descriptor().closeGuard;
    if (!channel->isLive() || now() >= guardEnds) {
        closeChannel(closing, ProtocolCloseReasonRequested);
        return;
    }
    closing.setClosing(true);
    channel->setIsConnected(false);
    ChannelService* guarded = &closing;
    closing.closeTimer = host::MainQueue::main().after(guardEnds - now(), [this, guarded] {
        closeChannel(*guarded, ProtocolCloseReasonRequested);
    });
}

void TrevanoReal::suppressConnectionEventsWithDuration_(double seconds) {
    suppressEvents_ = true;
    later(dispatchDelay(seconds), [this] { suppressEvents_ = false; });
}

// The sled is about to lose power: nothing is worth waiting for.
void TrevanoReal::lowBatteryShutoff() {
    closeChannel(ChannelKind::MSR, ProtocolCloseReasonLowBatteryShutoff);
    closeChannel(ChannelKind::Decoder, ProtocolCloseReasonLowBatteryShutoff);
}

void TrevanoReal::cancelGreeting() {
    greetings_.clear();
    greeted_ = false;
}

void TrevanoReal::scheduleGreeting() {
    // One greeting a plug; a delegate added while one is on its way hears it with the others.
    greeted_ = false;
    std::erase_if(greetings_, [](const host::Timer& t) { return !t.isActive(); });
    greetings_.push_back(host::MainQueue::main().after(kGreetingDelay, [this] {
        const std::string name = getTrevanoName_();
        if (name.find("Trevano") == std::string::npos && name.find("SL") == std::string::npos) {
            return;
        }
        greeted_ = true;
        ++greetingCount_;
        deliver<&TrevanoEventsProtocol::trevanoConnected>(*delegateNodes_);
        // Back after an unplug: the channels it took with it, if the application asked for that.
        const bool lost = std::any_of(services_.begin(), services_.end(),
                                      [](const ChannelService& s) { return s.lost; });
        if (reopenAfterReplug_ && lost && greeted_) reopenChannels_();
    }));
}

void TrevanoReal::setReopenChannelsAfterReplug_(bool reopen) {
    reopenAfterReplug_ = reopen;
}

bool TrevanoReal::reopensChannelsAfterReplug_() {
    return reopenAfterReplug_;
}

void TrevanoReal::sledDidConnect_(const host::Notification& notification) {
    (void)notification;
    DataProcessor::refreshFirmwareRevision();  // a sled with other firmware, maybe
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
    DataProcessor::refreshFirmwareRevision();
    if (suppressEvents_) {
        closeDeadChannels();
        return;
    }
    // The sled is gone: every channel closes at once, there is nothing left to wait for, and a
    // greeting still on its way would be for a sled that has left.
    cancelGreeting();
    for (ChannelKind kind : kChannelKinds) closeChannel(kind, ProtocolCloseReasonUnplugged);
    deliver<&TrevanoEventsProtocol::trevanoDisconnected>(*delegateNodes_);
}

// The application may be suspended soon after: the channels close at once.
void TrevanoReal::enteringBackground_(const host::Notification& notification) {
    (void)notification;
    closeChannel(ChannelKind::MSR, ProtocolCloseReasonBackground);
    later(0.0, [this] {
        if (batteryAdapter_) batteryAdapter_->stopActiveBatteryMonitoring();
    });
    closeChannel(ChannelKind::PM, ProtocolCloseReasonBackground);
}

void TrevanoReal::enteringForeground_(const host::Notification& notification) {
    (void)notification;
    connectProtocol_(protocolStringOf(ChannelKind::PM));
    later(0.0, [this] {
        if (batteryAdapter_) batteryAdapter_->startActiveBatteryMonitoring();
    });
}

void TrevanoReal::sledProtocolDidReady_(const host::Notification& notification) {
    auto channel = std::dynamic_pointer_cast<ProtocolController>(notification.sender);
    if (!channel) return;
    ChannelService* ready = serviceOf(*channel);
    if (!ready) return;  // not one of this backend's channels
    reopenNoteReady(*ready, channel);
    ready->ready();
    std::weak_ptr<ProtocolController> weakChannel = channel;
    host::MainQueue::main().post([weakChannel] {
        if (auto c = weakChannel.lock()) c->ExcuteCommandQueue();
    });
}

void TrevanoReal::receivedAccessoryData_(const host::Notification& notification) {
    auto channel = std::dynamic_pointer_cast<ProtocolController>(notification.sender);
    if (!channel) return;
    // Read into a buffer kept from read to read; a read that a callback of this one brings about
    // gets its own (the processors' nested-read policy).
    NestedReads<Bytes>::Scope scope(reads_);
    Bytes& data = scope.buffers();
    channel->readAvailableInto(data);
    // Bytes of a channel this backend no longer keeps belong to no request of its own.
    ChannelService* read = serviceOf(*channel);
    if (!read) return;
    // The processors walk the delegates as they were when the bytes arrived (each takes its
    // snapshot of the list before its first callback).
    const DelegateList& delegates = *delegateNodes_;
    read->read(data, delegates, now());
}

}  // namespace trevano
