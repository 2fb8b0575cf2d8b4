// The sled's end of the byte-stream link.
//
// The device model attaches to a private AccessoryManager of the server's own, never to the
// shared one, so that a phone and a sled served in the same process (tests) do not see each
// other's accessory. For the phone that connects, the server plays the phone toward that
// accessory: it opens, closes and writes the accessory's sessions as the phone's frames say, and
// sends what the accessory delivers on them as data frames.
//
// The link thread owns the stream (the accepted socket, or the serial device or pty master, which
// is always there), greets the phone in answer to its hello, reads frames and writes the outbox.
// What the phone sends goes through a MainPump to the main queue, where everything else runs.
// A socket that ends, a pty whose phone closed its device and a malformed frame all drop the
// connection; on a device, a new hello also means a new phone.

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "host/link/Connection.h"
#include "host/link/Frames.h"
#include "host/link/Queues.h"
#include "host/link/Transport.h"
#include "trevano/host/Log.h"
#include "trevano_devtools/StreamLinkServer.h"

namespace trevano::host {

using namespace link;

namespace {

struct Item {
    enum class Kind { Up, Frame, Lost } kind = Kind::Frame;
    std::uint64_t connection = 0;
    Frame frame;
};

// How long an accepted socket may wait before it greets.
constexpr double kGreetingTimeout = 5.0;
// How often a device whose phone is gone (a pty's hang-up) is looked at again.
constexpr int kHangupRecheckMs = 20;

}  // namespace

struct StreamLinkServer::Impl : std::enable_shared_from_this<StreamLinkServer::Impl> {
    std::string addressText;
    StreamLinkServerOptions options;
    Listening listening;
    dev_t socketDevice = 0;
    ino_t socketInode = 0;

    // ---- Link thread
    std::thread thread;
    Wake wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dropRequested{false};
    // A frame the main queue found to break the rules: the connection it came on is dropped.
    std::mutex brokenMutex;
    std::uint64_t brokenConnection = 0;
    std::string brokenWhy;
    std::optional<Stream> stream;                     // the accepted socket, or the device itself
    bool greeted = false;                             // the current stream's phone has said hello
    std::chrono::steady_clock::time_point lastHeard;  // from the greeted phone
    std::chrono::steady_clock::time_point greetingDeadline;
    bool hungUp = false;  // a device whose phone is gone
    FrameReader reader;
    std::uint64_t nextConnection = 1;
    std::uint64_t threadConnection = 0;  // the greeted connection, 0 while none

    // ---- Any thread
    Outbox outbox;
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};
    std::shared_ptr<MainPump<Item>> pump;

    // ---- Main queue
    AccessoryManager manager;
    std::shared_ptr<Accessory> accessory;
    std::uint64_t mainConnection = 0;
    std::uint32_t plugCounter = 0;
    std::uint32_t plug = 0;
    std::uint64_t brokenOnMain = 0;  // a connection whose frames are no longer heard
    std::map<std::uint8_t, std::shared_ptr<Session>> sessions;

    void log(const std::string& what) const {
        Log::write("StreamLinkServer " + addressText + ": " + what);
    }

    // ---- Link thread

    bool device() const { return !listening.accepts; }

    void drop(const std::string& why) {
        if (greeted) log("connection lost: " + why);
        if (device()) {
            reader.reset();
            ::tcflush(stream->fd.get(), TCIOFLUSH);
        } else {
            stream.reset();
        }
        outbox.begin(0);
        written = 0;
        read = 0;
        if (greeted) {
            pump->push(Item{Item::Kind::Lost, threadConnection, {}});
            connected = false;
        }
        greeted = false;
        threadConnection = 0;
    }

    void greet(const Frame& hello) {
        std::string why;
        if (!checkHello(hello, Role::Phone, &why)) {
            log("refused a peer: " + why);
            drop(why);
            return;
        }
        threadConnection = nextConnection++;
        outbox.begin(threadConnection);
        outbox.push(threadConnection, encodeHello(Role::Sled));
        greeted = true;
        lastHeard = std::chrono::steady_clock::now();
        connected = true;
        ++connections;
        pump->push(Item{Item::Kind::Up, threadConnection, {}});
    }

