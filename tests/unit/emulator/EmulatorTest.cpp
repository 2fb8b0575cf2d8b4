#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Resident.h"
#include "TestEnvironment.h"
#include "emulator/TrevanoEmulator.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/host/Files.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"
#include "trevano_devtools/EmulatorCommandServer.h"

namespace trevano {
namespace {

// Records what arrives as text, with the queue time of arrival.
class Recorder : public TrevanoDelegate<Recorder> {
public:
    struct Event {
        std::string text;
        double at;
    };
    std::vector<Event> events;

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.text);
        return out;
    }

    void trevanoConnected() override { add("connected"); }
    void trevanoDisconnected() override { add("disconnected"); }
    void decoderReady() override { add("decoderReady"); }
    void msrReady() override { add("msrReady"); }
    void decoderDataReceived(const std::string& text) override { add("data:" + text); }
    // The part after @ is the barcode's own stamp minus the present queue time, so 0.000000 means
    // that it was stamped at the moment of delivery.
    void decoderBarcodeReceived(const Barcode& b) override {
        add("barcode:" + b.text + "/" + std::to_string(b.symbology) + "@" +
            std::to_string(b.arrivalTime - host::MainQueue::main().now()));
    }
    void decoderSerialNumber(const std::string& s) override { add("serial:" + s); }
    void decoderRevisionReceived(const std::string& s) override { add("revision:" + s); }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume v) override {
        add("volume:" + std::to_string(v));
    }
    void decoderRightOfCenteringWindowLocation(int p) override {
        add("right:" + std::to_string(p));
    }
    void decoderNumberOfBeepsErrorStatus(int n) override { add("beepsError:" + std::to_string(n)); }
    void decoderCenteringStatus(bool b) override { add("centering:" + std::to_string(b)); }
    void decoderHighPrioritySymbologyStatus(Symbology s) override {
        add("high:" + std::to_string(s));
    }
    void decoderInterlacedAimerModeStatus(bool b) override { add("aimer:" + std::to_string(b)); }
    // The flag shows up just when it is false, so an expected "msr:card" also demands that the
    // swipe was reported as valid.
    void msrStringDataReceived(const std::string& s, bool valid) override {
        add("msr:" + s + (valid ? "" : "(invalid)"));
    }
    void msrSerialNumber(const std::string& s, bool) override { add("msrSerial:" + s); }
    void msrFirewareVersion(const std::string& s, bool) override { add("msrFirmware:" + s); }
    void msrCurrentTrackSelection(TrackSelection t, bool) override {
        add("track:" + std::to_string(static_cast<int>(t)));
    }
    // The explicit counts take the first 4 and 8 bytes whatever they hold, so the fields need no
    // terminating NUL. An example is "mfg:This| differe".
    void pmMfgBlockData(MfgBlockData& d) override {
        add("mfg:" + std::string(reinterpret_cast<const char*>(d.mfgSignature), 4) + "|" +
            std::string(reinterpret_cast<const char*>(d.odmTrackingNumber), 8));
    }
    void pmBatteryVoltage(float v) override { add("voltage:" + std::to_string(v)); }
    void pmChargeStatusChange(ChargeStatus s) override { add("charge:" + std::to_string(s)); }
    void responseBatteryType(long t) override { add("batteryType:" + std::to_string(t)); }

private:
    void add(std::string text) {
        events.push_back({std::move(text), host::MainQueue::main().now()});
    }
};

// Puts the marker before every piece, the first included: {"04:X", "02:"} gives marker, 04:X,
// marker, 02:. An empty list gives an empty text.
std::string command(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& p : pieces) text += std::string(EmulatorCommandMarker) + p;
    return text;
}

class EmulatorTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        emulator = std::make_unique<TrevanoEmulator>();
        emulator->addTrevanoDelegate_(recorder);
        start = queue().now();
    }
    // Leaves the name as it is. Under a new emulator's name this makes isSledConnected() true but
    // sends the delegate no "connected", so tests that start here need not expect one.
    void connect() { emulator->paserCommands(command({"02:"})); }
    // The decoder reports ready 1 s after its start. The 1.5 s run gets past that, and the clear
    // then keeps "decoderReady" out of what the test compares.
    void connectAndStartDecoder() {
        connect();
        emulator->startDecoderHardware_();
        queue().runFor(1.5);
        recorder->events.clear();
        start = queue().now();
    }
    // The run lets "msrReady" arrive and the clear drops it. The reader is reading after this,
    // without a call to enableMSRReader_.
    void connectAndStartMsr() {
        connect();
        emulator->startMSRHardware_();
        queue().runFor(1.5);
        recorder->events.clear();
        start = queue().now();
    }
    double since(std::size_t i) const { return recorder->events.at(i).at - start; }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<TrevanoEmulator> emulator;
    double start = 0;
};

// A request made behind a shut gate is dropped, not kept for later: neither of the two early
// requests produces a serial number once the decoder has started.
TEST_F(EmulatorTest, DecoderAnswersNeedAConnectedStartedDecoderAndComeAfterAQuarterSecond) {
    emulator->requestDecoderSerialNumber_();
    connect();
    emulator->requestDecoderSerialNumber_();  // connected, not started
    queue().runFor(2);
    EXPECT_TRUE(recorder->events.empty());

    emulator->startDecoderHardware_();
    queue().runFor(0.99);
    EXPECT_TRUE(recorder->events.empty());
    queue().runFor(0.02);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"decoderReady"});

    recorder->events.clear();
    start = queue().now();
    emulator->requestDecoderSerialNumber_();
    emulator->requestDecoderRevision_();
    // 0.24 s, then 0.26 s in total, enclose the quarter second. Both requests were made at the
    // same queue time, so their answers fall due together and keep the order of the requests.
    queue().runFor(0.24);
    EXPECT_TRUE(recorder->events.empty());
    queue().runFor(0.02);
    EXPECT_EQ(recorder->texts(),
              (std::vector<std::string>{"serial:2111 emulator",
                                        "revision:Decoder Revision: 2.0.553(emulator)"}));
}

// A setter causes an answer of its own and the request after it a second one, which is why the
// volume, window, symbology and centering texts come in pairs.
TEST_F(EmulatorTest, SettersAnswerTheirValueAndRequestsTheStoredOneOrZero) {
    connectAndStartDecoder();
    emulator->setDecoderGoodReadBeeperVolume_(BeeperVolumeHigh, true);
    emulator->requestDecoderGoodReadBeeperVolumeStatus_();
    emulator->setDecoderRightOfCenteringWindow_(40, false);
    emulator->requestDecoderRightOfCenteringWindowStatus_();
    emulator->requestDecoderNumberOfBeepsErrorStatus_();  // never set
    emulator->setDecoderHighPrioritySymbology_(SymbologyMaxiCode, true);
    emulator->requestDecoderHighPrioritySymbologyStatus_();
    emulator->enableDecoderCentering_(true, true);
    emulator->requestDecoderCenteringStatus_();
    emulator->enableDecoderAimer_(true);
    emulator->disableDecoderAimer_(true);
    queue().runFor(0.3);
    const std::string high = std::to_string(BeeperVolumeHigh);
    const std::string qr = std::to_string(SymbologyMaxiCode);
    EXPECT_EQ(recorder->texts(),
              (std::vector<std::string>{"volume:" + high, "volume:" + high, "right:40", "right:40",
                                        "beepsError:0", "high:" + qr, "high:" + qr, "centering:1",
                                        "centering:1", "aimer:1", "aimer:0"}));
}

// Had the 40 set before the start been kept, the later request would answer right:40. It answers
// right:0, as for a value that was not set.
TEST_F(EmulatorTest, SettingsAreNotStoredWhileTheGateIsShut) {
    connect();
    emulator->setDecoderRightOfCenteringWindow_(40, false);  // decoder not started
    emulator->startDecoderHardware_();
    queue().runFor(1.5);
    recorder->events.clear();
    emulator->requestDecoderRightOfCenteringWindowStatus_();
    queue().runFor(0.3);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"right:0"});
}

