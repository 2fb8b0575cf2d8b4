/*
 * Exercises accessories attached to the shared manager, sessions opened on their protocols, and
 * bytes moving both ways between a session and a fake link. The fixture attaches one accessory
 * whose link logs opens, closes and written bytes, while sessions opened through its helper add
 * their events to one list. Events and connect notifications wait on the main queue, so a test
 * sees them only after drain(), whereas connection state, link calls and received bytes change at
 * once. Manager and queue are shared by the process, so SetUp resets the host before attaching
 * anything.
 */
#include "trevano/host/Accessory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/HostTesting.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano::host {
namespace {

const std::string kScan = "com.test.scan";
const std::string kPower = "com.test.power";

// Device side that records what the phone does and can answer a write at once.
class FakeLink : public AccessoryLink {
public:
    void sessionOpened(const std::string& protocol) override { log.push_back("open " + protocol); }
    void sessionClosed(const std::string& protocol) override { log.push_back("close " + protocol); }
    void received(const std::string& protocol, const std::uint8_t* data,
                  std::size_t size) override {
        written.insert(written.end(), data, data + size);
        // Runs while Session::write is still on the stack, so the answer re-enters the accessory
        // before that write returns.
        if (echo) echo->deliver(protocol, data, size);
    }

    std::vector<std::string> log;
    Bytes written;
    std::shared_ptr<Accessory> echo;  // when set, echoes writes back
};

AccessoryInfo info(const std::string& name) {
    return AccessoryInfo{name, "Trevano", "SL-1", "0001", "1.0", "A", {kScan, kPower}};
}

class AccessoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetHostForTesting();
        MainQueue::main().useVirtualClock();
        accessory = manager.attach(info("sled"), link);
    }
    void TearDown() override {
        // The link holds a strong reference to the accessory it was attached with; dropping it
        // first keeps the two from holding each other alive.
        link->echo.reset();
        manager.reset();
    }

    // Opens a session on `protocol` that records its events.
    std::shared_ptr<Session> open(const std::string& protocol) {
        // Starts as a failure value, so the check for None shows that a successful open writes the
        // result too.
        Session::OpenError error = Session::OpenError::AlreadyOpen;
        auto session = Session::open(accessory, protocol, &error);
        EXPECT_TRUE(session);
        EXPECT_EQ(error, Session::OpenError::None);
        // Set after open() has returned, yet OpenCompleted still arrives, because events wait on
        // the main queue until a drain.
        if (session) session->setEventHandler([this](SessionEvent e) { events.push_back(e); });
        return session;
    }
    // Runs what is already due without moving the virtual clock forward.
    static void drain() { MainQueue::main().runFor(0.0); }

    AccessoryManager& manager = AccessoryManager::shared();
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<Accessory> accessory;
    std::vector<SessionEvent> events;
};

TEST_F(AccessoryTest, AccessoriesAreListedInConnectionOrder) {
    auto second = manager.attach(info("second"), std::make_shared<FakeLink>());
    auto third = manager.attach(info("third"), std::make_shared<FakeLink>());
    EXPECT_EQ(manager.connectedAccessories(),
              (std::vector<std::shared_ptr<Accessory>>{accessory, second, third}));
    EXPECT_LT(accessory->connectionID(), second->connectionID());
    EXPECT_LT(second->connectionID(), third->connectionID());
    EXPECT_EQ(second->name(), "second");
    EXPECT_EQ(second->modelNumber(), "SL-1");
    EXPECT_EQ(second->protocolStrings(), (std::vector<std::string>{kScan, kPower}));

    manager.detach(second);
    EXPECT_FALSE(second->isConnected());
    EXPECT_TRUE(accessory->isConnected());
    EXPECT_EQ(manager.connectedAccessories(),
              (std::vector<std::shared_ptr<Accessory>>{accessory, third}));
}