    // False when the connection was dropped.
    bool handle(std::vector<Frame>& frames) {
        for (Frame& frame : frames) {
            if (!greeted) {
                greet(frame);
                if (!greeted) return false;
                continue;
            }
            // The phone's keep-alive: heard, and that is all it is for.
            if (frame.type == FrameType::Close && frame.plug == kKeepAlivePlug) continue;
            switch (frame.type) {
                case FrameType::Hello:
                    if (!device()) {
                        drop("a second greeting from the phone");
                        return false;
                    }
                    drop("a new phone on the device");  // the one before it is gone
                    greet(frame);
                    if (!greeted) return false;
                    continue;
                case FrameType::Plug:
                case FrameType::Unplug:
                    drop("a sled's frame from the phone");
                    return false;
                default:
                    break;
            }
            const std::size_t bytes = weight(frame);
            if (!pump->offer(Item{Item::Kind::Frame, threadConnection, std::move(frame)}, bytes)) {
                // Before the drop, which lets the phone see the end: by then none of it waits.
                pump->discard([flooded = threadConnection](const Item& item) {
                    return item.kind == Item::Kind::Frame && item.connection == flooded;
                });
                drop("the phone sends more than the sled takes in");
                return false;
            }
        }
        return true;
    }

    void acceptOne() {
        std::optional<Stream> s = acceptStream(listening.fd.get());
        if (!s) return;
        if (stream) {
            log("turned a second phone away: one phone at a time");
            return;  // closed as it goes
        }
        stream = std::move(s);
        greeted = false;
        reader.reset();
        written = 0;
        read = 0;
        greetingDeadline = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(kGreetingTimeout));
    }

    void run() {
        if (device()) stream = Stream{Fd(::dup(listening.fd.get())), false};
        while (!stopping) {
            pollfd fds[3];
            nfds_t count = 0;
            fds[count++] = {wake.fd(), POLLIN, 0};
            if (listening.accepts) fds[count++] = {listening.fd.get(), POLLIN, 0};
            int streamAt = -1;
            if (stream && !hungUp) {
                streamAt = static_cast<int>(count);
                fds[count++] = {stream->fd.get(),
                                static_cast<short>(POLLIN | (outbox.empty() ? 0 : POLLOUT)), 0};
            }
            int timeout = -1;
            if (hungUp) timeout = kHangupRecheckMs;
            if (stream && !device() && !greeted) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    greetingDeadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            if (const int wait = silenceWait(); wait >= 0 && (timeout < 0 || wait < timeout)) {
                timeout = wait;
            }
            if (::poll(fds, count, timeout) < 0) continue;
            if (fds[0].revents & POLLIN) wake.drain();
            if (stopping) break;
            hungUp = false;
            if (dropRequested.exchange(false) && stream && (greeted || !device())) {
                drop("dropped on request");
                continue;
            }
            if (std::string why = takeBroken(); !why.empty() && stream && greeted) {
                drop(why);
                continue;
            }
            if (outbox.overflowed() && stream) {
                drop("the phone does not read what the sled writes");
                continue;
            }
            // The current stream first: a phone that closed and connects again at once is seen
            // leaving before it is seen arriving.
            if (streamAt >= 0) serveStream(fds[streamAt].revents);
            // After the read above, so that what just came counts.
            if (silenceWait() == 0) {
                drop("the phone sent nothing for " + seconds(options.silenceTimeout));
            }
            if (listening.accepts && (fds[1].revents & POLLIN)) acceptOne();
        }
        stream.reset();
    }

    void serveStream(short events) {
        if (stream && !device() && !greeted &&
            std::chrono::steady_clock::now() >= greetingDeadline) {
            drop("no greeting from the phone");
            return;
        }
        if (device() && (events & POLLHUP) && !(events & POLLIN)) {
            // Nobody has the device open (a pty's phone closed it): wait for the next one.
            if (greeted) drop("the phone closed the device");
            hungUp = true;
            return;
        }
        if (events & (POLLIN | POLLHUP | POLLERR)) {
            std::vector<Frame> frames;
            std::size_t n = 0;
            std::string why;
            const ReadResult result = readFrames(*stream, reader, frames, n, &why);
            if (n > 0 && greeted) lastHeard = std::chrono::steady_clock::now();
            const bool ok = handle(frames);
            read += n;
            if (!ok) return;
            if (result == ReadResult::Closed) {
                if (device()) {
                    if (greeted) drop("the phone closed the device");
                    hungUp = true;
                } else {
                    drop("the phone closed the connection");
                }
                return;
            }
            if (result == ReadResult::Failed) {
                if (!greeted) log("refused a peer: the peer does not speak the link (" + why + ")");
                drop(why);
                return;
            }
        }
        if (stream && greeted && !outbox.empty()) {
            std::string why;
            if (!writeOutbox(*stream, outbox, written, &why)) drop(why);
        }
    }

    // Milliseconds until the greeted phone has been silent too long (0: it has); -1 when no
    // phone is greeted or silence is allowed. Not on a device: a new phone there says hello and
    // is served whoever was before, so a silent one holds nothing.
    int silenceWait() const {
        if (!greeted || !stream || device() || options.silenceTimeout <= 0) return -1;
        const auto due =
            lastHeard + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(options.silenceTimeout));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }

    static std::string seconds(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", value);
        return text;
    }

    // The reason to drop the current connection, if the main queue found one of its frames
    // broken; a reason meant for an earlier connection is forgotten.
    std::string takeBroken() {
        std::lock_guard<std::mutex> lock(brokenMutex);
        std::string why = brokenConnection == threadConnection ? std::move(brokenWhy) : "";
        brokenConnection = 0;
        brokenWhy.clear();
        return why;
    }

    // ---- Main queue

    // Drops the connection whose frames the main queue is taking now, saying `why`; what else
    // it sent is not heard.
    void breakConnection(const std::string& why) {
        if (mainConnection == 0) return;
        brokenOnMain = mainConnection;
        {
            std::lock_guard<std::mutex> lock(brokenMutex);
            brokenConnection = mainConnection;
            brokenWhy = why;
        }
        wake.notify();
    }

    void send(const Bytes& bytes) {
        if (mainConnection == 0) return;
        outbox.push(mainConnection, bytes);
        wake.notify();
    }

    void sendPlug() {
        if (!accessory || mainConnection == 0) return;
        std::string why;
        if (plugCounter + 1 == kKeepAlivePlug) plugCounter = 0;  // never the keep-alive's id
        const std::uint32_t next = ++plugCounter;
        std::optional<Bytes> frame = encodePlug(next, accessory->info(), &why);
        if (!frame) {
            log("cannot announce the accessory: " + why);
            return;
        }
        plug = next;
        send(*frame);
    }

    void closeSessions() {
        auto open = std::move(sessions);
        sessions.clear();
        for (auto& [index, session] : open) session->close();  // the device hears of it
    }

    void openSession(std::uint8_t index) {
        const auto& protocols = accessory->protocolStrings();
        if (auto it = sessions.find(index); it != sessions.end()) {
            it->second->close();
            sessions.erase(it);
        }
        std::shared_ptr<Session> session = Session::open(accessory, protocols[index]);
        if (!session) return;
        std::weak_ptr<Impl> weakImpl = weak_from_this();
        std::weak_ptr<Session> weakSession = session;
        const std::uint32_t forPlug = plug;
        session->setEventHandler([weakImpl, weakSession, index, forPlug](SessionEvent event) {
            if (event != SessionEvent::BytesAvailable) return;
            auto impl = weakImpl.lock();
            auto s = weakSession.lock();
            if (!impl || !s || impl->plug != forPlug) return;
            const Bytes bytes = s->read(s->bytesAvailable());
            if (bytes.empty()) return;
            Bytes frames;
            appendData(frames, forPlug, index, bytes.data(), bytes.size());
            impl->send(frames);
        });
        sessions.emplace(index, std::move(session));
    }

    void writeSession(std::uint8_t index, const Bytes& data) {
        auto it = sessions.find(index);
        if (it == sessions.end()) return;
        std::size_t done = 0;
        while (done < data.size()) {
            const std::size_t taken = it->second->write(data.data() + done, data.size() - done);
            if (taken == 0) return;  // the session ended meanwhile
            done += taken;
        }
    }

    void take(Item& item) {
        switch (item.kind) {
            case Item::Kind::Up:
                mainConnection = item.connection;
                plug = 0;
                sendPlug();
                return;
            case Item::Kind::Lost:
                if (item.connection != mainConnection) return;
                closeSessions();
                mainConnection = 0;
                plug = 0;
                return;
            case Item::Kind::Frame:
                break;
        }
        const Frame& frame = item.frame;
        if (item.connection != mainConnection || item.connection == brokenOnMain || !accessory ||
            frame.plug != plug || plug == 0) {
            return;  // meant for an accessory or a connection that has gone
        }
        if (frame.protocol >= accessory->protocolStrings().size()) {
            const char* kind = frame.type == FrameType::Open    ? "an open"
                               : frame.type == FrameType::Close ? "a close"
                                                                : "a data";
            breakConnection(std::string(kind) + " frame for protocol " +
                            std::to_string(frame.protocol) + " of " +
                            std::to_string(accessory->protocolStrings().size()));
            return;
        }
        switch (frame.type) {
            case FrameType::Open:
                openSession(frame.protocol);
                break;
            case FrameType::Close:
                if (auto it = sessions.find(frame.protocol); it != sessions.end()) {
                    auto session = std::move(it->second);
                    sessions.erase(it);
                    session->close();
                }
                break;
            case FrameType::Data:
                writeSession(frame.protocol, frame.data);
                break;
            default:
                break;
        }
    }

    void detachCurrent() {
        if (!accessory) return;
        closeSessions();
        manager.detach(std::exchange(accessory, nullptr));
        if (plug != 0) send(encodeUnplug(plug));
        plug = 0;
    }
};

