// The upgrade manager against a backend that only records: starting and its refusals, the
// transfer's reactions to the sled's firmware events as a table, giving up, the header.

#include "firmware/UpgradefirmwareManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FirmwareTestSupport.h"
#include "RecordingBackend.h"
#include "TestEnvironment.h"
#include "trevano/FirmwareUpgradeSettings.h"
#include "trevano/host/FirmwareSignature.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using testing::sample;
using testing::textImage;
using Log = std::vector<std::string>;

// What the manager does to the sled, in one log with what it reports: "send:N" is the packet
// whose index byte is N.
class WireBackend : public testing::RecordingBackend {
public:
    // The recorder below writes to the same log, so a row can check the order of sled calls and
    // reports against each other.
    explicit WireBackend(Log& log) : log_(log) {}
    void updatefirmware_(const Bytes& packet) override {
        // Index bytes count from 1, while sendblockdataIndex() counts from 0. A packet shorter
        // than six bytes makes at() throw instead of logging a wrong number.
        log_.push_back("send:" + std::to_string(packet.at(5)));
    }
    void enableUpdateFirmware_() override { log_.push_back("enable"); }
    void disableUpdateFirmware_() override { log_.push_back("disable"); }
    void stopPMHardware_() override { log_.push_back("stopPM"); }
    ProtocolConnectionStatus startPMHardware_() override {
        log_.push_back("startPM");
        return ProtocolConnectionStatusConnected;
    }
    // Logs the same text as the overload without a delay, so the expectations hold whichever one
    // the manager calls.
    void startPMHardware_(double) override { log_.push_back("startPM"); }
    void addTrevanoDelegate_(const DelegatePointer&) override { log_.push_back("register"); }
    void removeTrevanoDelegate_(const DelegatePointer&) override { log_.push_back("unregister"); }

private:
    Log& log_;
};

class LoggingRecorder : public TrevanoDelegate<LoggingRecorder> {
public:
    explicit LoggingRecorder(Log& log) : log_(log) {}
    void upgradingFirmwareResult(UpgradeFirmwareResult result) override {
        log_.emplace_back(testing::resultName(result));
    }
    void upgradePercent(double percent) override {
        std::ostringstream text;
        // Without std::fixed this means three significant digits: one third prints as 0.333 and
        // two thirds as 0.667.
        text.precision(3);
        text << "percent:" << percent;
        log_.push_back(text.str());
    }
    void upgradeFirmwareCompleted() override { log_.emplace_back("completed"); }

private:
    Log& log_;
};

class UpgradeManagerTest : public testing::HostTest {
protected:
    // The 600 bytes at 8000 need two packets and the 10 bytes at F000 take a third, which makes
    // each accepted packet worth a third of the progress.
    void SetUp() override {
        HostTest::SetUp();
        freshManager();
        // Two packets of main code and one of an ordinary section.
        threePackets =
            files.write("three.txt", textImage({{"8000", sample(600)}, {"F000", sample(10)}}));
        onePacket = files.write("one.txt", textImage({{"F000", sample(4)}}));
    }
    // Gives an idle manager with the same backend and recorder. The log is cleared last, so
    // whatever the setup wrote is not taken for the result of a test step.
    void freshManager() {
        manager = std::make_shared<UpgradefirmwareManager>(backend);
        auto list = std::make_shared<DelegateList>();
        list->push_back(std::make_shared<WeakZeroingDelegateNode>(recorder));
        manager->setDelegateList(list);
        log.clear();
    }
    Log take() { return std::exchange(log, {}); }
    // Feeds a sled message straight into the manager; the event number is the third byte.
    void event(std::uint8_t e) { manager->upFirmware(Bytes{0x04, 0x10, e, 0x00, 0x00}); }

    // Declared ahead of the backend and the recorder because both keep a reference to it: it is
    // built before them and destroyed after them.
    Log log;
    WireBackend backend{log};
    std::shared_ptr<LoggingRecorder> recorder = std::make_shared<LoggingRecorder>(log);
    std::shared_ptr<UpgradefirmwareManager> manager;
    testing::ScratchDirectory files;
    std::string threePackets;
    std::string onePacket;
};

