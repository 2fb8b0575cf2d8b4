#pragma once

// Named broadcasts with a sender, delivered synchronously on the posting thread, in the order the
// observers were added. An observer either holds an Observation token (observe), which removes
// its registration when it goes, or is identified by an opaque pointer (addObserver, usually
// `this`) and removes itself with removeObserver.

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

namespace notification_detail {
struct Registry;
struct Registration;
}  // namespace notification_detail

// One registration made with NotificationCenter::observe. Move-only; destroying it, assigning
// another to it or calling reset() removes exactly that registration. It holds the center only
// weakly, so it may outlive the center or a resetForTesting() of it (then it removes nothing).
class Observation {
public:
    Observation() noexcept;
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    ~Observation();
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    // Removes the registration, if it is still there; also from inside a delivery, after which
    // the handler is not called again (not even later in the same delivery).
    void reset();
    // Whether the registration is still there (false once removed, moved from, or dropped by a
    // reset or the destruction of the center).
    bool isActive() const;

private:
    friend class NotificationCenter;
    Observation(std::weak_ptr<notification_detail::Registry> registry,
                std::weak_ptr<notification_detail::Registration> registration) noexcept;
    std::weak_ptr<notification_detail::Registry> registry_;
    std::weak_ptr<notification_detail::Registration> registration_;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Registers `handler` for `name` for as long as the returned token lives. With `sender` set,
    // only notifications from that sender are delivered; with none, every sender's.
    [[nodiscard]] Observation observe(const std::string& name, Handler handler,
                                      const Object* sender = nullptr);

    // Registers `handler` of `observer` for `name`, with `sender` as for observe. One observer may
    // register for many names; it stays registered until removed by identity.
    void addObserver(const void* observer, const std::string& name, Handler handler,
                     const Object* sender = nullptr);
    // Removes the observer's registrations for `name`, or for every name (never those made with
    // observe, which belong to their tokens).
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);

    // Delivers to a snapshot of the registrations: an observer added during delivery does not get
    // this notification; one removed during delivery no longer gets it.
    void post(const Notification& notification);
    void post(const std::string& name, std::shared_ptr<Object> sender = nullptr,
              std::any userInfo = {});

    // Registrations for `name` of both kinds.
    std::size_t observerCount(const std::string& name) const;

    // Removes every registration (between tests); outstanding tokens then remove nothing. A
    // delivery in progress calls no further handler.
    void resetForTesting();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    std::shared_ptr<notification_detail::Registry> impl_;  // shared with tokens, weakly
};

}  // namespace trevano::host
