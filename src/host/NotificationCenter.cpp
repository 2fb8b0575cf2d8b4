#include "trevano/host/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// The registry is a list in registration order behind a mutex. post copies the matching
// registrations and calls them without the lock, so a handler may add, remove or post. Each
// registration carries an "alive" flag that removal clears, so a registration removed during a
// delivery (by an earlier handler, or by itself) is skipped for the rest of that delivery.
// One observer may register several times for the same name (for example with different
// senders); removeObserver removes all of them.

namespace trevano::host {

namespace {

struct Registration {
    const void* observer;
    std::string name;
    NotificationCenter::Handler handler;
    const Object* sender;
    std::atomic<bool> alive{true};

    Registration(const void* o, std::string n, NotificationCenter::Handler h, const Object* s)
        : observer(o), name(std::move(n)), handler(std::move(h)), sender(s) {}
};

}  // namespace

struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;

    template <typename Match>
    void removeIf(Match match) {
        std::vector<std::shared_ptr<Registration>> removed;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex);
        auto keep = std::stable_partition(registrations.begin(), registrations.end(),
                                          [&](const auto& r) { return !match(*r); });
        for (auto it = keep; it != registrations.end(); ++it) {
            (*it)->alive = false;
            removed.push_back(std::move(*it));
        }
        registrations.erase(keep, registrations.end());
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: handlers may capture objects whose own static lifetime ends at exit.
    static NotificationCenter* const center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::addObserver(const void* observer, const std::string& name, Handler handler,
                                     const Object* sender) {
    auto registration = std::make_shared<Registration>(observer, name, std::move(handler), sender);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->registrations.push_back(std::move(registration));
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    impl_->removeIf(
        [&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::removeObserver(const void* observer) {
    impl_->removeIf([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const auto& r : impl_->registrations) {
            if (r->name != notification.name) continue;
            if (r->sender != nullptr && r->sender != notification.sender.get()) continue;
            snapshot.push_back(r);
        }
    }
    for (const auto& r : snapshot) {
        if (r->alive && r->handler) r->handler(notification);
    }
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<Object> sender,
                              std::any userInfo) {
    post(Notification{name, std::move(sender), std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->registrations.begin(),
                                                  impl_->registrations.end(),
                                                  [&](const auto& r) { return r->name == name; }));
}

}  // namespace trevano::host
