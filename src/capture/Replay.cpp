#include "capture/Replay.h"

#include <memory>
#include <vector>

#include "backend/SledFields.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "processors/PMDataProcessor.h"
#include "trevano/backend/DataRequestInfo.h"

namespace trevano::capture {

struct Replay::Processors {
    DecoderDataProcessor decoder;
    MSRDataProcessor msr;
    PMDataProcessor pm;
    std::vector<RequestQueue::EndHandlerToken> ends;
};

Replay::Replay()
    : processors_(std::make_unique<Processors>()), firmware_(kSledFieldNotAvailable) {
    DataProcessor::setFirmwareRevisionSource([this] { return firmware_; });
    for (DataProcessor* p : {static_cast<DataProcessor*>(&processors_->decoder),
                             static_cast<DataProcessor*>(&processors_->msr),
                             static_cast<DataProcessor*>(&processors_->pm)}) {
        // As the backend does: a request that ends without its answer is reported.
        processors_->ends.push_back(p->setRequestEndHandler(
            [this](const DataRequestInfo& record, RequestUnansweredReason why) {
                deliver<&TrevanoEventsProtocol::requestUnanswered>(delegates_, record.requestType(),
                                                                   why);
            }));
    }
}

Replay::~Replay() {
    processors_->ends.clear();
    DataProcessor::setFirmwareRevisionSource(nullptr);
}

void Replay::addDelegate(const DelegatePointer& delegate) {
    if (delegate) delegates_.push_back(std::make_shared<WeakZeroingDelegateNode>(delegate));
}

DataProcessor& Replay::processor(Channel channel) {
    switch (channel) {
        case Channel::MSR:
            return processors_->msr;
        case Channel::PM:
            return processors_->pm;
        case Channel::Decoder:
        case Channel::None:
            break;
    }
    return processors_->decoder;
}

// What the backend does when it closes a channel: nothing the processor kept belongs to the next
// one, and requests still waiting end.
void Replay::closeChannel(Channel channel) {
    DataProcessor& p = processor(channel);
    p.resetAssembly();
    if (channel == Channel::Decoder) processors_->decoder.setPassThroughBreturn(false);
    p.endAwaitedRequests(RequestUnansweredReasonChannelClosed);
}

void Replay::apply(const CaptureRecord& record) {
    const RecordHeader& h = record.header;
    switch (h.kind) {
        case RecordKind::Plug:
            attached_[h.accessory] = record.identity;
            firmware_ = record.identity.firmwareRevision;
            DataProcessor::refreshFirmwareRevision();
            return;
        case RecordKind::Unplug:
            attached_.erase(h.accessory);
            for (Channel c : {Channel::Decoder, Channel::MSR, Channel::PM}) closeChannel(c);
            return;
        case RecordKind::ChannelOpened:
            processor(h.channel).resetAssembly();
            return;
        case RecordKind::ChannelClosed:
            closeChannel(h.channel);
            return;
        case RecordKind::CaptureStopped:
            return;
        case RecordKind::Data:
            break;
    }
    if (h.direction == Direction::SledToPhone) {
        processor(h.channel).processesData(record.payload, delegates_);
        return;
    }
    const bool awaits = (h.flags & flags::kAwaitsAnswer) != 0;
    if (!awaits || !isRequestType(h.request) || h.request == RequestTypeUndefined) return;
    const auto kind = static_cast<RequestType>(h.request);
    if (h.channel == Channel::MSR && (h.flags & flags::kEndsMessage) != 0) {
        // Its answer's clock starts now: the command has left the phone.
        if (const std::uint64_t id = processors_->msr.addAwaitedRequest(kind, "replay")) {
            processors_->msr.startAnswerClock(id);
        }
    } else if (h.channel == Channel::Decoder && kind == RequestTypeDecoderPassThrough) {
        processors_->decoder.setPassThroughBreturn(true);
    }
}

}  // namespace trevano::capture