TEST_F(EmulatorTest, EnhancedTriggerModeAnswersAsText) {
    connectAndStartDecoder();
    emulator->requestDecoderEnhancedManualTriggerModeStatus_();
    queue().runFor(0.3);
    emulator->enableDecoderEnhancedManualTriggerMode_(true, false);
    queue().runFor(0.3);
    // A request reads the store when its answer falls due.
    emulator->requestDecoderEnhancedManualTriggerModeStatus_();
    // Changes the store before the answer to the request above is due. Enhanced was stored when
    // that request was made, yet both answers say Normal.
    emulator->enableDecoderEnhancedManualTriggerMode_(false, false);
    queue().runFor(0.3);
    EXPECT_EQ(recorder->texts(),
              (std::vector<std::string>{"data:Enable Decoder Manul Trigger Normal Mode",
                                        "data:Enable Decoder Manul Trigger Enhanced Mode",
                                        "data:Enable Decoder Manul Trigger Normal Mode",
                                        "data:Enable Decoder Manul Trigger Normal Mode"}));
}

// The answer tells the enabled field of the record, not whether the call succeeded: a UPCA record
// with the field cleared gives NO, and records left as constructed give YES.
TEST_F(EmulatorTest, SymbologyConfigurationAnswersWhetherTheRecordEnablesIt) {
    connectAndStartDecoder();
    {
        // The caller's records are gone before the answers are delivered.
        UPCA upca;
        upca.enabled = false;
        emulator->setDecoderUPCAConfiguration_(upca, true);
        QRCode qr;
        emulator->setDecoderQRCodeConfiguration_(qr, true);
        Code93 code93;
        emulator->setDecoderCode93Configuration_(code93, false);
    }
    // The queue first runs for these answers here, after the block has destroyed the three
    // records, so an answer still referring to one would read a dead object.
    queue().runFor(0.3);
    EXPECT_EQ(recorder->texts(),
              (std::vector<std::string>{"data:Set decoder UPCA:NO", "data:Set decoder qrCode:YES",
                                        "data:Set decoder Code93Con:YES"}));
}

TEST_F(EmulatorTest, ReaderAnswersNeedAStartedReadingReader) {
    connect();
    // Stored although the reader has not been started: the settings request further down answers
    // with this selection.
    emulator->setMSRTrackSelection_(TrackSelectionRequire2);
    emulator->requestMSRSerialNumber_();  // not started
    emulator->startMSRHardware_();
    // Disabling stops the reading but not the hardware, so msrReady still arrives and
    // isMSRRunning_() is true.
    emulator->disableMSRReader_();
    emulator->requestMSRSerialNumber_();  // not reading
    queue().runFor(1.5);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"msrReady"});
    EXPECT_TRUE(emulator->isMSRRunning_());

    recorder->events.clear();
    emulator->enableMSRReader_();
    emulator->requestMSRSerialNumber_();
    emulator->requestMSRFirmwareVersion_();
    emulator->requestMSRTrackSettings_();
    emulator->setMSRHID_(true);
    emulator->queryMSRHIDMode_();
    queue().runFor(0.3);
    EXPECT_EQ(recorder->texts(),
              (std::vector<std::string>{
                  "msrSerial:222333444555", "msrFirmware:23333",
                  "track:" + std::to_string(static_cast<int>(TrackSelectionRequire2)),
                  "msr:MSR HID Actived", "msr:MSR HID Actived"}));

    emulator->stopMSRHardware_();
    EXPECT_FALSE(emulator->isMSRRunning_());
}

TEST_F(EmulatorTest, PowerManagementAnswers) {
    emulator->requestBatteryVoltage_();  // not connected: nothing
    emulator->requestChargeStatus_();    // no gate
    emulator->requestPMMfgBlockData_();
    emulator->queryBatteryType_();
    // These two arrive before the operation returns.
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{"mfg:This| differe", "batteryType:0"}));
    connect();
    emulator->requestBatteryVoltage_();
    // The charge status was asked for while disconnected and is still pending here. It was
    // requested before the voltage, so it comes third and the voltage fourth.
    queue().runFor(0.3);
    EXPECT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events[2].text, "charge:" + std::to_string(ChargeStatusUndefined));
    EXPECT_EQ(recorder->events[3].text, "voltage:" + std::to_string(3.7f));
    EXPECT_EQ(emulator->getChargeStatus_(), ChargeStatusChargeComplete);
    EXPECT_EQ(emulator->requestTriggerKeyStatus_(), TriggerKeyStatusEnabled);
}

