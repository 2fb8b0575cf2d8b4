#pragma once

// Backend plumbing: applications use Trevano.h and the headers beside it (include/trevano/).
// The facade shows the channels through getDecoderController, getMSRController and
// getPMController.
//
// One byte-stream channel to the sled on one protocol string, with a write queue.
//
// The channel opens the host session for its accessory and protocol, posts "SLED_PROTOCOL_READY"
// (sender: the channel) once its start-up delay has passed, writes queued messages whole and in
// order (one every write delay) once ExcuteCommandQueue has been called, and posts
// "ACCESORY_DATA_RECEIVED" (sender: the channel) when bytes have arrived. When the system ends
// the session (the accessory went away, or the session was taken from the phone), the channel
// calls its session-ended handler; its owner closes it.
//
// Threading: main thread only; every delay runs on host::MainQueue.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "trevano/Bytes.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/HandlerSlot.h"
#include "trevano/host/NotificationCenter.h"
#include "trevano/host/Object.h"

namespace trevano {

enum RequestType : std::int32_t;

enum SessioonStatus : std::int32_t {
    SessionOpenSuccessfully = 0,
    SessionAlreadyExisting = 1,
    SessionFailNoProtocal = 2,
};

inline constexpr const char* SledProtocolReadyNotification = "SLED_PROTOCOL_READY";
inline constexpr const char* AccessoryDataReceivedNotification = "ACCESORY_DATA_RECEIVED";

class ProtocolController : public host::Object,
                           public std::enable_shared_from_this<ProtocolController> {
public:
    static std::shared_ptr<ProtocolController> initWithDelays(double startUpDelay,
                                                              double writeDelay);

    const std::string& protocolString() const { return protocolString_; }
    double startUpDelay() const { return startUpDelay_; }
    double writeDelay() const { return writeDelay_; }
    bool isConnected() const { return isConnected_; }
    void setIsConnected(bool connected) { isConnected_ = connected; }
    bool isReadyExeCommand() const { return isReadyExeCommand_; }

    void setupControllerForAccessory(const std::shared_ptr<host::Accessory>& accessory,
                                     const std::string& protocolString);
    SessioonStatus openSession();
    // Starts writing the queued messages.
    void ExcuteCommandQueue();
    // Appends one message to the write queue. `sent`, if given, runs once the whole message has
    // been written (not when the channel closes first).
    void addToWriteQueue(const Bytes& data, RequestType type, std::function<void()> sent = {});
    // Runs `sent` too once the newest queued message has been written, after its own `sent`.
    // False (and `sent` dropped) when nothing waits to be written.
    bool alsoWhenNewestSent(std::function<void()> sent);
    std::size_t readBytesAvailable() const;
    Bytes readData(std::size_t count);
    // Reads what has arrived into `into` (its capacity kept from read to read); gives the count.
    std::size_t readAvailableInto(Bytes& into);
    void closeSession();

    std::shared_ptr<host::Accessory> accessory() const { return accessory_; }
    // Whether the channel's session is open (false before openSession, after closeSession, and
    // once the system has ended it).
    bool isSessionOpen() const;
    // Whether the session is open on an accessory that is attached now.
    bool isLive() const;
    // Runs when the system ends the session; not after closeSession. The handler stays until
    // its token goes, another replaces it, or the session closes.
    using SessionEndedToken = host::HandlerSlot<void()>::Token;
    [[nodiscard]] SessionEndedToken setSessionEndedHandler(std::function<void()> handler) {
        return sessionEnded_.set(std::move(handler));
    }
    // Messages still waiting to be written (whole or in part).
    std::size_t pendingWriteCount() const { return writeQueue_.size(); }

    ProtocolController(double startUpDelay, double writeDelay);
    ~ProtocolController() override;
    ProtocolController(const ProtocolController&) = delete;
    ProtocolController& operator=(const ProtocolController&) = delete;

private:
    struct QueuedWrite {
        Bytes data;
        std::size_t written = 0;
        std::int32_t type = 0;
        std::function<void()> sent;
    };

    void handleSessionEvent(host::SessionEvent event);
    void postReady();
    void scheduleWrite(double delay);
    void writeNext();

    std::string protocolString_;
    double startUpDelay_;
    double writeDelay_;
    bool isConnected_ = false;
    bool isReadyExeCommand_ = false;
    bool writeScheduled_ = false;
    double nextWriteTime_ = 0.0;
    std::shared_ptr<host::Accessory> accessory_;
    std::shared_ptr<host::Session> session_;
    std::deque<QueuedWrite> writeQueue_;
    host::HandlerSlot<void()> sessionEnded_;
    // The bytes-arrived broadcast, made once; its sender is set only while it is posted.
    host::Notification dataArrived_;
    bool postingDataArrived_ = false;
};

}  // namespace trevano
