// The phone's end of the byte-stream link.
//
// The link thread owns the stream: it connects (again, with reconnect on), greets the sled, reads
// frames and writes the outbox. What the sled sends goes through a MainPump to the main queue,
// where the accessory is attached to AccessoryManager::shared(), fed and detached. The accessory's
// link (PhoneSide, below) turns the phone's session openings, closings and writes into frames in
// the outbox, tagged with the connection they belong to, so that nothing meant for one connection
// is ever sent on the next.
//
// Locks: `mutex` guards the main-side state (the accessory, the plug); it is held while calling the
// accessory layer, which calls PhoneSide, which takes only the outbox's lock.

#include "trevano/host/StreamLink.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "host/link/Connection.h"
#include "host/link/Frames.h"
#include "host/link/Queues.h"
#include "host/link/Transport.h"
#include "trevano/host/Log.h"

namespace trevano::host {

using namespace link;

namespace {

struct Item {
    enum class Kind { Frame, Lost } kind = Kind::Frame;
    std::uint64_t connection = 0;
    Frame frame;
};

constexpr const char* kFlooded = "the sled sends more than the phone takes in";

}  // namespace

struct StreamLink::Impl : std::enable_shared_from_this<StreamLink::Impl> {
    class PhoneSide;

    std::string addressText;
    Address address;
    StreamLinkOptions options;

    // ---- Link thread
    std::thread thread;
    Wake wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dropRequested{false};
    std::optional<Stream> stream;
    FrameReader reader;
    std::uint64_t nextConnection = 1;
    // The sled's current plug as the link thread has seen it, to check its data frames.
    std::uint32_t threadPlug = 0;
    std::size_t threadProtocols = 0;
    std::string lastRetryError;                       // logged once per streak of failed retries
    std::chrono::steady_clock::time_point lastWrite;  // on the current connection

    // ---- Any thread
    Outbox outbox;
    std::atomic<std::uint64_t> connection{0};
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};
    std::shared_ptr<MainPump<Item>> pump;

    // ---- Main side, under `mutex`
    std::mutex mutex;
    bool closed = false;
    std::shared_ptr<Accessory> accessory;
    std::uint32_t plug = 0;
    std::uint64_t plugConnection = 0;

    void send(std::uint64_t forConnection, const Bytes& bytes) {
        outbox.push(forConnection, bytes);
        wake.notify();  // also when the outbox overflowed: the thread then drops the connection
    }

    void log(const std::string& what) const {
        Log::write("StreamLink " + addressText + ": " + what);
    }

    // ---- Link thread

    void start(Stream s, std::vector<Frame> early) {
        stream = std::move(s);
        const std::uint64_t id = nextConnection++;
        outbox.begin(id);
        lastWrite = std::chrono::steady_clock::now();
        connection = id;
        connected = true;
        threadPlug = 0;
        threadProtocols = 0;
        handle(early);
    }

    void drop(const std::string& why) {
        if (!stream) return;
        log("connection lost: " + why);
        stream.reset();
        reader.reset();
        outbox.begin(0);
        written = 0;
        read = 0;
        // Queued before the link counts as down, so that whoever sees it down also sees the
        // unplug on its way.
        pump->push(Item{Item::Kind::Lost, connection.exchange(0), {}});
        connected = false;
    }

    // False when the sled broke the framing's rules (the connection is then dropped).
    bool handle(std::vector<Frame>& frames) {
        for (Frame& frame : frames) {
            switch (frame.type) {
                case FrameType::Hello:
                    drop("a second greeting from the sled");
                    return false;
                case FrameType::Open:
                case FrameType::Close:
                    drop("a phone's frame from the sled");
                    return false;
                case FrameType::Plug:
                    threadPlug = frame.plug;
                    threadProtocols = frame.info.protocolStrings.size();
                    break;
                case FrameType::Unplug:
                    if (frame.plug != threadPlug) continue;  // not the sled plugged now
                    threadPlug = 0;
                    break;
                case FrameType::Data:
                    if (frame.plug != threadPlug) continue;  // sent before an unplug
                    if (frame.protocol >= threadProtocols) {
                        drop("a data frame for protocol " + std::to_string(frame.protocol) +
                             " of " + std::to_string(threadProtocols));
                        return false;
                    }
                    break;
            }
            const std::size_t bytes = weight(frame);
            if (!pump->offer(Item{Item::Kind::Frame, connection, std::move(frame)}, bytes)) {
                // Before the drop, which lets the sled see the end: by then none of it waits.
                pump->discard([flooded = connection.load()](const Item& item) {
                    return item.kind == Item::Kind::Frame && item.connection == flooded;
                });
                drop(kFlooded);
                return false;
            }
        }
        return true;
    }