// ---- StreamLinkServer

StreamLinkServer::StreamLinkServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<StreamLinkServer> StreamLinkServer::listen(const std::string& address,
                                                           std::string* error) {
    return listen(address, StreamLinkServerOptions{}, error);
}

std::unique_ptr<StreamLinkServer> StreamLinkServer::listen(const std::string& address,
                                                           const StreamLinkServerOptions& options,
                                                           std::string* error) {
    std::optional<Address> parsed = parseAddress(address, true, error);
    if (!parsed) return nullptr;
    std::optional<Listening> listening = listenOn(*parsed, options.allowRemote, error);
    if (!listening) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->options = options;
    impl->listening = std::move(*listening);
    impl->addressText = impl->listening.bound.text();
    if (!impl->listening.unlinkPath.empty()) {
        struct stat st {};
        if (::lstat(impl->listening.unlinkPath.c_str(), &st) == 0) {
            impl->socketDevice = st.st_dev;
            impl->socketInode = st.st_ino;
        }
    }
    std::weak_ptr<Impl> weak = impl;
    impl->pump = std::make_shared<MainPump<Item>>([weak](Item& item) {
        if (auto i = weak.lock()) i->take(item);
    });
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<StreamLinkServer>(new StreamLinkServer(std::move(impl)));
}

