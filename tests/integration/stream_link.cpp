// The end-to-end paths once more, over each link a sled can be reached by: plugged into this
// process, and served over a Unix socket, TCP on loopback and a pty, through the real backend and
// its delegates. Also what a dropped connection means, and what the phone's end does with a peer
// that breaks the framing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LinkedSled.h"
#include "TestEnvironment.h"
#include "sim/Records.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/Trevano.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/host/Log.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {
namespace {

using testing::LinkedSled;
using testing::Transport;

class App : public TrevanoDelegate<App> {
public:
    std::vector<std::string> events;

    void trevanoConnected() override { events.emplace_back("connected"); }
    void trevanoDisconnected() override { events.emplace_back("disconnected"); }
    void decoderReady() override { events.emplace_back("decoderReady"); }
    void msrReady() override { events.emplace_back("msrReady"); }
    void pmReady() override { events.emplace_back("pmReady"); }
    void decoderDataReceived(const std::string& barcode) override {
        events.push_back("barcode:" + barcode);
    }
    void msrStringDataReceived(const std::string& data, bool valid) override {
        events.push_back(std::string(valid ? "swipe:" : "badSwipe:") + data);
    }
    void pmBatteryStatusChange(BatteryStatus status) override {
        events.push_back("bars:" + std::to_string(status));
    }
    void pmChargeStatusChange(ChargeStatus status) override {
        events.push_back("charge:" + std::to_string(status));
    }
    void decoderSoftwareRevision(const std::string& revision) override {
        events.push_back("software:" + revision);
    }

    bool saw(const std::string& event) const {
        for (const auto& e : events) {
            if (e == event) return true;
        }
        return false;
    }
    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
};

// The real backend, with a delegate, and the sled reached over one link.
class LinkFixture {
protected:
    void start(Transport transport) {
        testing::useTestHost();
        host::Device::setBatteryLevel(0.8f);
        sled = std::make_unique<LinkedSled>(transport);
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
    }

    bool waitFor(const std::string& event, double seconds = 10.0) {
        return sled->runUntil([this, event] { return app->saw(event); }, seconds);
    }
    void plugAndGreet() {
        ASSERT_TRUE(sled->sled().plug());
        ASSERT_TRUE(waitFor("connected"));
    }
    void scanWorks(const std::string& barcode) {
        ASSERT_TRUE(sled->sled().scanEngine()->scan(barcode));
        EXPECT_TRUE(waitFor("barcode:" + barcode));
    }

    std::unique_ptr<LinkedSled> sled;
    Trevano* device = nullptr;
    std::shared_ptr<App> app = std::make_shared<App>();
};

class OverEachLink : public LinkFixture, public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override { start(GetParam()); }
    void TearDown() override { sled.reset(); }
};

std::string nameOf(const ::testing::TestParamInfo<Transport>& param) {
    return testing::transportName(param.param);
}

TEST_P(OverEachLink, IdentityScanSwipeAndBattery) {
    plugAndGreet();
    EXPECT_EQ(device->getTrevanoName(), "Trevano Sled");
    EXPECT_EQ(device->getTrevanoModelNumber(), "SL100");
    EXPECT_EQ(device->getTrevanoSerialNumber(), "TRV0001234");
    EXPECT_EQ(device->getTrevanoFirmwareRevision(), "1.6.2");
    EXPECT_EQ(device->getTrevanoManufacturer(), "Trevano Devices");

    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    scanWorks("4006381333931");
    // A barcode longer than one sled packet, and so than one read.
    scanWorks(std::string(1200, '7'));

    ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("msrReady"));
    const sim::TestCard& card = sim::testCards()[0];
    ASSERT_TRUE(sled->sled().cardReader()->swipe(card));
    EXPECT_TRUE(sled->runUntil(
        [this] { return !app->events.empty() && app->events.back().rfind("swipe:", 0) == 0; },
        5.0));
    EXPECT_NE(app->events.back().find(card.number), std::string::npos);

    // The battery adapter follows the PM controller on its own.
    sim::PMController* pm = sled->sled().pmController();
    pm->setBatteryVoltage(3.5);
    pm->plugCharger(true);
    EXPECT_TRUE(waitFor("charge:" + std::to_string(ChargeStatusCharging)));
    pm->plugCharger(false);
    EXPECT_TRUE(waitFor("bars:" + std::to_string(BatteryStatus2Of4Bars), 60.0));
    EXPECT_FALSE(app->saw("disconnected"));
}

TEST_P(OverEachLink, UnplugAndPlugReachTheApplication) {
    plugAndGreet();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    sled->runFor(2.0);
    sled->sled().unplug();
    EXPECT_TRUE(waitFor("disconnected"));
    EXPECT_EQ(device->getTrevanoName(), "Not Available");
    app->events.clear();
    plugAndGreet();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    scanWorks("0123456789");
}

// A small output window cuts the phone's writes; on a link the sled's end writes them into the
// device in pieces of the same window, and the answer comes back.
TEST_P(OverEachLink, WritesKeepToTheOutputWindowOnBothEnds) {
    plugAndGreet();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    host::Session::setOutputWindow(5);
    sled->sled().decoder().clearTranscript();
    device->requestDecoderSoftwareRevision();
    EXPECT_TRUE(waitFor("software:REV_WA5.1.7"));
    const std::string query = "\x16M\rREV_WA?!";
    const Bytes& written = sled->sled().decoder().transcript();
    EXPECT_EQ(std::string(written.begin(), written.end()), query);
    EXPECT_EQ(sled->sled().decoder().pieces().size(), (query.size() + 4) / 5);
    for (const Bytes& piece : sled->sled().decoder().pieces()) EXPECT_LE(piece.size(), 5U);
}

