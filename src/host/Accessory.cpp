#include "trevano/host/Accessory.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

// Implementation notes.
//
// Accessory::State (AccessoryData) is shared by the accessory and its sessions, so a session keeps
// working when the application drops the accessory. It holds the link, the connected flag and the
// open sessions by protocol string. Session::Impl (SessionData) holds the session's open flag, its
// input buffer and its event handler.
//
// Locks: State::mutex may be held while taking Session::Impl::mutex, never the other way round.
// No lock is held while calling the link, an event handler or the main queue's tasks; the link
// may therefore call deliver from inside received.
//
// Events are posted to the main queue with a weak reference to the session: an event is dropped
// when the session is gone, or has been closed meanwhile (an EndEncountered after an unplug is
// still delivered unless the application closed the session itself). Every successful write
// posts a SpaceAvailable event, as a stream does once it can take more.
//
// On detach the link is dropped, which breaks a cycle through a link that keeps its accessory.

namespace trevano::host {

namespace accessory_detail {

struct AccessoryData;

struct SessionData {
    mutable std::mutex mutex;
    bool open = false;
    bool closedByApplication = false;
    // The bytes not read yet are input[inputStart, end): reading moves the start, and the buffer
    // is compacted only when more than half of it is read, so that its capacity is kept from
    // delivery to delivery and steady traffic allocates nothing.
    Bytes input;
    std::size_t inputStart = 0;
    std::size_t unread() const { return input.size() - inputStart; }
    std::shared_ptr<std::function<void(SessionEvent)>> handler;
    std::shared_ptr<AccessoryData> accessory;
    std::string protocol;
};

struct AccessoryData {
    mutable std::mutex mutex;
    bool connected = true;
    std::shared_ptr<AccessoryLink> link;
    std::map<std::string, std::weak_ptr<SessionData>> sessions;  // the open ones
};

}  // namespace accessory_detail

using accessory_detail::AccessoryData;
using accessory_detail::SessionData;

struct Session::Impl : SessionData {};
struct Accessory::State : AccessoryData {};

namespace {

constexpr std::size_t kDefaultOutputWindow = 4096;
std::atomic<std::size_t> outputWindow{kDefaultOutputWindow};

}  // namespace

namespace {

void postEvent(const std::shared_ptr<SessionData>& impl, SessionEvent event) {
    std::weak_ptr<SessionData> weak = impl;
    MainQueue::main().post([weak, event] {
        auto session = weak.lock();
        if (!session) return;
        std::shared_ptr<std::function<void(SessionEvent)>> handler;
        {
            std::lock_guard<std::mutex> lock(session->mutex);
            const bool deliverable = session->open || (event == SessionEvent::EndEncountered &&
                                                       !session->closedByApplication);
            if (!deliverable) return;
            handler = session->handler;
        }
        if (handler && *handler) (*handler)(event);
    });
}

bool sessionIsOpen(const std::weak_ptr<SessionData>& weak) {
    auto impl = weak.lock();
    if (!impl) return false;
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->open;
}

}  // namespace

// ---- Accessory

Accessory::Accessory(unsigned connectionID, AccessoryInfo info, std::shared_ptr<AccessoryLink> link)
    : connectionID_(connectionID), info_(std::move(info)), state_(std::make_shared<State>()) {
    state_->link = std::move(link);
}

bool Accessory::isConnected() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connected;
}

bool Accessory::deliver(const std::string& protocol, const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<SessionData> impl;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->sessions.find(protocol);
        if (it == state_->sessions.end()) return false;
        impl = it->second.lock();
        if (!impl) return false;
        std::lock_guard<std::mutex> sessionLock(impl->mutex);
        if (!impl->open) return false;
        if (impl->inputStart > 0 && impl->inputStart >= impl->input.size() / 2) {
            impl->input.erase(impl->input.begin(),
                              impl->input.begin() + static_cast<std::ptrdiff_t>(impl->inputStart));
            impl->inputStart = 0;
        }
        impl->input.insert(impl->input.end(), data, data + size);
    }
    postEvent(impl, SessionEvent::BytesAvailable);
    return true;
}

bool Accessory::hasOpenSession(const std::string& protocol) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->sessions.find(protocol);
    return it != state_->sessions.end() && sessionIsOpen(it->second);
}

// ---- AccessoryManager

struct AccessoryManager::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Accessory>> accessories;
    unsigned nextConnectionID = 1;
    bool registered = false;
};

AccessoryManager& AccessoryManager::shared() {
    // Never destroyed, like the main queue that its notifications go through.
    static AccessoryManager* const manager = new AccessoryManager();
    return *manager;
}

AccessoryManager::AccessoryManager() : impl_(std::make_unique<Impl>()) {}
AccessoryManager::~AccessoryManager() = default;

std::vector<std::shared_ptr<Accessory>> AccessoryManager::connectedAccessories() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->accessories;
}

void AccessoryManager::registerForLocalNotifications() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->registered = true;
}

bool AccessoryManager::isRegisteredForLocalNotifications() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->registered;
}

namespace {

void postAccessoryNotification(const char* name, const std::shared_ptr<Accessory>& accessory) {
    MainQueue::main().post([name, accessory] {
        NotificationCenter::defaultCenter().post(name, accessory, accessory);
    });
}

}  // namespace

std::shared_ptr<Accessory> AccessoryManager::attach(AccessoryInfo info,
                                                    std::shared_ptr<AccessoryLink> link) {
    std::shared_ptr<Accessory> accessory;
    bool notify;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        accessory = std::make_shared<Accessory>(impl_->nextConnectionID++, std::move(info),
                                                std::move(link));
        impl_->accessories.push_back(accessory);
        notify = impl_->registered;
    }
    if (notify) postAccessoryNotification(AccessoryDidConnectNotification, accessory);
    return accessory;
}