TEST_F(AccessoryTest, ConnectAndDisconnectAreNotifiedOnTheMainQueueOnlyAfterRegistration) {
    std::vector<std::string> seen;
    for (const char* name : {AccessoryDidConnectNotification, AccessoryDidDisconnectNotification}) {
        // `this` is the key for both handlers, so one removeObserver call drops them together. The
        // any_cast must name the exact type stored in userInfo, or it throws.
        NotificationCenter::defaultCenter().addObserver(this, name, [&](const Notification& n) {
            auto which = std::any_cast<std::shared_ptr<Accessory>>(n.userInfo);
            seen.push_back(n.name + " " + which->name());
        });
    }
    manager.detach(manager.attach(info("unregistered"), std::make_shared<FakeLink>()));
    drain();
    EXPECT_TRUE(seen.empty());

    manager.registerForLocalNotifications();
    EXPECT_TRUE(manager.isRegisteredForLocalNotifications());
    auto plugged = manager.attach(info("plugged"), std::make_shared<FakeLink>());
    manager.detach(plugged);
    EXPECT_TRUE(seen.empty());  // posted, not delivered yet
    drain();
    // The exact list also shows that "sled", attached before registration, is not announced late,
    // and that connect comes before disconnect though the accessory was already gone when both
    // were delivered.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        std::string(AccessoryDidConnectNotification) + " plugged",
                        std::string(AccessoryDidDisconnectNotification) + " plugged"}));

    manager.reset();
    EXPECT_FALSE(manager.isRegisteredForLocalNotifications());
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AccessoryTest, OneSessionPerAccessoryAndProtocol) {
    auto scan = open(kScan);
    EXPECT_TRUE(scan->isOpen());
    EXPECT_TRUE(accessory->hasOpenSession(kScan));
    EXPECT_FALSE(accessory->hasOpenSession(kPower));
    EXPECT_EQ(scan->protocolString(), kScan);
    EXPECT_EQ(scan->accessory(), accessory);

    Session::OpenError error = Session::OpenError::None;
    EXPECT_FALSE(Session::open(accessory, kScan, &error));
    EXPECT_EQ(error, Session::OpenError::AlreadyOpen);
    EXPECT_FALSE(Session::open(accessory, "com.test.unknown", &error));
    EXPECT_EQ(error, Session::OpenError::NoSuchProtocol);

    auto power = open(kPower);  // another protocol on the same accessory
    auto other = manager.attach(info("other"), std::make_shared<FakeLink>());
    // The returned session is a temporary that ends with this statement; it has no handler and its
    // own link, so it leaves no trace in `events` or `link->log`.
    EXPECT_TRUE(Session::open(other, kScan));  // the same protocol on another accessory

    scan->close();
    EXPECT_FALSE(scan->isOpen());
    EXPECT_FALSE(accessory->hasOpenSession(kScan));
    auto again = open(kScan);  // reopening after close works
    EXPECT_EQ(link->log, (std::vector<std::string>{"open " + kScan, "open " + kPower,
                                                   "close " + kScan, "open " + kScan}));

    // Three sessions came from open(), which would make six events. The first was closed before
    // the queue ran, so its two are dropped and four remain.
    drain();
    // Each open gives OpenCompleted then SpaceAvailable; the closed session's are dropped.
    EXPECT_EQ(events, (std::vector<SessionEvent>{
                          SessionEvent::OpenCompleted, SessionEvent::SpaceAvailable,
                          SessionEvent::OpenCompleted, SessionEvent::SpaceAvailable}));
}

TEST_F(AccessoryTest, OpenAfterDetachFailsWithNotConnected) {
    manager.detach(accessory);
    Session::OpenError error = Session::OpenError::None;
    EXPECT_FALSE(Session::open(accessory, kScan, &error));
    EXPECT_EQ(error, Session::OpenError::NotConnected);
    // A null accessory is reported like a detached one.
    EXPECT_FALSE(Session::open(nullptr, kScan, &error));
    EXPECT_EQ(error, Session::OpenError::NotConnected);
}

TEST_F(AccessoryTest, WriteTakesAtMostTheOutputWindow) {
    Session::setOutputWindow(3);
    auto session = open(kScan);
    const Bytes data = {1, 2, 3, 4, 5, 6, 7};
    // With a window of 3, seven bytes go out as 3, 3 and 1. The caller has to advance by the count
    // returned, and each call finds the full window again without the queue being run.
    EXPECT_EQ(session->write(data.data(), data.size()), 3u);
    EXPECT_EQ(session->write(data.data() + 3, 4), 3u);
    EXPECT_EQ(session->write(data.data() + 6, 1), 1u);
    EXPECT_EQ(link->written, data);
    EXPECT_TRUE(session->hasSpaceAvailable());

    session->close();
    EXPECT_EQ(session->write(data.data(), data.size()), 0u);
    EXPECT_FALSE(session->hasSpaceAvailable());
}