    void reconnect() {
        written = 0;
        read = 0;
        std::string why;
        std::optional<Stream> s = openStream(address, options.connectTimeout, &why);
        std::vector<Frame> early;
        std::string broken;
        reader.reset();
        if (s && greetSled(*s, reader, options.connectTimeout, &wake, &stopping, early, broken,
                           written, read, &why)) {
            log("connected again");
            lastRetryError.clear();
            start(std::move(*s), std::move(early));
            if (!broken.empty()) drop(broken);
            return;
        }
        if (why != lastRetryError && !stopping) log("cannot connect again yet: " + why);
        lastRetryError = why;
    }

    void run() {
        while (!stopping) {
            if (!stream) {
                // Dropped: wait for the next try (or, without reconnect, for the end).
                pollfd w{wake.fd(), POLLIN, 0};
                const int timeout =
                    options.reconnect
                        ? static_cast<int>(std::max(1.0, options.retryInterval * 1000.0))
                        : -1;
                ::poll(&w, 1, timeout);
                wake.drain();
                dropRequested = false;
                if (stopping) break;
                if (options.reconnect) reconnect();
                continue;
            }
            pollfd fds[2] = {
                {stream->fd.get(), static_cast<short>(POLLIN | (outbox.empty() ? 0 : POLLOUT)), 0},
                {wake.fd(), POLLIN, 0}};
            if (::poll(fds, 2, keepAliveWait()) < 0) continue;
            if (fds[1].revents & POLLIN) wake.drain();
            if (stopping) break;
            if (dropRequested.exchange(false)) {
                drop("dropped on request");
                continue;
            }
            if (outbox.overflowed()) {
                drop("the sled does not read what the phone writes");
                continue;
            }
            const short events = fds[0].revents;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                std::vector<Frame> frames;
                std::size_t count = 0;
                std::string why;
                const ReadResult result = readFrames(*stream, reader, frames, count, &why);
                const bool ok = handle(frames);
                read += count;
                if (!ok) continue;
                if (result == ReadResult::Closed) {
                    drop("the sled closed the connection");
                    continue;
                }
                if (result == ReadResult::Failed) {
                    drop(why);
                    continue;
                }
            }
            if (stream && outbox.empty() && keepAliveWait() == 0) {
                outbox.push(connection, encodeKeepAlive());
            }
            if (stream && !outbox.empty()) {
                std::string why;
                const std::uint64_t before = written;
                if (!writeOutbox(*stream, outbox, written, &why)) {
                    drop(why);
                } else if (written != before) {
                    lastWrite = std::chrono::steady_clock::now();
                }
            }
        }
        stream.reset();
    }

    // Milliseconds until the next keep-alive is due (0: now); -1 when none is sent.
    int keepAliveWait() const {
        if (options.keepAliveInterval <= 0) return -1;
        const auto due =
            lastWrite + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(options.keepAliveInterval));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }

    // ---- Main queue

    void detachLocked() {
        plug = 0;
        plugConnection = 0;
        if (!accessory) return;
        AccessoryManager::shared().detach(std::exchange(accessory, nullptr));
    }

    void take(Item& item);
};

// The accessory's link: what the phone does with its sessions, as frames to the sled.
class StreamLink::Impl::PhoneSide : public AccessoryLink {
public:
    PhoneSide(std::weak_ptr<Impl> impl, std::uint64_t connection, std::uint32_t plug,
              const std::vector<std::string>& protocols)
        : impl_(std::move(impl)), connection_(connection), plug_(plug) {
        for (std::size_t i = 0; i < protocols.size(); ++i) {
            indexes_.emplace(protocols[i], static_cast<std::uint8_t>(i));
        }
    }