// The name decides whether a connection is announced, not whether it exists: under the first name
// isSledConnected() is true while the recorder stays empty.
TEST_F(EmulatorTest, ConnectionIsAnnouncedOnlyForASledNamedAsOne) {
    connect();  // named "Ostrel2"
    queue().runFor(2);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(emulator->isSledConnected());

    emulator->paserCommands(command({"04:Trevano SL 22", "02:"}));
    queue().runFor(0.99);
    EXPECT_TRUE(recorder->events.empty());
    queue().runFor(0.02);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"connected"});
    EXPECT_EQ(emulator->getTrevanoName_(), "Trevano SL 22");

    // A disconnection is announced at once; an answer already scheduled still arrives.
    emulator->startDecoderHardware_();
    queue().runFor(1.1);
    emulator->requestDecoderSerialNumber_();
    // The gate is tested when a request is made, not when its answer is due, so this disconnection
    // does not hold back the serial number asked for just before.
    emulator->paserCommands(command({"03:"}));
    EXPECT_EQ(recorder->texts().back(), "disconnected");
    EXPECT_FALSE(emulator->isSledConnected());
    queue().runFor(0.3);
    EXPECT_EQ(recorder->texts().back(), "serial:2111 emulator");
}

// No "02:" is sent: the notification takes its place, and the name SLED also qualifies for an
// announcement.
TEST_F(EmulatorTest, TheSystemsConnectNotificationConnectsAfterARegistration) {
    emulator->paserCommands(command({"04:SLED"}));
    host::NotificationCenter::defaultCenter().post(host::AccessoryDidConnectNotification);
    queue().runFor(1.1);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"connected"});
    host::NotificationCenter::defaultCenter().post(host::AccessoryDidDisconnectNotification);
    EXPECT_EQ(recorder->texts().back(), "disconnected");
}

// "04:" works without a connection. "05:" does not, and it also ends the handling of the text, so
// the second "04:" is not reached and the name stays First.
TEST_F(EmulatorTest, IdentityCommandsNeedAConnectionAndStopTheTextWithoutOne) {
    emulator->paserCommands(command({"04:First", "05:Maker", "04:Second"}));
    EXPECT_EQ(emulator->getTrevanoName_(), "First");
    EXPECT_EQ(emulator->getTrevanoManufacturer_(), "emulator manufacture");

    connect();
    emulator->paserCommands(command({"05:M", "06:N", "07:S", "08:F", "09:H", "10:ignored"}));
    EXPECT_EQ(emulator->getTrevanoManufacturer_(), "M");
    EXPECT_EQ(emulator->getTrevanoModelNumber_(), "N");
    EXPECT_EQ(emulator->getTrevanoSerialNumber_(), "S");
    EXPECT_EQ(emulator->getTrevanoFirmwareRevision_(), "F");
    EXPECT_EQ(emulator->getTrevanoHardwareRevision_(), "H");
}

TEST_F(EmulatorTest, ShortTextsAndShortPiecesAreIgnored) {
    const std::string marker = EmulatorCommandMarker;
    emulator->paserCommands(marker + "04");   // 18 characters
    // If marker and two digits make 18 characters, the marker has 16, and the colon brings the
    // text to the 19 that are acted on. No name follows the colon, so the name becomes empty.
    emulator->paserCommands(marker + "04:");  // 19: handled
    EXPECT_EQ(emulator->getTrevanoName_(), "");
    // The pieces are "0", an empty one between two adjoining markers, and "04:X". The first two
    // are passed over without ending the text.
    emulator->paserCommands(marker + "0" + marker + marker + "04:X");
    EXPECT_EQ(emulator->getTrevanoName_(), "X");
    emulator->paserCommands("04:Y" + marker + "05:");  // text before the first marker is a piece
    EXPECT_EQ(emulator->getTrevanoName_(), "Y");
}