// Each packet of a barcode cut into two reads at every byte: the short barcode's only packet and
// the first (full) packet of a barcode that takes two. The link passes the cut on as the sled made
// it (each piece its own read, as counted at the decoder's channel); the assembly puts the message
// back together.
TEST_P(OverEachLink, ReadsCutAtEveryByteOfAPacketArriveWhole) {
    plugAndGreet();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    std::size_t reads = 0;
    const host::Observation counting = host::NotificationCenter::defaultCenter().observe(
        AccessoryDataReceivedNotification, [&reads](const host::Notification&) { ++reads; },
        device->getDecoderController().get());

    // A barcode of N bytes goes out as a packet of N + 24 bytes (packet header and length, the
    // decoder's message header); one of 600 bytes takes a full packet and a second one.
    struct Case {
        std::size_t dataSize;
        std::size_t packetSize;  // of the packet that is cut
        std::size_t packets;
    };
    for (const Case c : {Case{10, 34, 1}, Case{600, 500, 2}}) {
        for (std::size_t cut = 1; cut < c.packetSize; ++cut) {
            SCOPED_TRACE("a " + std::to_string(c.dataSize) + "-byte barcode cut before byte " +
                         std::to_string(cut));
            std::string barcode(c.dataSize, static_cast<char>('A' + cut % 26));
            barcode.replace(0, std::to_string(cut).size(), std::to_string(cut));
            const std::size_t readsBefore = reads;
            sled->sled().decoder().splitNextRead(cut);
            ASSERT_TRUE(sled->sled().scanEngine()->scan(barcode));
            ASSERT_TRUE(waitFor("barcode:" + barcode));
            EXPECT_EQ(reads - readsBefore, c.packets + 1);
        }
    }
    EXPECT_EQ(app->count("disconnected"), 0U);
}

INSTANTIATE_TEST_SUITE_P(Transports, OverEachLink,
                         ::testing::Values(Transport::InProcess, Transport::Unix, Transport::Tcp,
                                           Transport::Pty),
                         nameOf);

// A dropped connection is an unplug, the next one a plug; the sled works again afterwards. Either
// end may drop it (a pty gives the sled's end no way to hang up: its phone closes the device).
struct Drop {
    Transport transport;
    bool bySled;
};

class DroppedConnection : public LinkFixture, public ::testing::TestWithParam<Drop> {
protected:
    void SetUp() override { start(GetParam().transport); }
    void TearDown() override { sled.reset(); }
};

TEST_P(DroppedConnection, IsAnUnplugAndTheNextOneAPlug) {
    plugAndGreet();
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    sled->runFor(2.0);  // past the plug's window, in which an unplug is not reported
    app->events.clear();

    const std::uint64_t before = sled->server()->connections();
    if (GetParam().bySled) {
        sled->server()->dropConnection();
    } else {
        sled->link()->dropConnection();
    }
    EXPECT_TRUE(waitFor("disconnected"));
    EXPECT_TRUE(waitFor("connected"));
    EXPECT_EQ(sled->server()->connections(), before + 1);
    EXPECT_TRUE(sled->sled().isPlugged());  // the sled never left its own end
    EXPECT_EQ(app->events, (std::vector<std::string>{"disconnected", "connected"}));
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));
    scanWorks("5012345678900");
}

INSTANTIATE_TEST_SUITE_P(Transports, DroppedConnection,
                         ::testing::Values(Drop{Transport::Unix, false},
                                           Drop{Transport::Unix, true}, Drop{Transport::Tcp, false},
                                           Drop{Transport::Tcp, true}, Drop{Transport::Pty, false}),
                         [](const ::testing::TestParamInfo<Drop>& param) {
                             return std::string(testing::transportName(param.param.transport)) +
                                    (param.param.bySled ? "BySled" : "ByPhone");
                         });

// A phone that writes what no command of the sled takes (a menu command that never ends) is
// dropped by the sled's end once the inbox passes its bound, with one log line; it comes back
// and works.
TEST(InboxBound, APhoneThatWritesWhatNoCommandTakesIsDroppedAndComesBack) {
    struct Fixture : LinkFixture {
        using LinkFixture::app;
        using LinkFixture::device;
        using LinkFixture::plugAndGreet;
        using LinkFixture::scanWorks;
        using LinkFixture::sled;
        using LinkFixture::start;
        using LinkFixture::waitFor;
    } f;
    host::LogCapture log;
    f.start(Transport::Unix);
    f.plugAndGreet();
    ASSERT_EQ(f.device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(f.waitFor("decoderReady"));
    f.sled->runFor(2.0);  // past the plug's window, in which an unplug is not reported
    f.app->events.clear();
    Bytes endless = {0x16, 'M', '\r'};
    endless.resize(sim::kInboxLimit + 1, 'x');
    f.device->getDecoderController()->addToWriteQueue(endless, RequestTypeDecoderGeneralSetting);
    EXPECT_TRUE(f.waitFor("disconnected"));
    EXPECT_EQ(log.count("connection lost: the phone wrote "), 1U);
    EXPECT_EQ(log.count(" bytes on " + decoderProtocolString() + " that no command takes"), 1U);
    EXPECT_TRUE(f.waitFor("connected"));
    ASSERT_EQ(f.device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(f.waitFor("decoderReady"));
    f.scanWorks("5012345678900");
    f.sled.reset();
}

}  // namespace
}  // namespace trevano
