// Reopening the channels the application had open, after the sled came back: which channels were
// lost, the reopen itself, and its one report (docs/lifecycle.md, "Reopening the channels").

#include <utility>

#include "real/TrevanoReal.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

const std::string& protocolAt(std::size_t index) {
    return protocolStringOf(kChannelKinds[index]);
}

// Whether `channel` is the one `seen` refers to, and takes requests (an MSR stop that waits for
// its guard does not).
bool isSeenAndOpen(const std::weak_ptr<ProtocolController>& seen,
                   const ProtocolController& channel) {
    // Asked first: g++ -O3 otherwise takes the pointer comparison for a null test of `channel`.
    if (!channel.isConnected()) return false;
    return seen.lock().get() == &channel;
}

}  // namespace

TrevanoReal::Reopen::Reopen() = default;

TrevanoReal::Reopen::~Reopen() = default;

ReopenChannelsStatus TrevanoReal::reopenChannels_() {
    if (reopen_) return ReopenChannelsJoined;
    reopen_.emplace();
    for (std::size_t i = 0; i < kReopenChannels; ++i) {
        ChannelService& reopened = services_[i];
        if (!reopened.lost) continue;
        reopen_->tried[i] = true;
        // The application's own start, guards and all. A delegate may hear of a dead channel
        // closing inside it; nothing it does settles this reopen while it starts.
        const ProtocolConnectionStatus status = reopened.start();
        reopen_->status[i] = status;
        const std::string& protocol = protocolAt(i);
        if (status == ProtocolConnectionUnableToConnectNOAccessary) {
            settleReopenedChannel(i, ChannelNotBack{protocol, ChannelNotBackReasonNoSled, status});
            continue;
        }
        if (status != ProtocolConnectionStatusConnected &&
            status != ProtocolConnectionStatusAlreadyConnected) {
            settleReopenedChannel(i, ChannelNotBack{protocol, ChannelNotBackReasonRefused, status});
            continue;
        }
        const std::shared_ptr<ProtocolController> channel = reopened.channel();
        if (!channel) {
            // A success without a channel: another session holds the protocol, or the channel
            // was closed again at once. It will never be ready.
            settleReopenedChannel(i, ChannelNotBack{protocol, ChannelNotBackReasonClosed, status});
        } else if (isSeenAndOpen(reopened.lastReady, *channel)) {
            settleReopenedChannel(i, std::nullopt);  // open and ready already
        } else {
            reopen_->awaited[i] = channel;
        }
    }
    reopen_->starting = false;
    bool waiting = false;
    for (const auto& awaited : reopen_->awaited) waiting = waiting || !awaited.expired();
    if (waiting) {
        reopen_->deadline =
            host::MainQueue::main().after(ReconnectResult::kReadyDeadline, [this] {
                for (std::size_t i = 0; i < kReopenChannels; ++i) {
                    if (reopen_->awaited[i].expired()) continue;
                    settleReopenedChannel(
                        i, ChannelNotBack{protocolAt(i), ChannelNotBackReasonNotReady,
                                          reopen_->status[i]});
                }
                finishReopenIfSettled();
            });
    }
    finishReopenIfSettled();
    return ReopenChannelsStarted;
}

void TrevanoReal::settleReopenedChannel(std::size_t index, std::optional<ChannelNotBack> notBack) {
    reopen_->awaited[index].reset();
    // Back means open again: the next loss remembers it anew.
    if (!notBack) services_[index].lost = false;
    reopen_->notBack[index] = std::move(notBack);
}

void TrevanoReal::finishReopenIfSettled() {
    if (!reopen_ || reopen_->starting) return;
    for (const auto& awaited : reopen_->awaited) {
        if (!awaited.expired()) return;
    }
    ReconnectResult result;
    for (std::size_t i = 0; i < kReopenChannels; ++i) {
        if (!reopen_->tried[i]) continue;
        if (reopen_->notBack[i]) {
            result.notBack.push_back(std::move(*reopen_->notBack[i]));
        } else {
            result.back.push_back(protocolAt(i));
        }
    }
    result.sledAttached = sledAccessory() != nullptr;
    reopen_.reset();
    // Delivered from the queue: never inside reopenChannels or in the middle of a close or ready
    // report, so it comes after the callbacks of whatever settled it.
    later(0.0, [this, result = std::move(result)] {
        deliver<&TrevanoEventsProtocol::sledReconnected>(*delegateNodes_, result);
    });
}

void TrevanoReal::reopenNoteClosed(ChannelService& closed, const ProtocolController& channel,
                                   ProtocolCloseReason reason) {
    const std::size_t i = indexOf(closed.kind());
    if (reason != ProtocolCloseReasonRequested) closed.lost = true;
    if (!reopen_ || reopen_->awaited[i].lock().get() != &channel) return;
    settleReopenedChannel(
        i, ChannelNotBack{closed.protocol(),
                          reason == ProtocolCloseReasonUnplugged ? ChannelNotBackReasonUnplugged
                                                                 : ChannelNotBackReasonClosed,
                          reopen_->status[i]});
    finishReopenIfSettled();
}

void TrevanoReal::reopenNoteReady(ChannelService& ready,
                                  const std::shared_ptr<ProtocolController>& channel) {
    const std::size_t i = indexOf(ready.kind());
    ready.lastReady = channel;
    // A channel that is closing (an MSR stop waiting for its guard) is not back.
    if (!reopen_ || !isSeenAndOpen(reopen_->awaited[i], *channel)) return;
    settleReopenedChannel(i, std::nullopt);
    finishReopenIfSettled();
}

}  // namespace trevano
