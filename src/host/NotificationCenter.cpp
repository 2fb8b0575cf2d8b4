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
//
// A token holds weak references to the registry and to its registration, and removes by the
// registration's address: a token never removes anything but its own registration, and does
// nothing once the center is gone or has dropped the registration itself.

namespace trevano::host {

namespace notification_detail {

struct Registration {
    const void* observer;  // null for a token's registration
    bool byToken;
    std::string name;
    NotificationCenter::Handler handler;
    const Object* sender;
    std::atomic<bool> alive{true};

    Registration(const void* o, bool t, std::string n, NotificationCenter::Handler h,
                 const Object* s)
        : observer(o), byToken(t), name(std::move(n)), handler(std::move(h)), sender(s) {}
};

struct Registry {
    using Snapshot = std::vector<std::shared_ptr<Registration>>;
    mutable std::mutex mutex;
    Snapshot registrations;
    // Snapshots that posts have finished with, kept with their capacity for the next posts (one
    // for each post in progress at once: a handler may post, and so may other threads).
    std::vector<Snapshot> spareSnapshots;

    Snapshot takeSnapshotLocked() {
        if (spareSnapshots.empty()) return {};
        Snapshot snapshot = std::move(spareSnapshots.back());
        spareSnapshots.pop_back();
        return snapshot;
    }
    // Empties the snapshot (releasing its registrations, without the lock) and keeps it.
    void giveBack(Snapshot& snapshot) {
        snapshot.clear();
        std::lock_guard<std::mutex> lock(mutex);
        spareSnapshots.push_back(std::move(snapshot));
    }

    void add(const std::shared_ptr<Registration>& registration) {
        std::lock_guard<std::mutex> lock(mutex);
        registrations.push_back(registration);
    }

    template <typename Match>
    void removeIf(Match match) {
        std::vector<std::shared_ptr<Registration>> removed;  // handlers released after the lock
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

}  // namespace notification_detail

using notification_detail::Registration;
using notification_detail::Registry;

// ---- Observation

Observation::Observation() noexcept = default;

Observation::Observation(std::weak_ptr<Registry> registry,
                         std::weak_ptr<Registration> registration) noexcept
    : registry_(std::move(registry)), registration_(std::move(registration)) {}

Observation::Observation(Observation&& other) noexcept
    : registry_(std::move(other.registry_)), registration_(std::move(other.registration_)) {
    other.registry_.reset();
    other.registration_.reset();
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        registration_ = std::move(other.registration_);
        other.registry_.reset();
        other.registration_.reset();
    }
    return *this;
}

Observation::~Observation() {
    reset();
}

void Observation::reset() {
    auto registry = registry_.lock();
    auto registration = registration_.lock();
    registry_.reset();
    registration_.reset();
    if (!registry || !registration) return;
    registry->removeIf([&](const Registration& r) { return &r == registration.get(); });
}

bool Observation::isActive() const {
    if (registry_.expired()) return false;
    auto registration = registration_.lock();
    return registration && registration->alive;
}

// ---- NotificationCenter

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: handlers may capture objects whose own static lifetime ends at exit.
    static NotificationCenter* const center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() {
    // Marks every registration removed, for a delivery that still holds some.
    impl_->removeIf([](const Registration&) { return true; });
}

Observation NotificationCenter::observe(const std::string& name, Handler handler,
                                        const Object* sender) {
    auto registration =
        std::make_shared<Registration>(nullptr, true, name, std::move(handler), sender);
    impl_->add(registration);
    return Observation(impl_, registration);
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, Handler handler,
                                     const Object* sender) {
    impl_->add(std::make_shared<Registration>(observer, false, name, std::move(handler), sender));
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    impl_->removeIf([&](const Registration& r) {
        return !r.byToken && r.observer == observer && r.name == name;
    });
}

void NotificationCenter::removeObserver(const void* observer) {
    impl_->removeIf([&](const Registration& r) { return !r.byToken && r.observer == observer; });
}

void NotificationCenter::post(const Notification& notification) {
    Registry& registry = *impl_;
    Registry::Snapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        snapshot = registry.takeSnapshotLocked();
        for (const auto& r : registry.registrations) {
            if (r->name != notification.name) continue;
            if (r->sender != nullptr && r->sender != notification.sender.get()) continue;
            snapshot.push_back(r);
        }
    }
    // Given back also when a handler throws. The registry outlives the post: a handler that
    // destroys the center leaves `impl_` dangling, so it is held here.
    struct GiveBack {
        std::shared_ptr<Registry> registry;
        Registry::Snapshot& snapshot;
        ~GiveBack() {
            try {
                registry->giveBack(snapshot);
            } catch (...) {  // out of memory: the snapshot goes, the next post makes another
            }
        }
    } giveBack{impl_, snapshot};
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

void NotificationCenter::resetForTesting() {
    impl_->removeIf([](const Registration&) { return true; });
}

}  // namespace trevano::host