TEST_F(EmulatorTest, LoadedBarcodesAndSwipesAreDeliveredByScansAndSwipes) {
    connectAndStartDecoder();
    emulator->startMSRHardware_();
    queue().runFor(1.1);
    recorder->events.clear();

    // Both lists are split at "--" but treat empty parts differently: barcodes drop them, leaving
    // one entry, while swipes keep the empty part on each side of the separator, leaving two.
    emulator->paserCommands(command({"11:--0123456789----", "12:--"}));
    EXPECT_EQ(emulator->decoderProcessor().barcodes(), std::vector<std::string>{"0123456789"});
    EXPECT_EQ(emulator->msrProcessor().swipes(), (std::vector<std::string>{"", ""}));

    // Loading replaces a list and does not add to it: 0123456789 is gone after this.
    emulator->paserCommands(command({"11:only", "12:%B4111^CARD^2912?"}));
    EXPECT_EQ(emulator->decoderProcessor().barcodes(), std::vector<std::string>{"only"});
    emulator->paserCommands(command({"00:", "01:"}));
    // The swipe arrives at once, the barcode 0.1 s later.
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"msr:%B4111^CARD^2912?"});
    queue().runFor(0.11);
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{"msr:%B4111^CARD^2912?", "data:only",
                                                           "barcode:only/55@0.000000"}));

    // Without a reading reader a swipe is dropped.
    emulator->disableMSRReader_();
    emulator->paserCommands(command({"01:"}));
    EXPECT_EQ(recorder->events.size(), 3u);
}

// Posting this notification has the effect of "01:": the loaded swipe is delivered before post
// returns.
TEST_F(EmulatorTest, TheSwipeBroadcastSwipes) {
    connectAndStartMsr();
    emulator->paserCommands(command({"12:card"}));
    host::NotificationCenter::defaultCenter().post(SledSwippingCardNotification);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"msr:card"});
}

// A suite name of its own is needed, since GoogleTest does not let TEST and TEST_F share a suite.
// Once the emulator is built, the settings file exists.
TEST(EmulatorAddress, TheDefaultsAreTheLoopbackAddressAndPort6000) {
    TrevanoEmulator emulator;
    EXPECT_EQ(emulator.ipAddress(), "127.0.0.1");
    EXPECT_EQ(emulator.port(), 6000);
    EXPECT_TRUE(host::Files::fileExistsAtPath(host::Files::documentsDirectory() + "/" +
                                              EmulatorSettingsFile));
}

TEST(EmulatorAddress, TheSettingsFileGivesTheAddressAndPort) {
    const auto settings = [](const std::string& port) {
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>IpAddress</key><string>127.0.0.2</string><key>Port</key><string>" +
            port + "</string></dict></plist>\n";
        ASSERT_TRUE(host::Files::writeAtomically(
            host::Files::documentsDirectory() + "/" + EmulatorSettingsFile,
            Bytes(xml.begin(), xml.end())));
        resetEmulatorMockDataForTesting();
    };
    settings("7001");
    EXPECT_EQ(TrevanoEmulator().ipAddress(), "127.0.0.2");
    EXPECT_EQ(TrevanoEmulator().port(), 7001);
    // Read as the platform reads an integer: white space and a sign first, the leading digits.
    const std::pair<const char*, int> ports[] = {
        {"7002 ", 7002},
        {" 7003", 7003},
        {"\t+7004", 7004},
        {"-1", -1},
        {"70x05", 70},
        {"port", 0},
        {"", 0},
        {"+", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, port] : ports) {
        settings(text);
        EXPECT_EQ(TrevanoEmulator().port(), port) << '"' << text << '"';
    }
}