StreamLinkServer::~StreamLinkServer() {
    impl_->detachCurrent();
    impl_->stopping = true;
    impl_->wake.notify();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->pump->close();
    impl_->closeSessions();
    const std::string& path = impl_->listening.unlinkPath;
    struct stat st {};
    // Only the socket made here: another server may have taken the path over since.
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_dev == impl_->socketDevice &&
        st.st_ino == impl_->socketInode) {
        ::unlink(path.c_str());
    }
}

const std::string& StreamLinkServer::address() const {
    return impl_->addressText;
}

std::shared_ptr<Accessory> StreamLinkServer::attach(AccessoryInfo info,
                                                    std::shared_ptr<AccessoryLink> link) {
    impl_->detachCurrent();
    impl_->accessory = impl_->manager.attach(std::move(info), std::move(link));
    impl_->sendPlug();
    return impl_->accessory;
}

void StreamLinkServer::detach(const std::shared_ptr<Accessory>& accessory) {
    if (!accessory) return;
    if (accessory != impl_->accessory) {
        impl_->manager.detach(accessory);
        return;
    }
    impl_->detachCurrent();
}

bool StreamLinkServer::isConnected() const {
    return impl_->connected;
}

std::uint64_t StreamLinkServer::connections() const {
    return impl_->connections;
}

void StreamLinkServer::dropConnection() {
    dropConnection("dropped on request");
}

void StreamLinkServer::dropConnection(const std::string& why) {
    impl_->breakConnection(why);
}

StreamTraffic StreamLinkServer::traffic() const {
    StreamTraffic t;
    t.bytesWritten = impl_->written;
    t.bytesRead = impl_->read;
    t.pending = !impl_->outbox.empty() || !impl_->pump->empty();
    return t;
}

}  // namespace trevano::host