    void sessionOpened(const std::string& protocol) override {
        if (auto i = index(protocol)) send(encodeOpen(plug_, *i));
    }
    void sessionClosed(const std::string& protocol) override {
        if (auto i = index(protocol)) send(encodeClose(plug_, *i));
    }
    void received(const std::string& protocol, const std::uint8_t* data,
                  std::size_t size) override {
        auto i = index(protocol);
        if (!i) return;
        Bytes frames;
        appendData(frames, plug_, *i, data, size);
        send(frames);
    }

private:
    std::optional<std::uint8_t> index(const std::string& protocol) const {
        auto it = indexes_.find(protocol);
        if (it == indexes_.end()) return std::nullopt;
        return it->second;
    }
    void send(const Bytes& bytes) {
        if (auto impl = impl_.lock()) impl->send(connection_, bytes);
    }

    std::weak_ptr<Impl> impl_;
    std::uint64_t connection_;
    std::uint32_t plug_;
    std::map<std::string, std::uint8_t> indexes_;
};

void StreamLink::Impl::take(Item& item) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    if (item.kind == Item::Kind::Lost) {
        if (item.connection == plugConnection) detachLocked();
        return;
    }
    Frame& frame = item.frame;
    switch (frame.type) {
        case FrameType::Plug: {
            detachLocked();
            auto side = std::make_shared<PhoneSide>(weak_from_this(), item.connection, frame.plug,
                                                    frame.info.protocolStrings);
            accessory = AccessoryManager::shared().attach(std::move(frame.info), std::move(side));
            plug = frame.plug;
            plugConnection = item.connection;
            break;
        }
        case FrameType::Unplug:
            if (frame.plug == plug && item.connection == plugConnection) detachLocked();
            break;
        case FrameType::Data:
            if (accessory && frame.plug == plug && item.connection == plugConnection) {
                accessory->deliver(accessory->protocolStrings()[frame.protocol], frame.data);
            }
            break;
        default:
            break;
    }
}

// ---- StreamLink

StreamLink::StreamLink(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool StreamLink::isWellFormedAddress(const std::string& address, bool listening,
                                     std::string* error) {
    return parseAddress(address, listening, error).has_value();
}

std::unique_ptr<StreamLink> StreamLink::connect(const std::string& address, std::string* error) {
    return connect(address, StreamLinkOptions{}, error);
}

std::unique_ptr<StreamLink> StreamLink::connect(const std::string& address,
                                                const StreamLinkOptions& options,
                                                std::string* error) {
    std::optional<Address> parsed = parseAddress(address, false, error);
    if (!parsed) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->addressText = address;
    impl->address = *parsed;
    impl->options = options;
    std::weak_ptr<Impl> weak = impl;
    impl->pump = std::make_shared<MainPump<Item>>([weak](Item& item) {
        if (auto i = weak.lock()) i->take(item);
    });

    std::optional<Stream> stream = openStream(*parsed, options.connectTimeout, error);
    if (!stream) return nullptr;
    std::vector<Frame> early;
    std::string broken;
    std::string why;
    if (!greetSled(*stream, impl->reader, options.connectTimeout, nullptr, nullptr, early, broken,
                   impl->written, impl->read, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    impl->start(std::move(*stream), std::move(early));
    if (!broken.empty()) impl->drop(broken);
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<StreamLink>(new StreamLink(std::move(impl)));
}

StreamLink::~StreamLink() {
    impl_->stopping = true;
    impl_->wake.notify();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->pump->close();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->closed = true;
    impl_->detachLocked();
}

bool StreamLink::isConnected() const {
    return impl_->connected;
}

void StreamLink::dropConnection() {
    impl_->dropRequested = true;
    impl_->wake.notify();
}

const std::string& StreamLink::address() const {
    return impl_->addressText;
}

StreamTraffic StreamLink::traffic() const {
    StreamTraffic t;
    t.bytesWritten = impl_->written;
    t.bytesRead = impl_->read;
    // A reconnect on its way counts as pending: the sled will be back.
    t.pending = !impl_->outbox.empty() || !impl_->pump->empty() ||
                (impl_->options.reconnect && !impl_->connected);
    return t;
}

}  // namespace trevano::host