TEST_F(EmulatorTest, TheListsAreTheMockData) {
    connect();
    emulator->paserCommands(command({"11:a--b", "12:c"}));
    EXPECT_EQ(emulatorMockData().barcodeQueue, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(emulatorMockData().MsrQueue, std::vector<std::string>{"c"});
}

// The command server, over 127.0.0.1 only.
class CommandServerTest : public EmulatorTest {
protected:
    // Port 0 asks the system for a free port, so the tests do not depend on a fixed one being
    // unused. The port chosen is read from server.port() after the start.
    void SetUp() override {
        EmulatorTest::SetUp();
        options.address = "127.0.0.1";
        options.port = 0;
    }
    bool send(const std::vector<std::string>& pieces) {
        std::string reply;
        return sendEmulatorCommand("127.0.0.1", server.port(), command(pieces), reply);
    }
    // Passes each received text to the parser. As a member of the derived class the server is
    // destroyed before the fixture's emulator, so the handler's target outlives it.
    EmulatorCommandServer server{
        [this](const std::string& text) { emulator->paserCommands(text); }};
    EmulatorCommandServer::Options options;
};

TEST_F(CommandServerTest, CommandsFromAClientDriveTheEmulatorEndToEnd) {
    ASSERT_TRUE(server.start(options)) << server.error();
    ASSERT_GT(server.port(), 0);

    ASSERT_TRUE(send({"04:Trevano SL", "02:"}));
    queue().runFor(1.1);
    EXPECT_EQ(recorder->texts(), std::vector<std::string>{"connected"});

    ASSERT_TRUE(send({"11:4006381333931", "12:%B4111111111111111^EMU/TEST^2912?"}));
    queue().runFor(0.01);
    emulator->startDecoderHardware_();
    emulator->startMSRHardware_();
    queue().runFor(1.1);
    ASSERT_TRUE(send({"00:", "01:"}));
    queue().runFor(0.2);
    EXPECT_EQ(recorder->texts(),
              (std::vector<std::string>{
                  "connected", "decoderReady", "msrReady", "msr:%B4111111111111111^EMU/TEST^2912?",
                  "data:4006381333931", "barcode:4006381333931/55@0.000000"}));
}

TEST_F(CommandServerTest, OnlyTheLoopbackAddressUnlessAllowed) {
    for (const char* address : {"0.0.0.0", "10.1.2.3", "localhost", "::1", ""}) {
        options.address = address;
        EXPECT_FALSE(server.start(options)) << address;
        EXPECT_FALSE(server.error().empty());
    }
    options.address = "127.0.0.1";
    // Above 65535, the highest TCP port, so the start fails although the address is allowed.
    options.port = 70000;
    EXPECT_FALSE(server.start(options));
    // Allowed in code, another address gets as far as binding (which fails here: the address is
    // not this machine's), so nothing listens beyond the loopback address in this test.
    options.address = "192.0.2.1";
    options.port = 0;
    options.allowNonLoopback = true;
    EXPECT_FALSE(server.start(options));
    // rfind with position 0 tests for a prefix. An error beginning with "bind:" shows that the
    // address check was passed and binding itself failed.
    EXPECT_EQ(server.error().rfind("bind:", 0), 0u) << server.error();
}

TEST_F(CommandServerTest, LongCommandsAreRefusedAndSilentClientsBlockNobody) {
    // The marker takes 16 characters, so the refused command has 16 + 3 + 40 = 59, while
    // "04:Named" comes to 24 and fits under the same limit.
    options.maxCommandLength = 40;
    ASSERT_TRUE(server.start(options)) << server.error();

    std::string reply;
    EXPECT_FALSE(sendEmulatorCommand("127.0.0.1", server.port(),
                                     command({"04:" + std::string(40, 'x')}), reply));
    EXPECT_EQ(reply, "ERROR command too long");

    // A client that says nothing, and one that stops in the middle of a line.
    const auto connectRaw = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return fd;
    };
    const int silent = connectRaw();
    const int partial = connectRaw();
    EXPECT_EQ(::send(partial, "VelmordanCo", 11, 0), 11);
    // Both idle connections are still open here, so this succeeds only if the server does not wait
    // for them first.
    EXPECT_TRUE(send({"04:Named"}));
    queue().runFor(0.01);
    EXPECT_EQ(emulator->getTrevanoName_(), "Named");
    ::close(silent);
    ::close(partial);
    EXPECT_EQ(emulator->getTrevanoName_(), "Named");
}

// A raw client of the server, on a blocking socket.
int connectClient(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
}

