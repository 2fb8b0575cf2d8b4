#pragma once

// The real-sled backend: opens one channel per protocol on the attached accessory, writes the
// commands the builders make, and routes what the sled sends to the protocol's data processor.
// Each protocol's channel is a ChannelService (ChannelService.h); the lifecycle here runs over the
// three alike and leaves what sets one apart to its descriptor.
//
// Threading: main thread only (the facade hands calls from other threads to the main queue); it
// never blocks the thread. docs/lifecycle.md describes the states of the sled and its channels.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/BackendProperties.h"
#include "processors/NestedReads.h"
#include "processors/RequestQueue.h"
#include "real/ChannelService.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

class TrevanoReal final : public BackendProperties, public BatteryStatusManagerProtocol {
public:
    TrevanoReal();
    ~TrevanoReal() override;
    TrevanoReal(const TrevanoReal&) = delete;
    TrevanoReal& operator=(const TrevanoReal&) = delete;

    // Every backend operation of the list (TrevanoOperations.h); the bodies are in the file of
    // their concern (TrevanoRealDecoder.cpp, TrevanoRealMSR.cpp, TrevanoRealPM.cpp, ...).
    TREVANO_OPERATIONS(TREVANO_BACKEND_OVERRIDE)

    // The first connected accessory that offers the PM protocol, or none.
    static std::shared_ptr<host::Accessory> sledAccessory();

    // The map is a view of the services' channels; one set from outside becomes theirs.
    void setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> map) override;
    // The MSR channel's close guard, kept by its service.
    bool pendingMSRShutdown_() override;
    void setPendingMSRShutdown_(bool pending) override;
    double msrLastSwipeTime_() override;
    void setMsrLastSwipeTime_(double time) override;

private:
    // State and helpers of the decoder operations (TrevanoRealDecoder.cpp).
public:
    // Rewrites caller-built decoder commands for a pass-through: the marker query goes in front
    // (so the answer can be recognised) and the message header is switched back on behind a
    // factory default. None when data has fewer than 4 bytes.
    static std::optional<Bytes> dealWithPassthroughData(const Bytes& data);

private:
    // Writes a command on the decoder channel while the decoder is running.
    void writeDecoderCommand(const Bytes& command, RequestType type);

    // State and helpers of the MSR operations (TrevanoRealMSR.cpp).
    // Places `record`, if any, on the MSR processor's queue, then queues `message` on the MSR
    // channel tagged `writeKind`; does nothing at all while the MSR is closing or not running.
    void sendMSRRequest(std::optional<RequestType> record, const char* operation,
                        const Bytes& message, RequestType writeKind);

    // State and helpers of the power-management operations (TrevanoRealPM.cpp).
public:
    // Stores the HID mode in the sled's HID setting record and sends the record.
    void setSolvaniHID(bool enable);

