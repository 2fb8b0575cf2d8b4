#include "sim/VirtualSled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/host/Log.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano::sim {
namespace {

using host::AccessoryManager;
using host::MainQueue;
using testing::bytesOf;
using testing::cat;
using testing::pattern;
using testing::Phone;
using testing::SimTest;
using testing::slice;

// Records the link events a component hears, and the pieces it is handed.
class Recorder : public Component {
public:
    void onSessionOpened() override { events.push_back("open"); }
    void onSessionClosed() override { events.push_back("close"); }
    // Each call becomes its own entry, so a test can check where the bytes were cut and not just
    // their sum.
    void onBytes(const std::uint8_t* data, std::size_t size) override {
        pieces.emplace_back(data, data + size);
    }
    std::vector<std::string> events;
    std::vector<Bytes> pieces;
};

// Answers every command ended by '!' with the command as one message: needs the inbox, since
// a command may arrive in several pieces and several commands in one.
class Echo : public Component {
public:
    // The piece handed in is ignored: the endpoint's inbox already holds it, together with what
    // earlier pieces left over.
    void onBytes(const std::uint8_t*, std::size_t) override {
        Endpoint& e = endpoint();
        while (true) {
            const Bytes& inbox = e.inbox();
            auto end = std::find(inbox.begin(), inbox.end(), '!');
            // An unfinished command stays in the inbox and is completed by a later piece.
            if (end == inbox.end()) return;
            // Copied before consume, which changes the inbox that both the reference and the
            // iterator point into. The '!' is part of the command and of the answer.
            const Bytes command(inbox.begin(), end + 1);
            e.consume(command.size());
            e.sendMessage(command);
        }
    }
};

TEST_F(SimTest, IdentityDefaultsPerModel) {
    struct Case {
        SledModel model;
        const char* modelNumber;
        const char* name;
    };
    for (const Case& c : {Case{SledModel::First, "SL100", "Trevano Sled"},
                          Case{SledModel::Second, "SL200", "Trevano SL200"}}) {
        // Only the model is set, so the name and model number must come from the model and
        // everything else from the defaults.
        VirtualSled sled(SledConfig{.model = c.model});
        const host::AccessoryInfo info = sled.accessoryInfo();
        EXPECT_EQ(info.modelNumber, c.modelNumber);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.manufacturer, "Trevano Devices");
        EXPECT_EQ(info.serialNumber, "TRV0001234");
        EXPECT_EQ(info.firmwareRevision, "1.6.2");
        EXPECT_EQ(info.hardwareRevision, "2.0");
        EXPECT_EQ(info.protocolStrings,
                  (std::vector<std::string>{"com.trevano.scansled.protocol.decoder",
                                            "com.trevano.scansled.protocol.msr",
                                            "com.trevano.scansled.protocol.pm"}));
    }
}

TEST_F(SimTest, ConfigurationTakesEffectAtTheNextPlug) {
    VirtualSled sled;
    sled.plug();
    sled.config().name = "Bench unit";
    sled.config().modelNumber = "sl2-X";
    sled.config().firmwareRevision = "1.1.0";
    sled.config().offersMSR = false;
    EXPECT_EQ(sled.accessory()->name(), "Trevano Sled");  // the plugged one keeps its identity
    // The settings just changed, firmware 1.1.0 among them, do not alter this answer for the
    // connected sled; after the next plug it turns false.
    EXPECT_TRUE(sled.sendsMessageLength());

    sled.unplug();
    setVendorPrefix("com.other");
    // The prefix was changed first, so decoderProtocolString() now yields the com.other string.
    // That makes it a real duplicate of the decoder protocol the sled offers by itself.
    sled.config().extraProtocols = {"com.example.debug", decoderProtocolString()};
    ASSERT_TRUE(sled.plug());
    const auto& accessory = *sled.accessory();
    EXPECT_EQ(accessory.name(), "Bench unit");
    EXPECT_EQ(accessory.modelNumber(), "sl2-X");
    EXPECT_FALSE(sled.sendsMessageLength());
    // Decoder, PM, then the extras; a duplicate of an offered string is listed once.
    EXPECT_EQ(accessory.protocolStrings(),
              (std::vector<std::string>{"com.other.scansled.protocol.decoder",
                                        "com.other.scansled.protocol.pm", "com.example.debug"}));
    EXPECT_EQ(sled.endpoint("com.other.scansled.protocol.decoder"), &sled.decoder());
    // An extra protocol gets an endpoint of its own, though no built-in part of the sled serves
    // it.
    EXPECT_NE(sled.endpoint("com.example.debug"), nullptr);
    // With offersMSR off the protocol is not in the accessory's list, so no session can be opened
    // for it.
    EXPECT_FALSE(host::Session::open(sled.accessory(), "com.other.scansled.protocol.msr"));
}

