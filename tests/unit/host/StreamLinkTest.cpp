// The byte-stream link on its own: its frames, and what each end does with a peer that breaks the
// framing, is something else, or is not there.

#include "trevano/host/StreamLink.h"
#include "trevano_devtools/StreamLinkServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Resident.h"
#include "host/link/Connection.h"
#include "host/link/Frames.h"
#include "host/link/Queues.h"
#include "host/link/Transport.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano::host {
namespace {

using namespace link;

// Joins the parts in order with nothing between them, so frames can be laid end to end as the one
// stream a socket would carry.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a frame by hand, past the encoders, so that a test can send payloads they would refuse to
// make. The length goes high byte first: a 6-byte payload starts with type, 0, 6, and a 300-byte
// one with type, 1, 44. Two bytes hold it, so a payload must stay under 65536 bytes.
Bytes frame(std::uint8_t type, const Bytes& payload) {
    return cat({{type, static_cast<std::uint8_t>(payload.size() >> 8),
                 static_cast<std::uint8_t>(payload.size() & 0xFF)},
                payload});
}

// The one identity these tests use. The three protocol strings matter as a count: data frames name
// a protocol by its index, so 0 to 2 exist and 5 does not.
AccessoryInfo sledInfo() {
    AccessoryInfo info;
    info.name = "Trevano Sled";
    info.manufacturer = "Trevano Devices";
    info.modelNumber = "SL100";
    info.serialNumber = "TRV0001234";
    info.firmwareRevision = "1.6.2";
    info.hardwareRevision = "2.0";
    info.protocolStrings = {"p.decoder", "p.msr", "p.pm"};
    return info;
}

// encodePlug gives nothing when an identity does not fit, and the dereference relies on sledInfo()
// fitting. Texts added there must be non-empty and at most 255 bytes long.
Bytes plugFrame(std::uint32_t plug = 1) {
    return *encodePlug(plug, sledInfo());
}

// Feeds the stream `piece` bytes at a time and returns every frame completed before the end or the
// first failure. `piece` must not be 0, or the loop would never advance. An empty stream feeds
// nothing and counts as good.
std::vector<Frame> readAll(const Bytes& stream, std::size_t piece, bool* ok = nullptr,
                           std::string* error = nullptr) {
    FrameReader reader;
    std::vector<Frame> frames;
    bool good = true;
    for (std::size_t at = 0; at < stream.size() && good; at += piece) {
        // The last piece may be short: 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1.
        const std::size_t n = std::min(piece, stream.size() - at);
        good = reader.feed(stream.data() + at, n, frames, error);
    }
    if (ok) *ok = good;
    return frames;
}

// ---- Frames

TEST(LinkFrames, EveryKindSurvivesTheTripCutAnywhere) {
    // The order here is the order of the indexes checked below; the data frame is appended last
    // and becomes frames[5].
    Bytes stream = cat({encodeHello(Role::Sled), plugFrame(7), encodeOpen(7, 2), encodeClose(7, 1),
                        encodeUnplug(7)});
    // The payload holds a zero byte and a 0x02, which is also the type of a plug frame, so only
    // the length in the header can tell where the data ends.
    const Bytes data = {0x11, 0x00, 0x02, 'O', 'K'};
    appendData(stream, 7, 1, data.data(), data.size());
    // The whole stream at once makes one feed yield six frames. Single bytes cut every header and
    // length, while 3 and 7 let the cuts fall at shifting places inside frames.
    for (const std::size_t piece :
         {stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        bool ok = false;
        const std::vector<Frame> frames = readAll(stream, piece, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(frames.size(), 6U);
        EXPECT_EQ(frames[0].type, FrameType::Hello);
        EXPECT_EQ(frames[0].role, Role::Sled);
        EXPECT_EQ(frames[0].version, kVersion);
        EXPECT_EQ(frames[1].type, FrameType::Plug);
        EXPECT_EQ(frames[1].plug, 7U);
        EXPECT_EQ(frames[1].info.name, "Trevano Sled");
        EXPECT_EQ(frames[1].info.hardwareRevision, "2.0");
        EXPECT_EQ(frames[1].info.protocolStrings, sledInfo().protocolStrings);
        EXPECT_EQ(frames[2].type, FrameType::Open);
        EXPECT_EQ(frames[2].protocol, 2U);
        EXPECT_EQ(frames[3].type, FrameType::Close);
        EXPECT_EQ(frames[4].type, FrameType::Unplug);
        EXPECT_EQ(frames[5].type, FrameType::Data);
        EXPECT_EQ(frames[5].protocol, 1U);
        EXPECT_EQ(frames[5].data, data);
    }
}

TEST(LinkFrames, LongDataTakesSeveralFramesAndTheReaderHoldsAtMostOne) {
    // Ten bytes over the limit of one frame, so the data is cut into a full frame and one of 10
    // bytes. Each carries its own header and its own plug and protocol, hence twice the overhead
    // in the stream's size.
    const Bytes data(kMaxDataPerFrame + 10, 0xAB);
    Bytes stream;
    appendData(stream, 1, 0, data.data(), data.size());
    EXPECT_EQ(stream.size(), data.size() + 2 * (kHeaderSize + kDataOverhead));
    const std::vector<Frame> frames = readAll(stream, 4096);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].data.size(), kMaxDataPerFrame);
    EXPECT_EQ(frames[1].data.size(), 10U);

    // The header promises a full frame but only 100 bytes of it follow: the reader succeeds, gives
    // out nothing and keeps all it was fed, header included.
    FrameReader reader;
    std::vector<Frame> none;
    ASSERT_TRUE(reader.feed(stream.data(), kHeaderSize + 100, none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(reader.pending(), kHeaderSize + 100);
}

TEST(LinkFrames, AnIdentityThatDoesNotFitIsRefusedNotCut) {
    std::string why;
    AccessoryInfo info = sledInfo();
    // One byte more than the 255 that a text may have.
    info.name = std::string(256, 'n');
    EXPECT_FALSE(encodePlug(1, info, &why));
    EXPECT_EQ(why, "an identity text is longer than 255 bytes");
    info = sledInfo();
    info.protocolStrings.push_back("");
    EXPECT_FALSE(encodePlug(1, info, &why));
    // assign replaces the whole list, the empty string included, so only the count of 300 can be
    // the reason for the refusal.
    info.protocolStrings.assign(300, "p");
    EXPECT_FALSE(encodePlug(1, info, &why));
    EXPECT_EQ(why, "more than 255 protocol strings");
}

TEST(LinkFrames, AMalformedFrameFailsTheReaderForGood) {
    const Bytes hello = encodeHello(Role::Phone);
    // frame() writes a true length for each payload, so these faults lie in the type or the
    // content. An unplug of 3 bytes cannot hold the 4-byte plug number, an open of 4 lacks its
    // protocol byte, and the plug frame announces a text of 200 bytes with one byte left.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {frame(0x00, {}), "unknown frame type 0"},
        {frame(0x07, {1}), "unknown frame type 7"},
        {frame(0x01, {'H', 'T', 'T', 'P', 1, 'P'}), "the peer does not speak the link's framing"},
        {frame(0x01, {'T', 'R', 'V', 'L', 1, 'X'}), "malformed hello frame"},
        {frame(0x03, {0, 0, 1}), "malformed unplug frame"},
        {frame(0x04, {0, 0, 0, 1}), "malformed open frame"},
        {frame(0x06, {0, 0, 0, 1, 0}), "malformed data frame"},         // no bytes
        {frame(0x06, {0, 0, 0, 0, 0, 'x'}), "malformed data frame"},    // plug 0
        {frame(0x02, {0, 0, 0, 1, 200, 'x'}), "malformed plug frame"},  // text past the end
        {cat({plugFrame(), {0}}), "unknown frame type 0"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        FrameReader reader;
        std::vector<Frame> frames;
        std::string why;
        // The bad bytes stand between two good frames. The hello shows that the reader was
        // working, and the unplug that it does not pick up again at the next good frame: nothing
        // stays pending.
        const Bytes stream = cat({hello, bytes, encodeUnplug(1)});
        EXPECT_FALSE(reader.feed(stream.data(), stream.size(), frames, &why));
        EXPECT_EQ(why, message);
        EXPECT_EQ(reader.pending(), 0U);
        // Cleared so that the second failure has to report the message anew: a failed reader
        // repeats its first reason, even for a good hello.
        why.clear();
        EXPECT_FALSE(reader.feed(hello.data(), hello.size(), frames, &why));  // stays failed
        EXPECT_EQ(why, message);
    }
}

// ---- Peers made by hand

// A Unix socket that answers the first connection with `reply` and then reads until the other end
// closes.
class RawPeer {
public:
    // `keepReading` false: after its reply the peer reads nothing more until it is destroyed.
    explicit RawPeer(Bytes reply, bool keepReading = true) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trevano-peer.XXXXXX").string();
        if (::mkdtemp(pattern.data())) directory_ = pattern;
        path_ = directory_ + "/peer.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        path_.copy(sun.sun_path, sizeof sun.sun_path - 1);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&sun), sizeof sun);
        ::listen(listener_, 1);
        thread_ = std::thread([this, reply = std::move(reply), keepReading] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::uint8_t buffer[256];
            [[maybe_unused]] auto n = ::read(fd, buffer, sizeof buffer);  // the phone's hello
            [[maybe_unused]] auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (reply.empty()) ::shutdown(fd, SHUT_RDWR);
            if (!keepReading) released_.get_future().wait();
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                closedByPhone_ = true;
            }
            closed_.notify_all();
            ::close(fd);
        });
    }
    ~RawPeer() {
        released_.set_value();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    std::string address() const { return "unix:" + path_; }
    // Blocks until the peer's thread has read the end of the stream; the time is a guard against
    // a hang, not a timing.
    bool waitClosedByPhone() {
        std::unique_lock<std::mutex> lock(mutex_);
        return closed_.wait_for(lock, std::chrono::seconds(60), [this] { return closedByPhone_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable closed_;
    bool closedByPhone_ = false;
    std::string directory_;
    std::string path_;
    int listener_ = -1;
    std::promise<void> released_;
    std::thread thread_;
};

// What the main queue hands on, waited for on the real clock (the peer is another thread): the
// driver blocks on the queue's condition variable, which every post from the link's thread wakes.
// The time is a guard against a hang, not a timing.
bool settle(const std::function<bool()>& done) {
    return MainQueue::main().runUntil(done, 60.0);
}

// An end that is going down: it counts as down on its own thread (after it has queued the
// unplug for the main queue, which may already have taken it, and posts nothing more), so that is
// waited for first, then what it queued. The time is a guard against a hang, not a timing.
bool settleDown(const std::function<bool()>& connected, const std::function<bool()>& pending) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (connected() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !connected() && settle([&] { return !pending(); });
}

TEST(StreamLinkTest, APeerThatBreaksTheFramingIsDroppedWithOneLogLine) {
    const Bytes sled = cat({encodeHello(Role::Sled), plugFrame()});
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {frame(0x09, {}), "unknown frame type 9"},
        {frame(0x06, {0, 0, 0, 1, 5, 'x'}), "a data frame for protocol 5 of 3"},
        {encodeOpen(1, 0), "a phone's frame from the sled"},
        {encodeHello(Role::Sled), "a second greeting from the sled"},
        {frame(0x06, {0, 0, 0, 1, 0}), "malformed data frame"},
    };
    for (const auto& [bad, message] : cases) {
        SCOPED_TRACE(message);
        LogCapture log;
        AccessoryManager::shared().reset();
        RawPeer peer(cat({sled, bad}));
        std::string error;
        auto link = StreamLink::connect(peer.address(), &error);
        ASSERT_TRUE(link) << error;
        // Down, and what it handed to the main queue (the plug, then the unplug) taken.
        EXPECT_TRUE(settleDown([&] { return link->isConnected(); },
                               [&] { return link->traffic().pending; }));
        EXPECT_TRUE(peer.waitClosedByPhone());
        EXPECT_TRUE(AccessoryManager::shared().connectedAccessories().empty());
        EXPECT_EQ(log.count("connection lost"), 1U);
        EXPECT_EQ(log.count("connection lost: " + message), 1U);
    }
}

// A sled that stops reading must not grow the phone's memory: once a megabyte waits, the link
// gives it up.
TEST(StreamLinkTest, ASledThatStopsReadingIsDropped) {
    LogCapture log;
    AccessoryManager::shared().reset();
    RawPeer peer(cat({encodeHello(Role::Sled), plugFrame()}), false);
    std::string error;
    auto link = StreamLink::connect(peer.address(), &error);
    ASSERT_TRUE(link) << error;
    ASSERT_TRUE(settle([] { return !AccessoryManager::shared().connectedAccessories().empty(); }));
    auto session =
        Session::open(AccessoryManager::shared().connectedAccessories().front(), "p.decoder");
    ASSERT_TRUE(session);
    // Written until the link is down, or until far more than the megabyte and what the socket
    // holds has been written; the link thread, however late it runs on a loaded machine, must
    // then give the connection up by itself (the settle below waits for it without writing).
    const Bytes chunk(4096, 0x55);
    std::size_t written = 0;
    while (link->isConnected() && written < 16 * Outbox::kLimit) {
        written += session->write(chunk.data(), chunk.size());
        MainQueue::main().runOnce();
    }
    EXPECT_TRUE(settleDown([&] { return link->isConnected(); },
                           [&] { return link->traffic().pending; }));
    EXPECT_FALSE(link->isConnected());
    EXPECT_EQ(log.count("connection lost: the sled does not read what the phone writes"), 1U);
    EXPECT_TRUE(AccessoryManager::shared().connectedAccessories().empty());
}

// ---- Floods

// Writes `frames` again and again on the blocking socket `fd` until the other end gives it up,
// `cap` bytes have gone, or the process has grown by more than `growthLimit` (a fault: the
// flood stops there so as not to take the machine's memory). Gives the most it grew by.
struct FloodResult {
    std::size_t growth = 0;
    bool givenUp = false;  // a write failed: the other end closed
};
FloodResult flood(int fd, const Bytes& frames, std::size_t cap, std::size_t growthLimit) {
    FloodResult result;
    const std::size_t before = testing::residentBytes();
    for (std::size_t sent = 0; sent < cap;) {
        const ssize_t n = ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            result.givenUp = true;
            break;
        }
        sent += static_cast<std::size_t>(n);
        const std::size_t now = testing::residentBytes();
        result.growth = std::max(result.growth, now > before ? now - before : 0);
        if (result.growth > growthLimit) break;
    }
    return result;
}

// A buffer of data frames for plug 1, protocol 0, each carrying `size` bytes.
Bytes dataFrames(std::size_t size, std::uint32_t plug = 1) {
    Bytes one;
    const Bytes bytes(size, 0x5A);
    appendData(one, plug, 0, bytes.data(), bytes.size());
    Bytes out;
    while (out.size() + one.size() <= 256 * 1024) out.insert(out.end(), one.begin(), one.end());
    return out;
}

// Frames the sled sends wait for the main queue; one that sends faster than the main queue takes
// them in (here, not at all) is dropped once the frames waiting pass the bound in count (small
// frames) or in bytes (large ones), and the phone's memory stays flat.
TEST(StreamLinkTest, ASledThatFloodsThePhoneIsDropped) {
    for (const std::size_t size : {std::size_t{1}, kMaxDataPerFrame}) {
        SCOPED_TRACE(size);
        LogCapture log;
        AccessoryManager::shared().reset();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trevano-flood.XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        const std::string path = pattern + "/sled.sock";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        path.copy(sun.sun_path, sizeof sun.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        FloodResult result;
        std::thread sled([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            std::uint8_t hello[64];
            [[maybe_unused]] auto n = ::read(fd, hello, sizeof hello);
            const Bytes greeting = cat({encodeHello(Role::Sled), plugFrame()});
            [[maybe_unused]] auto sent = ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            result = flood(fd, dataFrames(size), std::size_t{1} << 30, testing::kFloodGrowthLimit);
            ::close(fd);
        });
        std::string error;
        auto link = StreamLink::connect("unix:" + path, &error);
        EXPECT_TRUE(link) << error;
        sled.join();  // the main queue is not run meanwhile
        ::close(listener);
        std::filesystem::remove_all(pattern);
        ASSERT_TRUE(link);
        EXPECT_TRUE(result.givenUp);
        EXPECT_LT(result.growth, testing::kFloodGrowthLimit);
        EXPECT_TRUE(settleDown([&] { return link->isConnected(); },
                               [&] { return link->traffic().pending; }));
        EXPECT_EQ(log.count("connection lost"), 1U);
        EXPECT_EQ(log.count("connection lost: the sled sends more than the phone takes in"), 1U);
        EXPECT_TRUE(AccessoryManager::shared().connectedAccessories().empty());
    }
}

TEST(StreamLinkTest, ARefusedConnectSaysWhyInOneLine) {
    // A TCP port with nobody on it: one the system gave and that was let go.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname writes it back into `in`, in
    // network byte order. Nothing ever listens on it, which is what makes a connect there refused.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    ::bind(probe, reinterpret_cast<sockaddr*>(&in), sizeof in);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&in), &size);
    const std::string freePort = std::to_string(ntohs(in.sin_port));
    ::close(probe);

    struct Case {
        std::string address;
        std::string message;
    };
    // The first three fail on the address text alone. The others are well formed and fail when
    // opened: no such socket, no listener, and a device that opens but is no terminal.
    const std::vector<Case> cases = {
        {"bogus", "bad address \"bogus\": expected tcp:HOST:PORT, unix:PATH or serial:DEVICE"},
        {"pty", "bad address \"pty\": expected tcp:HOST:PORT, unix:PATH or serial:DEVICE"},
        {"tcp:127.0.0.1:0", "bad address \"tcp:127.0.0.1:0\": port 0 is for listening only"},
        {"unix:/nonexistent/sled.sock", "No such file or directory"},
        {"tcp:127.0.0.1:" + freePort, "Connection refused"},
        {"serial:/dev/null", "not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string error;
        EXPECT_FALSE(StreamLink::connect(c.address, &error));
        // rfind from position 0 can match only at the start, so this asks whether the error begins
        // with the message; details may follow it.
        EXPECT_EQ(error.rfind(c.message, 0), 0U) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }

    // Peers that answer, but not as a sled.
    const std::vector<std::pair<Bytes, std::string>> peers = {
        {{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2'},
         "the peer does not speak the link (unknown frame type 72)"},
        {encodeHello(Role::Phone), "the peer is a phone, not a sled"},
        {frame(0x01, {'T', 'R', 'V', 'L', 9, 'S'}), "the peer speaks link version 9"},
        {{}, "the sled closed the connection"},
    };
    // The text reply fails on its first byte, since 'H' is 72 and is read as a frame type. The
    // hello with version 9 is well formed, so the peer is known as a link of another version and
    // not as a stranger.
    for (const auto& [reply, message] : peers) {
        SCOPED_TRACE(message);
        RawPeer peer(reply);
        std::string error;
        EXPECT_FALSE(StreamLink::connect(peer.address(), &error));
        EXPECT_EQ(error.rfind(message, 0), 0U) << error;
    }
}

// The sled's end turns a bad phone away and goes on serving the next one.
TEST(StreamLinkTest, TheServerSurvivesABadPhoneAndServesTheNext) {
    LogCapture log;
    std::string error;
    auto server = StreamLinkServer::listen("tcp:127.0.0.1:0", &error);
    ASSERT_TRUE(server) << error;
    const std::optional<Address> address = parseAddress(server->address(), false, &error);
    ASSERT_TRUE(address) << error;
    const std::vector<Bytes> bad = {
        {'G', 'E', 'T', ' ', '/'},
        cat({encodeHello(Role::Sled)}),
        cat({encodeHello(Role::Phone), encodeUnplug(1)}),
    };
    for (const Bytes& bytes : bad) {
        std::optional<Stream> stream = openStream(*address, 5.0, &error);
        ASSERT_TRUE(stream) << error;
        ASSERT_EQ(writeSome(*stream, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
        // The server hangs up on it: the stream comes to its end (or fails). Blocks in poll on
        // the stream, with a guard against a hang, not a timing.
        std::uint8_t buffer[64];
        bool hungUp = false;
        for (;;) {
            pollfd ready{stream->fd.get(), POLLIN, 0};
            const int events = ::poll(&ready, 1, 60'000);
            if (events < 0 && errno == EINTR) continue;
            if (events <= 0) break;  // the guard passed (or poll failed)
            const long n = readSome(*stream, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
            hungUp = true;  // the end of the stream, or a reset
            break;
        }
        EXPECT_TRUE(hungUp) << "the server kept a bad phone";
    }
    EXPECT_TRUE(
        log.contains("refused a peer: the peer does not speak the link (unknown frame type 71)"));
    EXPECT_TRUE(log.contains("refused a peer: the peer is a sled, not a phone"));
    EXPECT_TRUE(log.contains("connection lost: a sled's frame from the phone"));

    // A good phone after them is served.
    class Silent : public AccessoryLink {
        void received(const std::string&, const std::uint8_t*, std::size_t) override {}
    };
    AccessoryManager::shared().reset();
    server->attach(sledInfo(), std::make_shared<Silent>());
    auto phone = StreamLink::connect(server->address(), &error);
    ASSERT_TRUE(phone) << error;
    EXPECT_TRUE(settle([] { return !AccessoryManager::shared().connectedAccessories().empty(); }));
    EXPECT_EQ(AccessoryManager::shared().connectedAccessories().front()->modelNumber(), "SL100");
    phone.reset();
    MainQueue::main().runFor(0.0);
}

// A raw phone's stream to a server: reads what the server sends while the main queue runs (the
// server answers from it). The guard is against a hang, not a timing.
class RawPhone {
public:
    RawPhone(const Address& address, std::string& error)
        : stream_(openStream(address, 5.0, &error)) {}
    explicit operator bool() const { return stream_.has_value(); }
    bool send(const Bytes& bytes) {
        return writeSome(*stream_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    }
    // The next frame of `type` the server sends; none when the stream ended first.
    std::optional<Frame> next(FrameType type) {
        std::optional<Frame> found;
        pump([&] {
            for (Frame& f : frames_) {
                if (f.type == type && !found) found = std::move(f);
            }
            frames_.clear();
            return found.has_value();
        });
        return found;
    }
    // Whether the server hung up.
    bool hungUp() {
        pump([] { return false; });
        return ended_;
    }

private:
    void pump(const std::function<bool()>& done) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended_ && std::chrono::steady_clock::now() < guard) {
            MainQueue::main().runFor(0.002);
            std::vector<Frame> frames;
            std::size_t count = 0;
            const ReadResult result = readFrames(*stream_, reader_, frames, count, nullptr);
            frames_.insert(frames_.end(), frames.begin(), frames.end());
            if (result == ReadResult::Closed || result == ReadResult::Failed) ended_ = true;
            if (done()) return;
        }
    }

    std::optional<Stream> stream_;
    FrameReader reader_;
    std::vector<Frame> frames_;
    bool ended_ = false;
};

// A frame that names a protocol the plug does not have ends the connection, as on the phone's
// end, however the frame came to be checked.
TEST(StreamLinkTest, TheServerDropsAPhoneThatNamesAProtocolThePlugLacks) {
    class Silent : public AccessoryLink {
        void received(const std::string&, const std::uint8_t*, std::size_t) override {}
    };
    std::string error;
    auto server = StreamLinkServer::listen("tcp:127.0.0.1:0", &error);
    ASSERT_TRUE(server) << error;
    auto sled = server->attach(sledInfo(), std::make_shared<Silent>());
    const std::optional<Address> address = parseAddress(server->address(), false, &error);
    ASSERT_TRUE(address) << error;
    const std::vector<std::pair<std::function<Bytes(std::uint32_t)>, std::string>> cases = {
        {[](std::uint32_t plug) { return encodeOpen(plug, 3); },
         "an open frame for protocol 3 of 3"},
        {[](std::uint32_t plug) { return encodeClose(plug, 4); },
         "a close frame for protocol 4 of 3"},
        {[](std::uint32_t plug) {
             Bytes out;
             const std::uint8_t byte = 0x16;
             appendData(out, plug, 9, &byte, 1);
             return cat({encodeOpen(plug, 0), out});
         },
         "a data frame for protocol 9 of 3"},
    };
    for (const auto& [bad, message] : cases) {
        SCOPED_TRACE(message);
        LogCapture log;
        RawPhone phone(*address, error);
        ASSERT_TRUE(phone) << error;
        ASSERT_TRUE(phone.send(encodeHello(Role::Phone)));
        const std::optional<Frame> plug = phone.next(FrameType::Plug);
        ASSERT_TRUE(plug);
        ASSERT_TRUE(phone.send(bad(plug->plug)));
        EXPECT_TRUE(phone.hungUp());
        EXPECT_EQ(log.count("connection lost"), 1U);
        EXPECT_EQ(log.count("connection lost: " + message), 1U);
    }
    server->detach(sled);
}

// A greeted phone that goes silent cannot hold the one slot: it is dropped after the silence
// timeout and the next phone is served, while a phone that is idle but alive (its keep-alives)
// is kept. The times are real, with a wide margin between the keep-alive and the timeout.
TEST(StreamLinkTest, ASilentPhoneIsDroppedAndAnIdleOneIsKept) {
    class Silent : public AccessoryLink {
        void received(const std::string&, const std::uint8_t*, std::size_t) override {}
    };
    LogCapture log;
    std::string error;
    StreamLinkServerOptions serverOptions;
    serverOptions.silenceTimeout = 0.5;
    auto server = StreamLinkServer::listen("tcp:127.0.0.1:0", serverOptions, &error);
    ASSERT_TRUE(server) << error;
    auto sled = server->attach(sledInfo(), std::make_shared<Silent>());
    const std::optional<Address> address = parseAddress(server->address(), false, &error);
    ASSERT_TRUE(address) << error;

    RawPhone silent(*address, error);
    ASSERT_TRUE(silent) << error;
    ASSERT_TRUE(silent.send(encodeHello(Role::Phone)));
    ASSERT_TRUE(silent.next(FrameType::Plug));
    EXPECT_TRUE(silent.hungUp());
    EXPECT_EQ(log.count("connection lost: the phone sent nothing for 0.5 s"), 1U);

    // The next phone is served; it is idle, and its keep-alives keep it.
    AccessoryManager::shared().reset();
    StreamLinkOptions phoneOptions;
    phoneOptions.keepAliveInterval = 0.05;
    auto phone = StreamLink::connect(server->address(), phoneOptions, &error);
    ASSERT_TRUE(phone) << error;
    EXPECT_TRUE(settle([] { return !AccessoryManager::shared().connectedAccessories().empty(); }));
    MainQueue::main().runFor(1.5);
    EXPECT_TRUE(phone->isConnected());
    EXPECT_TRUE(server->isConnected());
    EXPECT_EQ(log.count("connection lost"), 1U);
    phone.reset();
    MainQueue::main().runFor(0.0);
    server->detach(sled);
}

// The same bound on the sled's end: a phone that floods it is dropped, the sled's memory stays
// flat, what it sent is not handed to the device model (which could otherwise act on it after
// the next phone came), and the next phone is served.
TEST(StreamLinkTest, APhoneThatFloodsTheSledIsDroppedAndTheNextIsServed) {
    class Counting : public AccessoryLink {
    public:
        std::size_t bytes = 0;
        void received(const std::string&, const std::uint8_t*, std::size_t size) override {
            bytes += size;
        }
    };
    auto device = std::make_shared<Counting>();
    std::string error;
    auto server = StreamLinkServer::listen("tcp:127.0.0.1:0", &error);
    ASSERT_TRUE(server) << error;
    server->attach(sledInfo(), device);
    const std::optional<Address> address = parseAddress(server->address(), false, &error);
    ASSERT_TRUE(address) << error;
    std::uint32_t plug = 0;  // each connection gets the next
    for (const std::size_t size : {std::size_t{1}, kMaxDataPerFrame}) {
        SCOPED_TRACE(size);
        LogCapture log;
        std::optional<Stream> stream = openStream(*address, 5.0, &error);
        ASSERT_TRUE(stream) << error;
        const int fd = stream->fd.get();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const Bytes start = cat({encodeHello(Role::Phone), encodeOpen(++plug, 0)});
        ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(start.size()));
        // The main queue is not run while the phone floods.
        const FloodResult result =
            flood(fd, dataFrames(size, plug), std::size_t{1} << 30, testing::kFloodGrowthLimit);
        EXPECT_TRUE(result.givenUp);
        EXPECT_LT(result.growth, testing::kFloodGrowthLimit);
        stream.reset();
        EXPECT_TRUE(settleDown([&] { return server->isConnected(); },
                               [&] { return server->traffic().pending; }));
        EXPECT_EQ(log.count("connection lost: the phone sends more than the sled takes in"), 1U);
        EXPECT_EQ(device->bytes, 0U);
    }
    AccessoryManager::shared().reset();
    auto phone = StreamLink::connect(server->address(), &error);
    ASSERT_TRUE(phone) << error;
    EXPECT_TRUE(settle([] { return !AccessoryManager::shared().connectedAccessories().empty(); }));
    phone.reset();
    MainQueue::main().runFor(0.0);
}

}  // namespace
}  // namespace trevano::host
