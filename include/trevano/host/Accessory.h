#pragma once

// The accessory layer: the connected accessories, their notifications and one byte-stream session
// per accessory and protocol string. A device reaches the phone side through a link: the device
// attaches itself with an AccessoryLink that hears what the phone writes, and hands bytes to the
// phone with Accessory::deliver.
//
// Threading: the phone side (sessions, the accessory list) is used on the main thread. deliver,
// attach and detach may be called from any thread: their effects on the phone side (session
// events, connect and disconnect notifications) are posted to the main queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trevano/host/Bytes.h"
#include "trevano/host/Object.h"

namespace trevano::host {

struct AccessoryInfo {
    std::string name;
    std::string manufacturer;
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareRevision;
    std::string hardwareRevision;
    std::vector<std::string> protocolStrings;
};

// Device side of an attached accessory.
class AccessoryLink {
public:
    virtual ~AccessoryLink() = default;
    // The phone opened or closed its session on `protocol`.
    virtual void sessionOpened(const std::string& protocol) { (void)protocol; }
    virtual void sessionClosed(const std::string& protocol) { (void)protocol; }
    // Bytes the phone wrote on `protocol`, in order; one write may arrive in several pieces.
    virtual void received(const std::string& protocol, const std::uint8_t* data,
                          std::size_t size) = 0;
};

class Accessory : public Object {
public:
    Accessory(unsigned connectionID, AccessoryInfo info, std::shared_ptr<AccessoryLink> link);

    unsigned connectionID() const { return connectionID_; }
    const AccessoryInfo& info() const { return info_; }
    const std::string& name() const { return info_.name; }
    const std::string& manufacturer() const { return info_.manufacturer; }
    const std::string& modelNumber() const { return info_.modelNumber; }
    const std::string& serialNumber() const { return info_.serialNumber; }
    const std::string& firmwareRevision() const { return info_.firmwareRevision; }
    const std::string& hardwareRevision() const { return info_.hardwareRevision; }
    const std::vector<std::string>& protocolStrings() const { return info_.protocolStrings; }
    bool isConnected() const;

    // Device side: hands `bytes` to the phone's open session on `protocol`. The bytes are appended
    // to the session's input at once and a bytes-available event is posted to the main queue.
    // Gives false (bytes dropped) when no session is open on that protocol.
    bool deliver(const std::string& protocol, const std::uint8_t* data, std::size_t size);
    bool deliver(const std::string& protocol, const Bytes& bytes) {
        return deliver(protocol, bytes.data(), bytes.size());
    }
    // Whether the phone has a session open on `protocol`.
    bool hasOpenSession(const std::string& protocol) const;

private:
    friend class AccessoryManager;
    friend class Session;
    struct State;
    unsigned connectionID_;
    AccessoryInfo info_;
    std::shared_ptr<State> state_;
};

class AccessoryManager {
public:
    static AccessoryManager& shared();

    // Phone side: the connected accessories in connection order.
    std::vector<std::shared_ptr<Accessory>> connectedAccessories() const;
    // Starts the posting of AccessoryDidConnectNotification / AccessoryDidDisconnectNotification
    // (userInfo: the std::shared_ptr<Accessory>). Before this call none are posted.
    void registerForLocalNotifications();
    bool isRegisteredForLocalNotifications() const;

    // Device side: plugs an accessory in (appended to the list at once; the notification is
    // posted to the main queue) and pulls it out (its sessions end, it leaves the list at once,
    // the notification is posted to the main queue).
    std::shared_ptr<Accessory> attach(AccessoryInfo info, std::shared_ptr<AccessoryLink> link);
    void detach(const std::shared_ptr<Accessory>& accessory);
    // Detaches everything and forgets the registration (test set-up).
    void reset();
    // reset(), and every other setting back to its default (Session::setOutputWindow), for use
    // between tests: no accessory attached, every session ended (their links hear of it, their
    // pending events are left to the main queue's own reset), no local notifications. Sessions
    // and accessories that other code still holds stay valid but are closed and disconnected.
    // Connection IDs keep counting, so that a held accessory never matches a newer one.
    void resetForTesting();

    AccessoryManager();
    ~AccessoryManager();
    AccessoryManager(const AccessoryManager&) = delete;
    AccessoryManager& operator=(const AccessoryManager&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class SessionEvent { OpenCompleted, BytesAvailable, SpaceAvailable, EndEncountered };

// The phone side of one byte stream to an accessory on one protocol string.
class Session {
public:
    enum class OpenError { None, NotConnected, NoSuchProtocol, AlreadyOpen };

    // Opens the session for (accessory, protocol). Gives none when the accessory is no longer
    // connected, does not offer the protocol, or already has a session open on it.
    static std::shared_ptr<Session> open(const std::shared_ptr<Accessory>& accessory,
                                         const std::string& protocol, OpenError* error = nullptr);

    // Events are delivered on the main queue. OpenCompleted and SpaceAvailable follow an open,
    // SpaceAvailable follows every write that took bytes, BytesAvailable every deliver;
    // EndEncountered follows an unplug. Events of a session closed or destroyed meanwhile are
    // dropped.
    void setEventHandler(std::function<void(SessionEvent)> handler);

    // Writes up to `size` bytes and gives how many were taken (at most the output window, see
    // setOutputWindow); 0 when the session is closed. The caller writes the rest later.
    std::size_t write(const std::uint8_t* data, std::size_t size);
    bool hasSpaceAvailable() const;
    std::size_t bytesAvailable() const;
    // Reads up to `maxCount` bytes in arrival order.
    Bytes read(std::size_t maxCount);
    // The same into `into` (replacing what it held, keeping its capacity); gives the count.
    std::size_t read(Bytes& into, std::size_t maxCount);
    void close();
    bool isOpen() const;

    const std::string& protocolString() const { return protocol_; }
    std::shared_ptr<Accessory> accessory() const { return accessory_.lock(); }

    // Largest count a single write takes (default 4096, at least 1), so that callers are
    // exercised with partial writes as on a real stream.
    static void setOutputWindow(std::size_t bytes);

    Session(std::shared_ptr<Accessory> accessory, std::string protocol);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    friend class Accessory;
    friend class AccessoryManager;
    struct Impl;
    std::weak_ptr<Accessory> accessory_;
    std::string protocol_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace trevano::host