private:
    // Whether the trigger key should be on; survives disconnects (the backend lives as long as the
    // facade).
    TriggerKeyStatus triggerKeyStatus_ = TriggerKeyStatusEnabled;
    // Queues one packet on the PM channel; dropped when the channel is not open.
    void writePM(const Bytes& packet, RequestType type);
    // Sets the record's checksum and sends it with setHIDdata.
    void sendHIDSetting(RequestType type);
    // The trigger-key firmware test; tells the delegates when the sled cannot toggle the key.
    bool triggerKeyToggleSupported();

    void registerForNotificationsOnce();
    // Registers `delegate` unless it is already; the first registration follows the system's
    // notifications and greets a sled attached already. Gives whether it was registered now.
    bool registerDelegate(const DelegatePointer& delegate);
    // A delegate of the application's, registered after the attached sled was greeted or its
    // battery read, hears of them for itself, from the queue.
    void catchUpLateDelegate(const DelegatePointer& delegate);

    // The channels (TrevanoRealChannels.cpp).
    static const ChannelDescriptor& descriptorOf(ChannelKind kind);
    ChannelService& service(ChannelKind kind) { return services_[indexOf(kind)]; }
    // The service whose open channel this is; none for a channel this backend no longer keeps.
    ChannelService* serviceOf(const ProtocolController& channel);
    // The ready hooks and read hooks of the descriptors.
    void announceDecoderReady();
    void announceMSRReady();
    void pmChannelReady();
    void pmChannelRead(const Bytes& data);

    // Opens the service's channel on `accessory`, which offers its protocol.
    ProtocolConnectionStatus openChannel(ChannelService& service,
                                         const std::shared_ptr<host::Accessory>& accessory);
    // Closes the service's channel, if any: the session ends, the channel leaves the map, the
    // processor drops what it kept for it, its awaited requests are reported unanswered, then the
    // delegates hear protocolClosed.
    void closeChannel(ChannelService& service, ProtocolCloseReason reason);
    void closeChannel(ChannelKind kind, ProtocolCloseReason reason) {
        closeChannel(service(kind), reason);
    }
    // Closes the channels whose session has ended or whose accessory went away.
    void closeDeadChannels();
    // Greets the delegates one second from now, if a sled with a matching name is attached then.
    // Each plug has its own greeting; a reported unplug cancels every one still on its way.
    void scheduleGreeting();
    void cancelGreeting();
    std::string identityField(std::string (*field)(const host::Accessory&)) const;

    // Decoder, MSR, PM, in the order of kChannelKinds.
    std::array<ChannelService, kChannelKinds.size()> services_;

    // The pending greetings, one a plug.
    std::vector<host::Timer> greetings_;
    // The attached sled has been greeted (trevanoConnected), and which greeting that was; an
    // unplug or a new greeting on its way clears it.
    bool greeted_ = false;
    unsigned greetingCount_ = 0;
    // Reopen the channels lost at an unplug once the sled is back and greeted.
    bool reopenAfterReplug_ = false;

    // The buffers of the reads being handled, one a nesting depth, kept for their capacity (a
    // read that a callback of another brings about gets its own).
    NestedReads<Bytes> reads_;

    // Runs `task` after `seconds` unless this backend has gone by then; any number may wait.
    void later(double seconds, host::MainQueue::Task task);
    std::vector<host::Timer> later_;
    // Its handlers on the shared processors, which outlive it (those on its channels are held
    // by the services).
    std::vector<RequestQueue::EndHandlerToken> requestEnds_;
    // The notifications this backend follows, from its first delegate on; they end with it.
    std::vector<host::Observation> observations_;

    // Reopening the channels the application lost (TrevanoRealReconnect.cpp); a close that the
    // application asks for clears its service's `lost`. The lifecycle calls the first two. A
    // channel closed, before the delegates hear protocolClosed; `reason` is
    // ProtocolCloseReasonRequested for any close the application asked for.
    void reopenNoteClosed(ChannelService& service, const ProtocolController& channel,
                          ProtocolCloseReason reason);
    // A channel broadcast that it is ready, before the delegates hear of it.
    void reopenNoteReady(ChannelService& service,
                         const std::shared_ptr<ProtocolController>& channel);
    void settleReopenedChannel(std::size_t index, std::optional<ChannelNotBack> notBack);
    void finishReopenIfSettled();

    static constexpr std::size_t kReopenChannels = kChannelKinds.size();
    // One reopen that has not settled yet.
    struct Reopen {
        Reopen();  // out of line: clang needs the enclosing class complete first
        Reopen(const Reopen&) = delete;
        Reopen& operator=(const Reopen&) = delete;
        ~Reopen();
        // Still starting the channels: nothing settles the reopen before they have all been
        // asked.
        bool starting = true;
        std::array<bool, kReopenChannels> tried{};
        // The channel each protocol waits for, while it waits.
        std::array<std::weak_ptr<ProtocolController>, kReopenChannels> awaited;
        std::array<ProtocolConnectionStatus, kReopenChannels> status{};
        std::array<std::optional<ChannelNotBack>, kReopenChannels> notBack;
        host::Timer deadline;
    };
    std::optional<Reopen> reopen_;
};

}  // namespace trevano