TEST_F(AccessoryTest, DeliverPostsBytesAvailableAndReadGivesTheBytesInOrder) {
    EXPECT_FALSE(accessory->deliver(kScan, Bytes{9}));  // no session: dropped
    auto session = open(kScan);
    drain();
    events.clear();

    EXPECT_TRUE(accessory->deliver(kScan, Bytes{1, 2, 3}));
    EXPECT_TRUE(accessory->deliver(kScan, Bytes{4, 5}));
    // 3 + 2 bytes: the 9 sent before the session existed was not saved for it.
    EXPECT_EQ(session->bytesAvailable(), 5u);  // appended at once
    EXPECT_FALSE(accessory->deliver(kPower, Bytes{6}));
    EXPECT_TRUE(events.empty());

    std::vector<Bytes> reads;
    // Both events were posted under the old handler but reach this one, so the handler is chosen
    // at delivery.
    session->setEventHandler([&](SessionEvent e) {
        events.push_back(e);
        if (e == SessionEvent::BytesAvailable) reads.push_back(session->read(3));
    });
    drain();
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::BytesAvailable,
                                                 SessionEvent::BytesAvailable}));
    // The split follows the read size, not the deliveries: the first event takes 3 of the 5
    // waiting bytes, the second gets the 2 that remain.
    EXPECT_EQ(reads, (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));
    EXPECT_EQ(session->bytesAvailable(), 0u);
    EXPECT_TRUE(session->read(10).empty());
}

// The session's input keeps every byte in order however deliveries and reads of all sizes
// interleave (its buffer is reused and compacted as it is read).
TEST_F(AccessoryTest, InputKeepsItsOrderAcrossInterleavedDeliveriesAndReads) {
    auto session = open(kScan);
    drain();
    std::deque<std::uint8_t> expected;
    std::uint8_t next = 0;
    Bytes into;
    // A fixed seed, used through plain remainders, gives the same sequence on each run. Pieces
    // hold 0 to 39 bytes and reads ask for 0 to 59, so the input often runs dry as well as
    // building up.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        Bytes piece(random() % 40);
        for (std::uint8_t& b : piece) b = next++;
        ASSERT_TRUE(accessory->deliver(kScan, piece));
        expected.insert(expected.end(), piece.begin(), piece.end());
        const std::size_t want = random() % 60;
        const std::size_t got = session->read(into, want);
        ASSERT_EQ(got, std::min(want, expected.size()));
        // `into` is reused for each round, so bytes left from a longer earlier read would show up
        // here.
        ASSERT_EQ(into,
                  Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(got)));
        expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(got));
        ASSERT_EQ(session->bytesAvailable(), expected.size());
    }
    // Asking for one byte more than is left returns just the rest, even when nothing is left.
    EXPECT_EQ(session->read(expected.size() + 1), Bytes(expected.begin(), expected.end()));
}

TEST_F(AccessoryTest, LinkMayAnswerFromInsideAWrite) {
    link->echo = accessory;
    auto session = open(kPower);
    const Bytes ping = {0x04, 0x06};
    EXPECT_EQ(session->write(ping.data(), ping.size()), 2u);
    // No drain is needed: the echo was appended to the input during the write.
    EXPECT_EQ(session->read(16), ping);
}

TEST_F(AccessoryTest, DetachEndsOpenSessions) {
    auto session = open(kScan);
    drain();
    events.clear();
    EXPECT_TRUE(accessory->deliver(kScan, Bytes{1}));  // its event is pending at the unplug

    manager.detach(accessory);
    EXPECT_FALSE(session->isOpen());
    EXPECT_FALSE(accessory->isConnected());
    EXPECT_FALSE(accessory->hasOpenSession(kScan));
    EXPECT_TRUE(manager.connectedAccessories().empty());
    EXPECT_EQ(link->log, (std::vector<std::string>{"open " + kScan, "close " + kScan}));
    const Bytes data = {1};
    EXPECT_EQ(session->write(data.data(), data.size()), 0u);
    EXPECT_FALSE(accessory->deliver(kScan, data));

    drain();
    // The pending BytesAvailable is dropped at the unplug, while the end event still reaches a
    // session that is no longer open.
    EXPECT_EQ(events, (std::vector<SessionEvent>{SessionEvent::EndEncountered}));
    session->close();  // closing an ended session does nothing more
    EXPECT_EQ(link->log.size(), 2u);
}

TEST_F(AccessoryTest, EventsOfADestroyedSessionAreDropped) {
    auto session = open(kScan);
    // This is the last reference, so the two open events still queued must not keep the session
    // alive or reach its handler.
    session.reset();  // ends it, the link hears of it
    EXPECT_EQ(link->log, (std::vector<std::string>{"open " + kScan, "close " + kScan}));
    drain();
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace trevano::host