TEST_F(SimTest, PlugAndUnplugAreNotifiedOnceTheHostIsRegistered) {
    std::vector<std::string> seen;
    for (const char* name :
         {host::AccessoryDidConnectNotification, host::AccessoryDidDisconnectNotification}) {
        host::NotificationCenter::defaultCenter().addObserver(
            this, name, [&](const host::Notification& n) {
                // any_cast throws unless the stored type matches exactly, so this also pins
                // userInfo to a shared_ptr to a non-const Accessory.
                auto which = std::any_cast<std::shared_ptr<host::Accessory>>(n.userInfo);
                seen.push_back(n.name + " " + std::to_string(which->connectionID()));
            });
    }
    VirtualSled sled;
    sled.plug();
    sled.unplug();
    drain();
    // A plug and unplug before registration are lost, not kept for later: the final list below
    // starts with the connection made after it.
    EXPECT_TRUE(seen.empty());

    AccessoryManager::shared().registerForLocalNotifications();
    ASSERT_TRUE(sled.plug());
    EXPECT_TRUE(sled.isPlugged());
    // Plugging a plugged sled is refused and adds no notification; the list below has one connect
    // for this ID.
    EXPECT_FALSE(sled.plug());
    const unsigned first = sled.accessory()->connectionID();
    EXPECT_EQ(AccessoryManager::shared().connectedAccessories(),
              (std::vector<std::shared_ptr<host::Accessory>>{sled.accessory()}));
    sled.unplug();
    EXPECT_FALSE(sled.isPlugged());
    EXPECT_TRUE(AccessoryManager::shared().connectedAccessories().empty());
    sled.plug();
    const unsigned second = sled.accessory()->connectionID();
    // Every plug here makes a new connection, so an ID noted earlier does not match after a
    // replug.
    EXPECT_NE(first, second);
    drain();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "AccessoryDidConnectNotification " + std::to_string(first),
                        "AccessoryDidDisconnectNotification " + std::to_string(first),
                        "AccessoryDidConnectNotification " + std::to_string(second)}));
    // The observer writes to the local seen and the center is shared, so it has to go before this
    // test returns.
    host::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(SimTest, DestroyingAPluggedSledUnplugsIt) {
    auto sled = std::make_unique<VirtualSled>();
    sled->plug();
    // This shared pointer keeps the accessory alive, so it can still be asked for its state once
    // the sled is gone.
    auto accessory = sled->accessory();
    Phone phone(accessory, decoderProtocolString());
    // 1200 bytes make three packets. The first is put into the session at once and the others wait
    // for later turns of the queue, so the sled is destroyed with work outstanding.
    sled->decoder().sendMessage(pattern(1200));  // a step still scheduled
    sled.reset();
    EXPECT_FALSE(accessory->isConnected());
    drain();  // the cancelled step must not run; the first packet's event dies with the session
    EXPECT_TRUE(phone.reads.empty());
    EXPECT_TRUE(phone.ended);
}

