#pragma once

// Named broadcasts with a sender, delivered synchronously on the posting thread, in the order the
// observers were added. Observers are identified by an opaque pointer (usually `this`).

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "trevano/host/Object.h"

namespace trevano::host {

struct Notification {
    std::string name;
    std::shared_ptr<Object> sender;  // may be empty
    std::any userInfo;               // payload, if the poster gives one
};

// Names of the system notifications that the host layer posts.
inline constexpr const char* AccessoryDidConnectNotification = "AccessoryDidConnectNotification";
inline constexpr const char* AccessoryDidDisconnectNotification =
    "AccessoryDidDisconnectNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char* DeviceBatteryStateDidChangeNotification =
    "DeviceBatteryStateDidChangeNotification";

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Registers `handler` of `observer` for `name`. With `sender` set, only notifications from that
    // sender are delivered; with none, every sender's. One observer may register for many names.
    void addObserver(const void* observer, const std::string& name, Handler handler,
                     const Object* sender = nullptr);
    // Removes the observer's registrations for `name`, or for every name.
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);

    // Delivers to a snapshot of the registrations: an observer added during delivery does not get
    // this notification; one removed during delivery no longer gets it.
    void post(const Notification& notification);
    void post(const std::string& name, std::shared_ptr<Object> sender = nullptr,
              std::any userInfo = {});

    std::size_t observerCount(const std::string& name) const;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trevano::host