// Whether the server has closed `fd` (what it sent before is read and dropped); waits at most
// `seconds`, a guard against a hang, not a timing.
bool closedByServer(int fd, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

// Lines waiting for the main queue are bounded per client, in count and in bytes, and in all: a
// client whose line would pass a bound is dropped with one log line, the process stays flat, and
// every line queued before is still handled.
TEST_F(CommandServerTest, AFloodOfLinesDropsItsClientAndLeavesMemoryFlat) {
    struct Case {
        std::string name;
        std::size_t lineSize;
        std::size_t handled;  // lines queued, all handled once the queue runs
    };
    options.maxQueuedLinesPerClient = 256;
    options.maxQueuedBytesPerClient = std::size_t{1} << 20;
    const std::vector<Case> cases = {
        {"short lines: the count per client", 20, 256},
        {"long lines: the bytes per client", 60000, (std::size_t{1} << 20) / 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::LogCapture log;
        std::size_t handled = 0;
        EmulatorCommandServer counting([&handled](const std::string&) { ++handled; });
        ASSERT_TRUE(counting.start(options)) << counting.error();
        const int fd = connectClient(counting.port());
        const std::string lines = [&] {
            std::string one(c.lineSize - 1, 'x');
            one += '\n';
            std::string out;
            while (out.size() < 256 * 1024) out += one;
            return out;
        }();
        // The main queue does not run meanwhile: every line waits.
        const std::size_t before = testing::residentBytes();
        std::size_t growth = 0;
        bool dropped = false;
        for (std::size_t sent = 0; sent < (std::size_t{1} << 30);) {
            const ssize_t n = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                dropped = true;
                break;
            }
            sent += static_cast<std::size_t>(n);
            const std::size_t now = testing::residentBytes();
            growth = std::max(growth, now > before ? now - before : 0);
            if (growth > testing::kFloodGrowthLimit) break;
        }
        EXPECT_TRUE(dropped || closedByServer(fd, 10.0));
        EXPECT_LT(growth, testing::kFloodGrowthLimit);
        ::close(fd);
        counting.stop();
        queue().runFor(0.0);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(log.count("EmulatorCommandServer: dropped a client: too many commands waiting"),
                  1U);
    }

    // In all: clients within their own bound together pass the server's.
    host::LogCapture log;
    EmulatorCommandServer::Options small = options;
    small.maxQueuedLines = 10;
    std::size_t handled = 0;
    EmulatorCommandServer counting([&handled](const std::string&) { ++handled; });
    ASSERT_TRUE(counting.start(small)) << counting.error();
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        fds.push_back(connectClient(counting.port()));
        ASSERT_EQ(::send(fds.back(), "a\nb\nc\nd\n", 8, MSG_NOSIGNAL), 8);
        // Each client's lines in before the next connects; the answers say they are in.
        std::string replies;
        while (replies.find("ERROR") == std::string::npos &&
               std::count(replies.begin(), replies.end(), '\n') < 4) {
            char buffer[256];
            const ssize_t n = ::recv(fds.back(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            replies.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(replies,
                  i < 2 ? "OK\nOK\nOK\nOK\n" : "OK\nOK\nERROR too many commands waiting\n");
    }
    EXPECT_TRUE(closedByServer(fds.back(), 10.0));
    for (int fd : fds) ::close(fd);
    counting.stop();
    queue().runFor(0.0);
    EXPECT_EQ(handled, 10U);
    EXPECT_EQ(log.count("too many commands waiting"), 1U);
}

// The idle timeout counts from the last whole line: a client that trickles bytes without ever
// ending a line is dropped; one that sends whole lines at the same pace is kept.
TEST_F(CommandServerTest, TricklingBytesDoesNotHoldASlot) {
    options.idleTimeoutSeconds = 0.3;
    ASSERT_TRUE(server.start(options)) << server.error();
    const int trickling = connectClient(server.port());
    const int talking = connectClient(server.port());
    const auto began = std::chrono::steady_clock::now();
    bool trickleDropped = false;
    bool talkDropped = false;
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(1)) {
        if (!trickleDropped) trickleDropped = ::send(trickling, "x", 1, MSG_NOSIGNAL) != 1;
        talkDropped =
            talkDropped || ::send(talking, "VelmordanCommand04:x\n", 21, MSG_NOSIGNAL) != 21;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue().runFor(0.0);
    }
    EXPECT_TRUE(trickleDropped || closedByServer(trickling, 10.0));
    EXPECT_FALSE(talkDropped);
    EXPECT_FALSE(closedByServer(talking, 0.1));
    ::close(trickling);
    ::close(talking);
}

}  // namespace
}  // namespace trevano