TEST_F(SimTest, EachProtocolHasOneSessionAndItsComponentHearsIt) {
    VirtualSled sled;
    auto& decoder = sled.decoder().emplaceComponent<Recorder>();
    auto& pm = sled.pm().emplaceComponent<Recorder>();
    EXPECT_EQ(&decoder.endpoint(), &sled.decoder());
    sled.plug();
    // Without a session the message is refused, not queued: the caller has to check the result or
    // send again later.
    EXPECT_FALSE(sled.decoder().sendMessage(bytesOf("x")));  // no session yet

    {
        Phone phone(sled.accessory(), decoderProtocolString());
        EXPECT_TRUE(sled.decoder().isSessionOpen());
        EXPECT_FALSE(sled.msr().isSessionOpen());
        host::Session::OpenError error = host::Session::OpenError::None;
        // A second open fails while the first session lives and reports why through the out
        // parameter. The first session is not disturbed; it is still there to be closed at the end
        // of the block.
        EXPECT_FALSE(host::Session::open(sled.accessory(), decoderProtocolString(), &error));
        EXPECT_EQ(error, host::Session::OpenError::AlreadyOpen);
    }  // the phone closes its session
    EXPECT_FALSE(sled.decoder().isSessionOpen());
    EXPECT_EQ(decoder.events, (std::vector<std::string>{"open", "close"}));

    Phone again(sled.accessory(), decoderProtocolString());
    Phone power(sled.accessory(), pmProtocolString());
    // Set before its session opens, this component hears the open when the Phone below connects.
    auto& early = sled.msr().emplaceComponent<Recorder>();
    Phone msr(sled.accessory(), msrProtocolString());
    EXPECT_EQ(early.events, (std::vector<std::string>{"open"}));
    // The check of early comes before this call, which takes that component out of its endpoint.
    // The newcomer is told of the open at once, so a component can count on hearing an open before
    // a close.
    auto& replaced = sled.msr().emplaceComponent<Recorder>();  // set while open: hears the open
    sled.unplug();
    EXPECT_EQ(decoder.events, (std::vector<std::string>{"open", "close", "open", "close"}));
    EXPECT_EQ(pm.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(replaced.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_FALSE(sled.decoder().isSessionOpen());
}

TEST_F(SimTest, WritesCutByTheOutputWindowReachTheComponentInPieces) {
    // The window limits how much one write passes on. Ten bytes arrive as 3, 3, 3 and 1, and the K
    // of the next write is not used to fill up the piece holding J.
    host::Session::setOutputWindow(3);
    VirtualSled sled;
    auto& recorder = sled.msr().emplaceComponent<Recorder>();
    sled.plug();
    Phone phone(sled.accessory(), msrProtocolString());
    phone.write(bytesOf("ABCDEFGHIJ"));
    phone.write(bytesOf("K"));
    const std::vector<Bytes> pieces = {bytesOf("ABC"), bytesOf("DEF"), bytesOf("GHI"), bytesOf("J"),
                                       bytesOf("K")};
    EXPECT_EQ(recorder.pieces, pieces);
    EXPECT_EQ(sled.msr().pieces(), pieces);
    EXPECT_EQ(sled.msr().transcript(), bytesOf("ABCDEFGHIJK"));
    EXPECT_EQ(sled.msr().inbox(), bytesOf("ABCDEFGHIJK"));
    // Consuming counts bytes from the front and ignores piece borders: four bytes take ABC and the
    // D of the second piece. The transcript is a separate record and keeps them, as the later
    // check shows.
    sled.msr().consume(4);
    EXPECT_EQ(sled.msr().inbox(), bytesOf("EFGHIJK"));
    EXPECT_TRUE(sled.decoder().transcript().empty());

    // A new session starts with an empty inbox; the transcript spans sessions and plugs.
    sled.unplug();
    sled.plug();
    Phone next(sled.accessory(), msrProtocolString());
    EXPECT_TRUE(sled.msr().inbox().empty());
    next.write(bytesOf("L"));
    EXPECT_EQ(sled.msr().transcript(), bytesOf("ABCDEFGHIJKL"));
    sled.msr().clearTranscript();
    EXPECT_TRUE(sled.msr().transcript().empty());
    EXPECT_TRUE(sled.msr().pieces().empty());
}

// What the phone writes and no component takes stays within the inbox's bound, with one log line
// each time it passes it: with no component at all, and behind a scan engine that waits for the
// end of a menu command that never ends.
TEST_F(SimTest, TheInboxKeepsToItsBound) {
    for (const bool bare : {true, false}) {
        SCOPED_TRACE(bare ? "bare" : "scan engine");
        host::LogCapture log;
        VirtualSled sled(SledConfig{.bare = bare});
        sled.plug();
        Phone phone(sled.accessory(), decoderProtocolString());
        phone.write(Bytes{0x16, 'M', '\r'});
        const Bytes chunk(4096, 'x');
        std::size_t most = 0;
        for (std::size_t written = 3; written <= 2 * kInboxLimit; written += chunk.size()) {
            phone.write(chunk);
            most = std::max(most, sled.decoder().inbox().size());
        }
        EXPECT_LE(most, kInboxLimit);
        EXPECT_EQ(log.count(" that no command takes; dropped them"), 1U);
        EXPECT_TRUE(sled.isPlugged());
    }
}

TEST_F(SimTest, AComponentAnswersCommandsReassembledFromPieces) {
    // The pieces are RE, V?, !B, EE and P. The third one ends the first command and begins the
    // second, so Echo answers REV?! and has to leave B in the inbox.
    host::Session::setOutputWindow(2);
    VirtualSled sled;
    sled.decoder().emplaceComponent<Echo>();
    sled.plug();
    Phone phone(sled.accessory(), decoderProtocolString());
    phone.write(bytesOf("REV?!BEEP"));
    // Completes the BEEP left from the first write. The answers carry the lengths 5 and 6, which
    // count the '!' but not the three header bytes.
    phone.write(bytesOf("1!"));
    drain();
    EXPECT_EQ(phone.reads, (std::vector<Bytes>{cat({{0x11, 0x00, 0x05}, bytesOf("REV?!")}),
                                               cat({{0x11, 0x00, 0x06}, bytesOf("BEEP1!")})}));
    EXPECT_TRUE(sled.decoder().inbox().empty());
}

// Pins how a message is cut into packets of at most 500 bytes. In the header byte the high digit
// is the packet's number and the low digit the total, so 0x23 is the second of three. The first
// packet also carries the message length in two bytes, high byte first: 0x04B0 is 1200.
TEST_F(SimTest, PacketsArriveAsSeparateReadsInOrder) {
    VirtualSled sled;
    sled.plug();
    Phone decoder(sled.accessory(), decoderProtocolString());
    Phone msr(sled.accessory(), msrProtocolString());
    // Runs whatever opening the sessions has queued, so that the turns counted below belong to the
    // messages.
    drain();
    const Bytes big = pattern(1200);
    sled.decoder().sendMessage(big);
    sled.decoder().sendMessage(bytesOf("next"));
    sled.msr().sendMessage(bytesOf("card"));
    // The first packet of each protocol is there at once; the rest follow one per turn.
    EXPECT_EQ(decoder.session->bytesAvailable(), 500U);
    EXPECT_EQ(msr.session->bytesAvailable(), 7U);
    // Two packets of the long message and the one of the short message are still waiting.
    EXPECT_EQ(sled.decoder().pendingReads(), 3U);
    MainQueue::main().runOnce();
    EXPECT_EQ(decoder.reads.size(), 1U);
    drain();
    // The first packet has 3 header bytes and room for 497 of data, later ones 1 and 499. The cuts
    // therefore fall at 497 and 996, and the last packet holds the remaining 204 bytes.
    EXPECT_EQ(decoder.reads, (std::vector<Bytes>{cat({{0x13, 0x04, 0xB0}, slice(big, 0, 497)}),
                                                 cat({{0x23}, slice(big, 497, 996)}),
                                                 cat({{0x33}, slice(big, 996, 1200)}),
                                                 cat({{0x11, 0x00, 0x04}, bytesOf("next")})}));
    EXPECT_EQ(msr.reads.size(), 1U);
    // Counts packets, not messages: three for the long one and one for the short one.
    EXPECT_EQ(sled.decoder().packetsDelivered(), 4U);
    EXPECT_EQ(sled.decoder().pendingReads(), 0U);
}

// Every fault against the same traffic: three packets P1, P2, P3 sent one after the other.
TEST_F(SimTest, PacketFaults) {
    struct Case {
        const char* name;
        std::function<void(Endpoint&)> arm;
        std::vector<std::string> reads;
    };
    // The corrupt cases name a byte index, a mask that is XORed in, and which packet to hit, the
    // next by default. 0x31 ('1') with 0x07 gives 0x36 ('6'), and 0x50 ('P') with 0x20 gives 0x70
    // ('p'). An index beyond the packet changes nothing.
    const std::vector<Case> cases = {
        {"none", [](Endpoint&) {}, {"P1", "P2", "P3"}},
        {"drop next", [](Endpoint& e) { e.dropPacket(); }, {"P2", "P3"}},
        {"drop 2nd", [](Endpoint& e) { e.dropPacket(2); }, {"P1", "P3"}},
        {"drop two",
         [](Endpoint& e) {
             e.dropPacket(1);
             // Positions count packets as sent, dropped ones included. Were they counted among
             // those left over, dropping the first would make this mean a fourth packet, and P3
             // would arrive.
             e.dropPacket(3);
         },
         {"P2"}},
        {"corrupt next", [](Endpoint& e) { e.corruptPacket(1, 0x07); }, {"P6", "P2", "P3"}},
        {"corrupt 3rd", [](Endpoint& e) { e.corruptPacket(0, 0x20, 3); }, {"P1", "P2", "p3"}},
        {"corrupt past the end", [](Endpoint& e) { e.corruptPacket(2, 0xFF); }, {"P1", "P2", "P3"}},
        {"join two", [](Endpoint& e) { e.joinNextPackets(2); }, {"P1P2", "P3"}},
        {"join three", [](Endpoint& e) { e.joinNextPackets(3); }, {"P1P2P3"}},
        {"join after a drop",
         [](Endpoint& e) {
             e.dropPacket();
             // A dropped packet does not count towards the join, which waits until it has two that
             // survive: P2 and P3.
             e.joinNextPackets(2);
         },
         {"P2P3"}},
        {"split", [](Endpoint& e) { e.splitNextRead(1); }, {"P", "1", "P2", "P3"}},
        {"split at the end", [](Endpoint& e) { e.splitNextRead(2); }, {"P1", "P2", "P3"}},
        {"split a joined read",
         [](Endpoint& e) {
             e.joinNextPackets(2);
             // The split is applied after the join, to the whole read: P1P2 cut after three bytes
             // gives P1P and 2. Cutting at the full length, as in the case above, leaves the read
             // whole and makes no empty second one.
             e.splitNextRead(3);
         },
         {"P1P", "2", "P3"}},
        {"cleared",
         [](Endpoint& e) {
             e.dropPacket();
             e.joinNextPackets(2);
             // Clearing also takes back the join; otherwise P1 and P2 would still arrive as one
             // read.
             e.clearFaults();
         },
         {"P1", "P2", "P3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualSled sled;
        sled.plug();
        Phone phone(sled.accessory(), msrProtocolString());
        c.arm(sled.msr());
        for (const char* p : {"P1", "P2", "P3"}) {
            // Raw bytes go out with no packet header, which keeps the expected reads down to the
            // two letters sent.
            ASSERT_TRUE(sled.msr().sendRaw(bytesOf(p)));
            drain();  // each send on its own turn, so a join has to wait for later sends
        }
        std::vector<std::string> reads;
        for (const Bytes& r : phone.reads) reads.emplace_back(r.begin(), r.end());
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(SimTest, JoinedPacketsOfALongMessageFormOneRead) {
    VirtualSled sled;
    sled.plug();
    Phone phone(sled.accessory(), decoderProtocolString());
    sled.decoder().joinNextPackets(2);
    const Bytes big = pattern(600);
    // 600 bytes are cut into 497 and 103. The second packet keeps its header when joined, so 0x22
    // sits at offset 500 in the middle of the read.
    sled.decoder().sendMessage(big);
    drain();
    // 500 + 104 bytes: the reader cuts it back into the two packets.
    EXPECT_EQ(phone.reads,
              (std::vector<Bytes>{
                  cat({{0x12, 0x02, 0x58}, slice(big, 0, 497), {0x22}, slice(big, 497, 600)})}));
}

TEST_F(SimTest, UnplugInTheMiddleOfAMessage) {
    VirtualSled sled;
    sled.plug();
    Phone phone(sled.accessory(), decoderProtocolString());
    sled.decoder().sendMessage(pattern(1200));
    MainQueue::main().runOnce();  // the phone reads the first packet
    sled.unplug();
    drain();
    EXPECT_EQ(phone.reads.size(), 1U);
    EXPECT_TRUE(phone.ended);
    // The two packets not yet read are discarded by the unplug, so draining delivers neither of
    // them.
    EXPECT_EQ(sled.decoder().pendingReads(), 0U);

    // Nothing of the old message reaches the next connection.
    sled.plug();
    Phone next(sled.accessory(), decoderProtocolString());
    // Packet numbering starts afresh: the header is 0x11, one of one, and not a continuation of
    // the three-packet message.
    sled.decoder().sendMessage(bytesOf("A"));
    drain();
    EXPECT_EQ(next.reads, (std::vector<Bytes>{{0x11, 0x00, 0x01, 'A'}}));
}

TEST_F(SimTest, UnplugAfterTheNthPacketLetsThePhoneReadItFirst) {
    VirtualSled sled;
    sled.plug();
    Phone decoder(sled.accessory(), decoderProtocolString());
    Phone pm(sled.accessory(), pmProtocolString());
    sled.pm().sendRaw({0x01});  // before arming: not counted
    // Packets are counted across all endpoints from here on, so 0x02 is the first although it is
    // the second on its protocol.
    sled.unplugAfterPackets(2);
    sled.pm().sendRaw({0x02});
    sled.decoder().sendMessage(pattern(1200));  // its first packet is the 2nd
    sled.pm().sendRaw({0x03});                  // held, then lost
    // The count is reached, but the unplug waits for the queue to run. Acting at once would close
    // the session before the phone could read the second packet.
    EXPECT_TRUE(sled.isPlugged());
    drain();
    EXPECT_FALSE(sled.isPlugged());
    EXPECT_EQ(pm.reads, (std::vector<Bytes>{{0x01}, {0x02}}));
    ASSERT_EQ(decoder.reads.size(), 1U);
    // 0x13 announces three packets, so the phone is left with the start of a message that never
    // completes.
    EXPECT_EQ(decoder.reads[0][0], 0x13);
    EXPECT_TRUE(decoder.ended);
}

TEST_F(SimTest, UnplugAfterADelayOnTheVirtualClock) {
    VirtualSled sled;
    sled.plug();
    sled.unplugAfter(2.0);
    // Checks both sides of the deadline: 1.9 is short of 2.0, and the further 0.2 reaches 2.1. No
    // real time passes.
    MainQueue::main().runFor(1.9);
    EXPECT_TRUE(sled.isPlugged());
    MainQueue::main().runFor(0.2);
    EXPECT_FALSE(sled.isPlugged());

    // A scheduled unplug is dropped by a manual unplug and by cancelling: it never reaches a
    // later connection.
    sled.plug();
    sled.unplugAfter(1.0);
    // The timer armed above must die here; left alive it would pull out the connection made by the
    // next line.
    sled.unplug();
    sled.plug();
    sled.unplugAfter(1.0);
    sled.unplugAfterPackets(0);
    // One call has to clear what both calls before it armed, the timed unplug and the counted one.
    // The five seconds run afterwards go well past the deadline.
    sled.cancelScheduledUnplug();
    MainQueue::main().runFor(5.0);
    EXPECT_TRUE(sled.isPlugged());
}

TEST_F(SimTest, CancellingAHeldUnplugResumesDelivery) {
    VirtualSled sled;
    sled.plug();
    Phone phone(sled.accessory(), pmProtocolString());
    sled.unplugAfterPackets(1);
    sled.pm().sendRaw({0x01});
    // The first packet reached the count, so this one is held behind the coming unplug.
    sled.pm().sendRaw({0x02});
    // Cancelling has to release the held packet as well as keep the sled plugged, or delivery
    // would stall for good.
    sled.cancelScheduledUnplug();
    drain();
    EXPECT_TRUE(sled.isPlugged());
    EXPECT_EQ(phone.reads, (std::vector<Bytes>{{0x01}, {0x02}}));
}

TEST_F(SimTest, AnAccessoryDetachedByTheHostCanBePluggedAgain) {
    VirtualSled sled;
    auto& recorder = sled.pm().emplaceComponent<Recorder>();
    sled.plug();
    Phone phone(sled.accessory(), pmProtocolString());
    // The detachment comes from the host's side and no unplug is called on the sled. It still has
    // to notice: its component hears the close, and plug must not be refused as a repeat.
    AccessoryManager::shared().reset();
    EXPECT_FALSE(sled.isPlugged());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(sled.plug());
    EXPECT_TRUE(sled.isPlugged());
}

// A sled made with defaults answers out of the box; a bare one only records. Setting a component
// replaces the stock one rather than adding a second.
TEST_F(SimTest, DefaultSledHasItsComponentsBareOneHasNone) {
    const Bytes query = cat({{0x16, 'M', 0x0D}, bytesOf("REV_WA?!")});
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare" : "default");
        VirtualSled sled(SledConfig{.bare = bare});
        EXPECT_EQ(sled.scanEngine() != nullptr, !bare);
        EXPECT_EQ(sled.cardReader() != nullptr, !bare);
        EXPECT_EQ(sled.pmController() != nullptr, !bare);
        sled.plug();
        Phone phone(sled.accessory(), decoderProtocolString());
        phone.write(query);
        drain();
        // The same command gets one answer from the default sled and none from the bare one, where
        // no component is there to reply.
        EXPECT_EQ(phone.reads.size(), bare ? 0U : 1U);
    }

    VirtualSled sled;
    ScanEngine* stock = sled.scanEngine();
    auto& mine = sled.decoder().emplaceComponent<ScanEngine>();
    EXPECT_NE(&mine, stock);
    EXPECT_EQ(sled.scanEngine(), &mine);
    // A component of another type takes the place too. The accessor then returns null, so callers
    // must check it even on a sled that was not made bare.
    sled.decoder().emplaceComponent<Recorder>();
    EXPECT_EQ(sled.scanEngine(), nullptr);
}

// Sled-wide faults take the next packets in the order they are sent, whatever their protocol:
// P1 on the MSR, P2 on the PM protocol, P3 on the MSR.
TEST_F(SimTest, PacketFaultsOfTheWholeSled) {
    struct Case {
        const char* name;
        std::function<void(VirtualSled&)> arm;
        std::vector<std::string> msr;
        std::vector<std::string> pm;
    };
    // The packets are two bytes long, so a split leaves one byte in each read. Corrupting turns
    // the last byte, 0x31, into its complement 0xCE, which is why the text is P followed by \xce.
    const std::vector<Case> cases = {
        {"drop 2", [](VirtualSled& s) { s.faultNextPackets(PacketFault::Drop, 2); }, {"P3"}, {}},
        {"drop more than are sent",
         [](VirtualSled& s) {
             s.faultNextPackets(PacketFault::Drop, 5);
             EXPECT_EQ(s.pendingPacketFaults(), 5U);
             // Faults add up over calls, so the five have to be cleared before the four are armed.
             // Three packets are sent, which leaves one fault pending.
             s.clearPacketFaults();
             s.faultNextPackets(PacketFault::Drop, 4);
         },
         {},
         {}},
        {"corrupt 1",
         [](VirtualSled& s) { s.faultNextPackets(PacketFault::Corrupt, 1); },
         {"P\xce", "P3"},
         {"P2"}},
        {"split 3",
         [](VirtualSled& s) { s.faultNextPackets(PacketFault::Split, 3); },
         {"P", "1", "P", "3"},
         {"P", "2"}},
        {"drop 1 then split 1",
         [](VirtualSled& s) {
             s.faultNextPackets(PacketFault::Drop, 1);
             // Calls queue behind each other: P1 uses up the drop, P2 the split, and P3 passes
             // untouched.
             s.faultNextPackets(PacketFault::Split, 1);
         },
         {"P3"},
         {"P", "2"}},
        {"an endpoint's drop does not count",
         [](VirtualSled& s) {
             s.msr().dropPacket();
             // P1 is already taken by the endpoint's own drop and does not use up the sled's,
             // which then falls on P2.
             s.faultNextPackets(PacketFault::Drop, 1);
         },
         {"P3"},
         {}},
    };
    auto texts = [](const std::vector<Bytes>& reads) {
        std::vector<std::string> out;
        for (const Bytes& r : reads) out.emplace_back(r.begin(), r.end());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare sled has no components that could send packets of their own and use up the
        // faults.
        VirtualSled sled(SledConfig{.bare = true});
        sled.plug();
        Phone msr(sled.accessory(), msrProtocolString());
        Phone pm(sled.accessory(), pmProtocolString());
        c.arm(sled);
        ASSERT_TRUE(sled.msr().sendRaw(bytesOf("P1")));
        ASSERT_TRUE(sled.pm().sendRaw(bytesOf("P2")));
        ASSERT_TRUE(sled.msr().sendRaw(bytesOf("P3")));
        drain();
        EXPECT_EQ(texts(msr.reads), c.msr);
        EXPECT_EQ(texts(pm.reads), c.pm);
        // The name is turned into a string so that the text is compared and not the two pointers.
        EXPECT_EQ(sled.pendingPacketFaults(),
                  c.name == std::string("drop more than are sent") ? 1U : 0U);
    }
}

// A long run keeps a bounded record: the transcript its last bytes, the components their last
// commands.
TEST_F(SimTest, RecordsOfALongRunAreBounded) {
    // The window is larger than the 30,000-byte block built below, so each write of it arrives as
    // one piece with 10,000 commands in it.
    host::Session::setOutputWindow(1 << 16);
    VirtualSled sled;
    sled.plug();
    Phone phone(sled.accessory(), decoderProtocolString());
    const Bytes enable = {0x16, '1', 0x0D};
    Bytes block;
    for (int i = 0; i < 10000; ++i) block.insert(block.end(), enable.begin(), enable.end());
    std::uint64_t written = 0;
    // Writing five times the limit makes sure the transcript is trimmed at least once.
    while (written < 5 * kTranscriptLimit) {
        phone.write(block);
        written += block.size();
    }
    const Endpoint& decoder = sled.decoder();
    EXPECT_GE(decoder.transcript().size(), kTranscriptLimit);
    // The record may grow past its limit but has to stay under twice that size, so a reader must
    // not expect an exact length.
    EXPECT_LT(decoder.transcript().size(), 2 * kTranscriptLimit);
    // Trimmed bytes are counted, so an offset into the whole stream can still be worked out from
    // what is kept.
    EXPECT_EQ(decoder.transcriptDropped() + decoder.transcript().size(), written);
    // Trimming takes from the front: the last three bytes are still one whole command.
    EXPECT_EQ(
        slice(decoder.transcript(), decoder.transcript().size() - 3, decoder.transcript().size()),
        enable);
    // A block counts as one piece but 10,000 commands, so pieces grow far more slowly, and they
    // get only the upper bound.
    EXPECT_LT(decoder.pieces().size(), 2 * kRecordLimit);
    EXPECT_GE(sled.scanEngine()->commands().size(), kRecordLimit);
    EXPECT_LT(sled.scanEngine()->commands().size(), 2 * kRecordLimit);
    EXPECT_EQ(sled.scanEngine()->commands().back(), enable);
}

}  // namespace
}  // namespace trevano::sim
