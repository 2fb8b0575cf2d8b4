// The three channels of the real sled: what sets each protocol apart (its descriptor and the
// hooks the descriptor names), and the services that hold the channels.

#include "battery/BatteryStatusAdapter.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "processors/PMDataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

ProtocolConnectionStatus ChannelService::start() {
    return (backend_.*descriptor_.start)();
}

void ChannelService::ready() {
    (backend_.*descriptor_.ready)();
}

void ChannelService::read(const Bytes& data, const DelegateList& delegates, double now) {
    if (guarded()) setLastActivity(now);
    descriptor_.processor()->processRead(data, delegates);
    if (descriptor_.afterRead) (backend_.*descriptor_.afterRead)(data);
}

void ChannelService::forgetClosedChannel() {
    DataProcessor* processor = descriptor_.processor();
    processor->resetAssembly();
    if (descriptor_.closed) descriptor_.closed();
    processor->endAwaitedRequests(RequestUnansweredReasonChannelClosed);
}

void ChannelService::cancelPendingClose() {
    closeTimer.reset();
    setClosing(false);
}

const ChannelDescriptor& TrevanoReal::descriptorOf(ChannelKind kind) {
    using Start = ProtocolConnectionStatus (TrevanoReal::*)();
    static constexpr std::array<ChannelDescriptor, kChannelKinds.size()> descriptors{{
        {
            .kind = ChannelKind::Decoder,
            .startUpDelay = 0.75,
            .refusedOnLowBattery = true,
            .closeGuard = 0.0,
            .processor = []() -> DataProcessor* {
                return DecoderDataProcessor::sharedDecoderDataProcessor();
            },
            .start = static_cast<Start>(&TrevanoReal::startDecoderHardware_),
            .ready = &TrevanoReal::announceDecoderReady,
            .afterRead = nullptr,
            // A pass-through's wish for its answer dies with the channel it was written to.
            .closed =
                [] {
                    DecoderDataProcessor::sharedDecoderDataProcessor()->setPassThroughBreturn(
                        false);
                },
        },
        {
            .kind = ChannelKind::MSR,
            .startUpDelay = 1.0,
            .refusedOnLowBattery = true,
            .closeGuard = 1.0,
            .processor = []() -> DataProcessor* {
                return MSRDataProcessor::sharedMSRDataProcessor();
            },
            .start = static_cast<Start>(&TrevanoReal::startMSRHardware_),
            .ready = &TrevanoReal::announceMSRReady,
            .afterRead = nullptr,
            .closed = nullptr,
        },
        {
            .kind = ChannelKind::PM,
            .startUpDelay = 0.0,
            .refusedOnLowBattery = false,
            .closeGuard = 0.0,
            .processor = []() -> DataProcessor* {
                return PMDataProcessor::sharedPMDataProcessor();
            },
            .start = static_cast<Start>(&TrevanoReal::startPMHardware_),
            .ready = &TrevanoReal::pmChannelReady,
            .afterRead = &TrevanoReal::pmChannelRead,
            .closed = nullptr,
        },
    }};
    static_assert(descriptors[indexOf(ChannelKind::Decoder)].kind == ChannelKind::Decoder &&
                  descriptors[indexOf(ChannelKind::MSR)].kind == ChannelKind::MSR &&
                  descriptors[indexOf(ChannelKind::PM)].kind == ChannelKind::PM);
    return descriptors[indexOf(kind)];
}

ChannelService* TrevanoReal::serviceOf(const ProtocolController& channel) {
    for (ChannelService& s : services_) {
        if (s.holds(channel)) return &s;
    }
    return nullptr;
}

void TrevanoReal::setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> map) {
    controllers_ = std::move(map);
    for (ChannelService& s : services_) {
        std::shared_ptr<ProtocolController> channel;
        if (controllers_) {
            auto it = controllers_->find(s.protocol());
            if (it != controllers_->end()) channel = it->second;
        }
        s.adopt(std::move(channel));
    }
}

bool TrevanoReal::pendingMSRShutdown_() {
    return service(ChannelKind::MSR).closing();
}
void TrevanoReal::setPendingMSRShutdown_(bool pending) {
    service(ChannelKind::MSR).setClosing(pending);
}
double TrevanoReal::msrLastSwipeTime_() {
    return service(ChannelKind::MSR).lastActivity();
}
void TrevanoReal::setMsrLastSwipeTime_(double time) {
    service(ChannelKind::MSR).setLastActivity(time);
}

void TrevanoReal::announceDecoderReady() {
    deliver<&TrevanoEventsProtocol::decoderReady>(*delegateNodes_);
}

void TrevanoReal::announceMSRReady() {
    deliver<&TrevanoEventsProtocol::msrReady>(*delegateNodes_);
}

void TrevanoReal::pmChannelReady() {
    if (batteryAdapter_) batteryAdapter_->initializeBatteryCap();
    // Each delegate hears pmReady a little later, if it still exists then.
    for (const DelegateNodePointer& node : DelegateList(*delegateNodes_)) {
        DelegatePointer d = node->delegate();
        if (!d || !d->implements(EventCallback::pmReady)) continue;
        host::MainQueue::main().postAfter(0.75, [node] {
            if (DelegatePointer later = node->delegate()) later->pmReady();
        });
    }
    // The trigger key's setting outlives the channel: the sled hears it again.
    later(1.0, [this] {
        if (requestTriggerKeyStatus_() == TriggerKeyStatusEnabled) {
            enableTriggerKey_();
        } else if (requestTriggerKeyStatus_() == TriggerKeyStatusDisabled) {
            disableTriggerKey_();
        }
    });
}

void TrevanoReal::pmChannelRead(const Bytes& data) {
    // The request may also sit behind another packet when the link joined two reads.
    if (PMDataProcessor::sharedPMDataProcessor()->requestiDeviceVoltage(data) ||
        PMDataProcessor::readAsksForPhoneBatteryLevel(data)) {
        feedbackBatteryQuery_();
    }
}

}  // namespace trevano
