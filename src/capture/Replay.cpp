/*
 * Drives three processors of its own from capture records in place of a live sled. apply() is the
 * way in for records: a plug sets the firmware revision, channel records reset or close a
 * processor, sled data is processed for the delegates, and phone writes matter only as requests
 * that await an answer. Records must come in capture order, since partial messages, waiting
 * requests and the pass-through state carry over from one to the next.
 */
#include "capture/Replay.h"

#include <memory>

#include "trevano/DataRequestInfo.h"

namespace trevano::capture {

Replay::Replay() {
    // Reads firmware_ at each call, so a later plug record takes effect without setting the source
    // again.
    DataProcessor::setFirmwareRevisionSource([this] { return firmware_; });
    for (DataProcessor* p :
         {static_cast<DataProcessor*>(&decoder_), static_cast<DataProcessor*>(&msr_),
          static_cast<DataProcessor*>(&pm_)}) {
        // As the backend does: a request that ends without its answer is reported.
        p->setRequestEndHandler([this](const DataRequestInfo& record, RequestUnansweredReason why) {
            deliver<&TrevanoEventsProtocol::requestUnanswered>(delegates_, record.requestType(),
                                                               why);
        });
    }
}

Replay::~Replay() {
    // Members are destroyed in reverse order, delegates_ before the processors, so a handler still
    // set could reach a list already gone. The process-wide source also holds `this` and would
    // outlive the object.
    for (DataProcessor* p :
         {static_cast<DataProcessor*>(&decoder_), static_cast<DataProcessor*>(&msr_),
          static_cast<DataProcessor*>(&pm_)}) {
        p->setRequestEndHandler(nullptr);
    }
    DataProcessor::setFirmwareRevisionSource(nullptr);
}

void Replay::addDelegate(const DelegatePointer& delegate) {
    if (delegate) delegates_.push_back(std::make_shared<WeakZeroingDelegateNode>(delegate));
}

DataProcessor& Replay::processor(Channel channel) {
    switch (channel) {
        case Channel::MSR:
            return msr_;
        case Channel::PM:
            return pm_;
        case Channel::Decoder:
        case Channel::None:
            break;
    }
    return decoder_;
}

// What the backend does when it closes a channel: nothing the processor kept belongs to the next
// one, and requests still waiting end.
void Replay::closeChannel(Channel channel) {
    DataProcessor& p = processor(channel);
    p.resetAssembly();
    if (channel == Channel::Decoder) decoder_.setPassThroughBreturn(false);
    p.endAwaitedRequests(RequestUnansweredReasonChannelClosed);
}

void Replay::apply(const CaptureRecord& record) {
    const RecordHeader& h = record.header;
    switch (h.kind) {
        case RecordKind::Plug:
            attached_[h.accessory] = record.identity;
            firmware_ = record.identity.firmwareRevision;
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
    // The range is checked before the cast, so a number from RequestTypeUndefined up never becomes
    // a RequestType.
    if (!awaits || h.request >= RequestTypeUndefined) return;
    const auto kind = static_cast<RequestType>(h.request);
    // A command may span several writes; only the one that ends it registers the request, so one
    // command awaits one answer. No clock is started for an id of 0.
    if (h.channel == Channel::MSR && (h.flags & flags::kEndsMessage) != 0) {
        // Its answer's clock starts now: the command has left the phone.
        if (const std::uint64_t id = msr_.addAwaitedRequest(kind, "replay")) {
            msr_.startAnswerClock(id);
        }
    } else if (h.channel == Channel::Decoder && kind == RequestTypeDecoderPassThrough) {
        decoder_.setPassThroughBreturn(true);
    }
}

}  // namespace trevano::capture
