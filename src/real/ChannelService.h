#pragma once

// One object per channel of the real backend. A ChannelDescriptor says what sets one protocol's
// channel apart from the others; a ChannelService is the backend's channel of that protocol: the
// ProtocolController open on it now and what the backend keeps for it from one open to the next.
// TrevanoReal runs the lifecycle over its three services, forwards to them what concerns one
// channel, and never asks which protocol a service holds.
//
// Threading: main thread only, except closing(), which any thread may read.

#include <atomic>
#include <cstdint>
#include <memory>

#include "backend/Channels.h"
#include "trevano/Bytes.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

class DataProcessor;
class TrevanoReal;

struct ChannelDescriptor {
    ChannelKind kind;
    // Seconds the channel waits after its session opened before it takes commands.
    double startUpDelay;
    // Refused while the sled's battery is in its low-battery shut-off: the scanner parts.
    bool refusedOnLowBattery;
    // How long a close that the application asks for waits after the channel's last activity (its
    // connect, bytes from it), so as not to cut the reader short; 0: closes at once.
    double closeGuard;
    // The processor that reads the channel.
    DataProcessor* (*processor)();
    // The application's own start of the channel, which a reopen uses.
    ProtocolConnectionStatus (TrevanoReal::*start)();
    // The hooks are the backend's: what they do reaches its delegates, battery adapter and
    // operations. The channel broadcast that it takes commands: tells the delegates, and whatever
    // else the protocol does then.
    void (TrevanoReal::*ready)();
    // After the processor has read the bytes of one broadcast; may be null.
    void (TrevanoReal::*afterRead)(const Bytes& data);
    // The channel closed: forgets what the processor kept for this channel beyond its assembly
    // and records; may be null.
    void (*closed)();
};

class ChannelService {
public:
    ChannelService(const ChannelDescriptor& descriptor, TrevanoReal& backend)
        : descriptor_(descriptor), backend_(backend) {}
    ChannelService(const ChannelService&) = delete;
    ChannelService& operator=(const ChannelService&) = delete;

    const ChannelDescriptor& descriptor() const { return descriptor_; }
    ChannelKind kind() const { return descriptor_.kind; }
    const std::string& protocol() const { return protocolStringOf(descriptor_.kind); }

    // The channel open now, or none.
    const std::shared_ptr<ProtocolController>& channel() const { return channel_; }
    bool holds(const ProtocolController& channel) const { return channel_.get() == &channel; }
    // A channel adopted or released takes its session-ended handler with it.
    void adopt(std::shared_ptr<ProtocolController> channel) {
        sessionEnded.reset();
        channel_ = std::move(channel);
    }
    void release() {
        sessionEnded.reset();
        channel_.reset();
    }
    // The backend's handler on the open channel for the end of its session.
    ProtocolController::SessionEndedToken sessionEnded;

    // The application's own start of the channel.
    ProtocolConnectionStatus start();
    // The channel broadcast that it takes commands.
    void ready();
    // Hands the bytes of one broadcast to the processor; bytes count as the channel's activity.
    void read(const Bytes& data, const DelegateList& delegates, double now);
    // The channel closed: nothing the processor kept for it belongs to the next one, and the
    // requests it awaited are reported unanswered.
    void forgetClosedChannel();

    // The guard of a close the application asked for.
    double lastActivity() const { return lastActivity_; }
    void setLastActivity(double time) { lastActivity_ = time; }
    bool guarded() const { return descriptor_.closeGuard > 0.0; }
    // True while a close waits for the end of the guard.
    bool closing() const { return closing_.load(); }
    void setClosing(bool closing) { closing_.store(closing); }
    // The queued end of that wait.
    host::Timer closeTimer;
    // Gives up a close that waits: the open channel is kept.
    void cancelPendingClose();

    // Reopening: the channel closed otherwise than at the application's request and has not come
    // back since; the last channel of the protocol that broadcast that it is ready.
    bool lost = false;
    std::weak_ptr<ProtocolController> lastReady;

private:
    const ChannelDescriptor& descriptor_;
    TrevanoReal& backend_;
    std::shared_ptr<ProtocolController> channel_;
    double lastActivity_ = 0.0;
    std::atomic<bool> closing_{false};
};

}  // namespace trevano