void AccessoryManager::detach(const std::shared_ptr<Accessory>& accessory) {
    if (!accessory) return;
    bool notify;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto& list = impl_->accessories;
        auto it = std::find(list.begin(), list.end(), accessory);
        if (it == list.end()) return;
        list.erase(it);
        notify = impl_->registered;
    }

    // End the open sessions: closed at once, EndEncountered on the main queue, link told.
    Accessory::State& state = *accessory->state_;
    std::shared_ptr<AccessoryLink> link;
    std::vector<std::shared_ptr<SessionData>> ended;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.connected = false;
        link = std::move(state.link);
        for (auto& [protocol, weak] : state.sessions) {
            auto impl = weak.lock();
            if (!impl) continue;
            std::lock_guard<std::mutex> sessionLock(impl->mutex);
            if (!impl->open) continue;
            impl->open = false;
            ended.push_back(std::move(impl));
        }
        state.sessions.clear();
    }
    for (const auto& impl : ended) {
        postEvent(impl, SessionEvent::EndEncountered);
        if (link) link->sessionClosed(impl->protocol);
    }
    if (notify) postAccessoryNotification(AccessoryDidDisconnectNotification, accessory);
}

void AccessoryManager::reset() {
    // A copy made under the lock (copy-constructed: g++ 12 on aarch64 sees a null dereference in
    // the inlined copy-assignment of a vector of shared pointers).
    const auto accessories = [this] {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->registered = false;  // first, so that the detaches below post no notification
        return impl_->accessories;
    }();
    for (const auto& accessory : accessories) detach(accessory);
}

void AccessoryManager::resetForTesting() {
    reset();
    Session::setOutputWindow(kDefaultOutputWindow);
}

// ---- Session

Session::Session(std::shared_ptr<Accessory> accessory, std::string protocol)
    : accessory_(accessory), protocol_(std::move(protocol)), impl_(std::make_shared<Impl>()) {
    impl_->protocol = protocol_;
    if (accessory) impl_->accessory = accessory->state_;
}

Session::~Session() {
    close();
}

std::shared_ptr<Session> Session::open(const std::shared_ptr<Accessory>& accessory,
                                       const std::string& protocol, OpenError* error) {
    auto fail = [error](OpenError e) -> std::shared_ptr<Session> {
        if (error) *error = e;
        return nullptr;
    };
    if (!accessory) return fail(OpenError::NotConnected);
    const auto& offered = accessory->protocolStrings();

    auto session = std::make_shared<Session>(accessory, protocol);
    std::shared_ptr<AccessoryLink> link;
    {
        Accessory::State& state = *accessory->state_;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.connected) return fail(OpenError::NotConnected);
        if (std::find(offered.begin(), offered.end(), protocol) == offered.end()) {
            return fail(OpenError::NoSuchProtocol);
        }
        auto& slot = state.sessions[protocol];
        if (sessionIsOpen(slot)) return fail(OpenError::AlreadyOpen);
        {
            std::lock_guard<std::mutex> sessionLock(session->impl_->mutex);
            session->impl_->open = true;
        }
        slot = session->impl_;
        link = state.link;
    }
    if (error) *error = OpenError::None;
    // Posted before the link hears of the open, so that they precede any bytes it sends at once.
    postEvent(session->impl_, SessionEvent::OpenCompleted);
    postEvent(session->impl_, SessionEvent::SpaceAvailable);
    if (link) link->sessionOpened(protocol);
    return session;
}

void Session::setEventHandler(std::function<void(SessionEvent)> handler) {
    auto shared = std::make_shared<std::function<void(SessionEvent)>>(std::move(handler));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handler = std::move(shared);
}

std::size_t Session::write(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || !isOpen() || !impl_->accessory) return 0;
    std::shared_ptr<AccessoryLink> link;
    {
        std::lock_guard<std::mutex> lock(impl_->accessory->mutex);
        link = impl_->accessory->link;
    }
    if (!link) return 0;
    const std::size_t taken = std::min(size, outputWindow.load());
    link->received(protocol_, data, taken);
    postEvent(impl_, SessionEvent::SpaceAvailable);
    return taken;
}

bool Session::hasSpaceAvailable() const {
    return isOpen();
}

std::size_t Session::bytesAvailable() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->unread();
}

Bytes Session::read(std::size_t maxCount) {
    Bytes bytes;
    read(bytes, maxCount);
    return bytes;
}

std::size_t Session::read(Bytes& into, std::size_t maxCount) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::size_t count = std::min(maxCount, impl_->unread());
    const auto begin = impl_->input.begin() + static_cast<std::ptrdiff_t>(impl_->inputStart);
    into.assign(begin, begin + static_cast<std::ptrdiff_t>(count));
    impl_->inputStart += count;
    if (impl_->inputStart == impl_->input.size()) {
        impl_->input.clear();  // keeps the capacity
        impl_->inputStart = 0;
    }
    return count;
}

void Session::close() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->closedByApplication = true;
        if (!impl_->open) return;
        impl_->open = false;
    }
    if (!impl_->accessory) return;
    std::shared_ptr<AccessoryLink> link;
    {
        AccessoryData& state = *impl_->accessory;
        std::lock_guard<std::mutex> lock(state.mutex);
        auto it = state.sessions.find(protocol_);
        if (it != state.sessions.end() && it->second.lock() == impl_) state.sessions.erase(it);
        link = state.link;
    }
    if (link) link->sessionClosed(protocol_);
}

bool Session::isOpen() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->open;
}

void Session::setOutputWindow(std::size_t bytes) {
    outputWindow = std::max<std::size_t>(bytes, 1);
}

}  // namespace trevano::host