// Each step: "start" (the three-packet image), "start1" (a one-packet image), "ready" (PM
// ready), "N" (firmware event N), "unplug", "plug", "wait" (the answer deadline, 10 s, without
// an event), "waitReady" (the ready deadline, 60 s, without an event; also the return deadline).
TEST_F(UpgradeManagerTest, TransferStateTable) {
    struct Row {
        const char* name;
        std::vector<std::string> steps;
        // What the last step caused.
        Log last;
        bool armedAfter;
        bool waitingAfter;
    };
    const Log started{"register", "stopPM", "startPM", "StartSuccessfully"};
    const std::vector<Row> rows{
        {"a start restarts the PM channel and arms", {"start"}, started, true, true},
        {"PM ready switches an armed sled to update mode",
         {"start", "ready"},
         {"enable"},
         true,
         true},
        {"event 6 sends the first packet",
         {"start", "ready", "6"},
         {"send:1", "SledReadyUpgrade"},
         true,
         true},
        {"event 2 sends the next packet, then reports progress",
         {"start", "ready", "6", "2"},
         {"send:2", "percent:0.333"},
         true,
         true},
        {"event 2 for the last packet reports the whole",
         {"start", "ready", "6", "2", "2", "2"},
         {"percent:1"},
         true,
         true},
        {"event 5 ends the transfer",
         {"start", "ready", "6", "2", "2", "2", "5"},
         {"unregister", "disable", "stopPM", "completed"},
         false,
         false},
        {"event 3 resends the packet",
         {"start", "ready", "6", "2", "3"},
         {"send:2", "FWUpgradeError"},
         true,
         true},
        {"after a resend, event 2 goes on",
         {"start", "ready", "6", "2", "3", "2"},
         {"send:3", "percent:0.667"},
         true,
         true},
        {"event 6 mid-transfer starts again",
         {"start", "ready", "6", "2", "6"},
         {"send:1", "SledReadyUpgrade"},
         true,
         true},
        {"event 9 reports the battery and waits",
         {"start", "ready", "9"},
         {"SLEDBatteryTooLowToUpgrade"},
         true,
         true},
        {"unknown events change nothing",
         {"start", "ready", "6", "4", "7", "8", "10", "1"},
         {},
         true,
         true},
        {"PM ready while idle sends nothing", {"ready"}, {}, false, false},
        {"events without packets send nothing",
         {"6", "2", "3", "9"},
         {"SLEDBatteryTooLowToUpgrade"},
         false,
         false},
        {"the fourth refusal of a packet gives up",
         {"start", "ready", "6", "3", "3", "3", "3"},
         {"disable", "unregister", "FWUpgradeAborted"},
         false,
         false},
        {"a sled that does not answer is given up",
         {"start", "ready", "6", "wait"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"a sled erasing its flash is given longer than an answer",
         {"start", "ready", "wait"},
         {},
         true,
         true},
        {"but not for ever",
         {"start", "ready", "waitReady"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"nor is a PM channel that never gets ready",
         {"start", "waitReady"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"after a low battery the sled is waited for as for an answer",
         {"start", "ready", "9", "wait"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"an unplugged sled is waited for",
         {"start", "ready", "6", "unplug", "wait", "wait"},
         {},
         true,
         true},
        {"but not for ever either",
         {"start", "ready", "6", "unplug", "waitReady"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"an unplug before the first ready has the same deadline",
         {"start", "unplug", "waitReady"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"an unplug with no transfer waits for nothing", {"unplug", "waitReady"}, {}, false, false},
        {"back, it starts again from the first packet",
         {"start", "ready", "6", "2", "unplug", "wait", "plug", "ready", "6"},
         {"send:1", "SledReadyUpgrade"},
         true,
         true},
        {"back, it is waited for again",
         {"start", "ready", "6", "unplug", "plug", "waitReady"},
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         false},
        {"a new start replaces an unfinished image",
         {"start", "ready", "6", "2", "start1", "ready", "6", "2", "5"},
         {"unregister", "disable", "stopPM", "completed"},
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshManager();
        Log last;
        for (const std::string& step : row.steps) {
            take();
            if (step == "start") {
                manager->startUpdateFirmware(threePackets);
            } else if (step == "start1") {
                manager->startUpdateFirmware(onePacket);
            } else if (step == "ready") {
                manager->pmReady();
            } else if (step == "unplug") {
                manager->trevanoDisconnected();
            } else if (step == "plug") {
                manager->trevanoConnected();
            } else if (step == "wait") {
                queue().runFor(10.0);
            } else if (step == "waitReady") {
                queue().runFor(60.0);
            } else {
                event(static_cast<std::uint8_t>(std::stoi(step)));
            }
            queue().runFor(0.0);
            last = take();
        }
        EXPECT_EQ(last, row.last);
        EXPECT_EQ(manager->isEnable(), row.armedAfter);
        EXPECT_EQ(manager->isWaitingForSled(), row.waitingAfter);
        // A transfer that ended leaves nothing behind.
        if (!row.armedAfter && row.steps.front() == "start") {
            EXPECT_TRUE(manager->firmwarepacketArray().empty());
            EXPECT_EQ(manager->sendblockdataIndex(), 0);
            EXPECT_EQ(manager->Upgradepercent(), 0.0);
        }
    }
}

TEST_F(UpgradeManagerTest, DeadlinesAndResendsFollowTheSettings) {
    EXPECT_EQ(firmwareUpgradeSettings(), (FirmwareUpgradeSettings{60.0, 10.0, 3, 60.0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const FirmwareUpgradeSettings& refused :
         {FirmwareUpgradeSettings{0.0, 10.0, 3}, FirmwareUpgradeSettings{60.0, -1.0, 3},
          FirmwareUpgradeSettings{nan, 10.0, 3}, FirmwareUpgradeSettings{60.0, inf, 3},
          FirmwareUpgradeSettings{60.0, 10.0, -1}, FirmwareUpgradeSettings{60.0, 10.0, 3, 0.0},
          FirmwareUpgradeSettings{60.0, 10.0, 3, inf}}) {
        EXPECT_FALSE(setFirmwareUpgradeSettings(refused));
    }
    EXPECT_EQ(firmwareUpgradeSettings(), FirmwareUpgradeSettings{});

    struct Case {
        const char* name;
        FirmwareUpgradeSettings settings;
        std::vector<std::uint8_t> events;  // after start and PM ready
        double quietFor;                   // then this long without an event
        Log last;                          // what the last step caused
        bool unplugged = false;            // the sled goes away before the quiet
        const char* logged = nullptr;      // the log line of an upgrade given up
    };
    const std::vector<Case> cases{
        {"a longer ready deadline", {120.0, 10.0, 3}, {}, 119.0, {}},
        {"ends when it is over",
         {120.0, 10.0, 3},
         {},
         120.0,
         {"disable", "unregister", "FWUpgradeTimeout"},
         false,
         "firmware upgrade: the sled was not ready for the first packet within 120 s"},
        {"a shorter return deadline", {60.0, 10.0, 3, 1.5}, {6}, 1.4, {}, true},
        {"gives up a sled that stays away",
         {60.0, 10.0, 3, 1.5},
         {6},
         1.5,
         {"disable", "unregister", "FWUpgradeTimeout"},
         true,
         "firmware upgrade: the sled went away and did not come back within 1.5 s"},
        {"a longer one outlasts the answer deadline", {60.0, 10.0, 3, 600.0}, {6}, 599.0, {}, true},
        {"a shorter answer deadline",
         {60.0, 2.0, 3},
         {6},
         2.0,
         {"disable", "unregister", "FWUpgradeTimeout"}},
        {"no resend at all",
         {60.0, 10.0, 0},
         {6, 3},
         0.0,
         {"disable", "unregister", "FWUpgradeAborted"}},
        {"five resends", {60.0, 10.0, 5}, {6, 3, 3, 3, 3, 3}, 0.0, {"send:1", "FWUpgradeError"}},
        {"and the sixth refusal ends it",
         {60.0, 10.0, 5},
         {6, 3, 3, 3, 3, 3, 3},
         0.0,
         {"disable", "unregister", "FWUpgradeAborted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setFirmwareUpgradeSettings(c.settings));
        freshManager();
        manager->startUpdateFirmware(threePackets);
        manager->pmReady();
        for (std::uint8_t e : c.events) {
            take();
            event(e);
        }
        if (c.unplugged) manager->trevanoDisconnected();
        host::LogCapture capture;
        if (c.quietFor > 0) {
            take();
            queue().runFor(c.quietFor);
        }
        EXPECT_EQ(take(), c.last);
        if (c.logged) {
            EXPECT_EQ(capture.lines(), Log{c.logged});
        }
    }
}

TEST_F(UpgradeManagerTest, ProgressAndIndexThroughATransfer) {
    manager->startUpdateFirmware(threePackets);
    EXPECT_EQ(manager->firmwarepacketArray().size(), 3u);
    // Computed in single precision.
    EXPECT_EQ(manager->progressUppiece(), static_cast<double>(1.0f / 3.0f));
    manager->pmReady();
    event(6);
    event(2);
    EXPECT_EQ(manager->sendblockdataIndex(), 1);
    EXPECT_DOUBLE_EQ(manager->Upgradepercent(), static_cast<double>(1.0f / 3.0f));
    // Starting over from the first packet starts the progress over.
    event(6);
    EXPECT_EQ(manager->sendblockdataIndex(), 0);
    EXPECT_EQ(manager->Upgradepercent(), 0.0);
    event(2);
    event(2);
    event(2);
    EXPECT_EQ(manager->sendblockdataIndex(), 3);
    // Exactly the whole, not the sum of the steps.
    EXPECT_EQ(manager->Upgradepercent(), 1.0);
    host::LogCapture capture;
    event(5);
    EXPECT_TRUE(manager->isUpgradeCompleted());
    EXPECT_EQ(manager->oldsendIndex(), -1);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"(null)-(null)"});

    // Without packets an acceptance still counts.
    event(2);
    EXPECT_EQ(manager->sendblockdataIndex(), 1);
}

TEST_F(UpgradeManagerTest, CompletionLogLine) {
    // The second half of the line is the text between "Trevano_" and "_Firmware.txt". Nothing
    // between them gives an empty version, whereas a name without that opening gives "(null)". The
    // last name has a two-byte UTF-8 character there, which must come out whole.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "(null)-(null)"},
        {"Trevano_1.7.0_Firmware.txt", "Trevano_1.7.0_Firmware.txt-1.7.0"},
        {"Trevano__Firmware.txt", "Trevano__Firmware.txt-"},
        {"short_Firmware.txt", "short_Firmware.txt-(null)"},
        {"Trevano_\xC3\xA9_Firmware.txt", "Trevano_\xC3\xA9_Firmware.txt-\xC3\xA9"},
    };
    for (const auto& [path, line] : cases) {
        // No start is needed: event 5 logs its line on an idle manager too, so one manager serves
        // all the cases.
        manager->setFwfilepath(path);
        host::LogCapture capture;
        event(5);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{line});
    }
}

TEST_F(UpgradeManagerTest, RefusedStartsSendNothingAndChangeNothing) {
    testing::SigningKey key;
    const Bytes binary = sample(2000);
    Bytes tampered = key.sign(binary);
    tampered[100] ^= 0x01;
    struct Case {
        const char* name;
        std::string path;
        bool binary;
        std::string result;
    };
    const std::vector<Case> cases{
        {"no path", "", false, "FilePathError"},
        {"no such file", (files.path() / "missing.txt").string(), false, "FileReadError"},
        {"a directory", files.path().string(), false, "FileReadError"},
        {"an empty file", files.write("empty.txt", ""), false, "FileReadError"},
        {"not UTF-8", files.write("latin1.txt", "@F000\r\n\xE9 \r\nq\r\n"), false, "FileReadError"},
        {"a bad word", files.write("bad.txt", "@F000\r\n0G \r\nq\r\n"), false, "FWPacketError"},
        {"too many packets", files.write("big.txt", textImage({{"1000", sample(300 * 128)}})),
         false, "FWPacketError"},
        {"signed with another key", files.write("tampered.bin", tampered), true, "SecurityError"},
        {"not signed", files.write("plain.bin", binary), true, "SecurityError"},
        // The kind before the signature, with its own log line (below).
        {"a text image on the second model", threePackets, true, "FWPacketError"},
    };
    // An unfinished transfer stays as it was.
    manager->startUpdateFirmware(threePackets);
    manager->pmReady();
    event(6);
    event(2);
    host::FirmwareSignature::setVerificationKey(key.publicPem());
    for (const Case& c : cases) {
        manager->setIsSolvani(c.binary);
        take();
        manager->startUpdateFirmware(c.path);
        EXPECT_EQ(take(), Log{c.result}) << c.name;
        EXPECT_EQ(manager->firmwarepacketArray().size(), 3u) << c.name;
        EXPECT_EQ(manager->sendblockdataIndex(), 1) << c.name;
        EXPECT_TRUE(manager->isEnable()) << c.name;
    }
    {
        manager->setIsSolvani(true);
        host::LogCapture capture;
        manager->startUpdateFirmware(threePackets);
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].rfind("firmware image: a text image", 0), 0u)
            << capture.lines()[0];
        take();
    }
    manager->setIsSolvani(false);
    event(2);
    EXPECT_EQ(take(), (Log{"send:3", "percent:0.667"}));
}

long maxResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(UpgradeManagerTest, AFileLargerThanAnyImageOfItsKindIsRefusedUnread) {
    // Sparse: 300 MB that take no disk, but would take memory once read.
    const std::filesystem::path huge = files.path() / "huge.img";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, std::uintmax_t{300} << 20);
    const long before = maxResidentKiB();
    struct Case {
        bool binary;
        std::string path;
        const char* logged;
        const char* result;
    };
    const std::vector<Case> cases{
        {true, huge.string(),
         "firmware image: the file holds more than the 130560 bytes that a binary image can take",
         "FWPacketError"},
        {false, huge.string(),
         "firmware image: the file holds more than the 1048576 bytes that a text image can take",
         "FWPacketError"},
        {true, files.write("over.bin", sample(255 * 512 + 1)),
         "firmware image: the file holds more than the 130560 bytes that a binary image can take",
         "FWPacketError"},
        // The largest binary image is read (and, unsigned, refused for that).
        {true, files.write("largest.bin", sample(255 * 512)), nullptr, "SecurityError"},
    };
    for (const Case& c : cases) {
        manager->setIsSolvani(c.binary);
        take();
        host::LogCapture capture;
        manager->startUpdateFirmware(c.path);
        EXPECT_EQ(take(), Log{c.result}) << c.path;
        EXPECT_EQ(capture.lines(), c.logged ? Log{c.logged} : Log{}) << c.path;
    }
    host::LogCapture capture;
    manager->getFirmwareheader(huge.string());
    EXPECT_EQ(take(), Log{"disable"});
    EXPECT_EQ(capture.lines(),
              Log{"firmware image: the file holds more than the 1048576 bytes that an image can "
                  "take"});
    EXPECT_EQ(UpgradefirmwareManager::loadFWdata(huge.string()), std::nullopt);
    EXPECT_LT(maxResidentKiB() - before, 64 * 1024) << "the file was read";
}

TEST_F(UpgradeManagerTest, ASignedBinaryImageIsSentWhole) {
    testing::SigningKey key;
    // Must come before the start, which checks the signature against the key in force at that
    // moment.
    ASSERT_TRUE(host::FirmwareSignature::setVerificationKey(key.publicPem()));
    const Bytes signedImage = key.sign(sample(1200));
    manager->setIsSolvani(true);
    manager->startUpdateFirmware(files.write("image.bin", signedImage));
    ASSERT_EQ(take(), (Log{"register", "stopPM", "startPM", "StartSuccessfully"}));
    Bytes sent;
    // Takes the 11 bytes in front and the one byte behind off each packet and joins the rest. The
    // result must equal the whole file, so the signature and its length trailer are sent along
    // with the image.
    for (const Bytes& p : manager->firmwarepacketArray()) {
        sent.insert(sent.end(), p.begin() + 11, p.end() - 1);
    }
    EXPECT_EQ(sent, signedImage);
    EXPECT_EQ(manager->progressUppiece(), static_cast<double>(1.0f / 3.0f));
}

TEST_F(UpgradeManagerTest, FirmwareHeader) {
    Bytes accepted = sample(700);
    // The first two bytes set here are the version, low byte first, so 1 and 0 give 1. The header
    // reaches at least to offset 639, which is why the 600-byte file below is too short for one.
    accepted[620] = 1;
    accepted[621] = 0;
    accepted[639] = 'm';
    struct Case {
        const char* name;
        std::string path;
        const char* logged;
        Log wire;
        std::optional<long> ver;  // none: whatever the bytes at the header's place give
    };
    // The text image is long enough to hold a header, but has hex digits and spaces at that place,
    // so it is refused for its content and its version is left open. A refusal sends "disable",
    // except when there is no path at all.
    const std::vector<Case> cases{
        {"no path", "", "file path error", {}, 0},
        {"no such file",
         (files.path() / "missing.bin").string(),
         "It can NOT open the file or read it's content",
         {"disable"},
         0},
        {"too short for a header", files.write("short.bin", sample(600)), nullptr, {"disable"}, 0},
        {"a text image", threePackets, nullptr, {"disable"}, std::nullopt},
        {"an accepted header", files.write("ok.bin", accepted), nullptr, {}, 1},
    };
    for (const Case& c : cases) {
        // Cleared first, so the check at the end of the loop shows that reading a header arms the
        // manager by itself, even when it fails.
        manager->setIsEnable(false);
        host::LogCapture capture;
        const SledFirmwareHeader header = manager->getFirmwareheader(c.path);
        if (c.ver) {
            EXPECT_EQ(header.ver, *c.ver) << c.name;
        }
        EXPECT_EQ(take(), c.wire) << c.name;
        EXPECT_EQ(capture.lines(), c.logged ? Log{c.logged} : Log{}) << c.name;
        EXPECT_TRUE(manager->isEnable()) << c.name;
    }
}

TEST_F(UpgradeManagerTest, ImageHelpers) {
    EXPECT_EQ(UpgradefirmwareManager::ToDec("FFE0"), 0xFFE0u);
    EXPECT_EQ(UpgradefirmwareManager::ToHexData("0A1b"), (Bytes{0x0A, 0x1B}));
    // 700 bytes take two packets and the 16 bytes of the second section one more, as a section
    // starts a packet of its own.
    const std::string text = textImage({{"8000", sample(700)}, {"FFE0", sample(16)}});
    const std::optional<std::vector<std::string>> pieces =
        UpgradefirmwareManager::fwblockdata(UpgradefirmwareManager::loadFWdata(threePackets));
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size(), 3u);
    EXPECT_EQ(UpgradefirmwareManager::calculatorPacketCounter(*pieces), 3);
    EXPECT_EQ(
        UpgradefirmwareManager::calculatorPacketCounter(*UpgradefirmwareManager::fwblockdata(text)),
        3);

    // The lines are compared in call order. A load that failed gives nullopt, and passing that on
    // to fwblockdata() gives nullopt again with a log line of its own, not an exception.
    host::LogCapture capture;
    EXPECT_EQ(UpgradefirmwareManager::loadFWdata(""), std::nullopt);
    EXPECT_EQ(UpgradefirmwareManager::fwblockdata(std::nullopt), std::nullopt);
    // The logged length counts characters, not bytes: "01 02 " holds two bytes but six characters,
    // the trailing space included.
    UpgradefirmwareManager::sendFwblockdata("@8000", "01 02 ");
    EXPECT_EQ(capture.lines(), (Log{"file path error", "file format error",
                                    "header:@8000  blockdata:01 02   len:6"}));
}

}  // namespace
}  // namespace trevano
