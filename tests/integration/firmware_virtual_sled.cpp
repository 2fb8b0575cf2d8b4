// Firmware upgrade end to end: the facade and the real backend against the virtual sled's boot
// loader, with text images made by srec_cat, signed binary images, and the faults of the link
// and the sled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SourceTree.h"
#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "trevano/FirmwareUpgradeSettings.h"
#include "trevano/Trevano.h"
#include "trevano/host/FirmwareSignature.h"
#include "trevano/host/Log.h"
#include "trevano_testing/ResetForTesting.h"
#include "unit/firmware/FirmwareTestSupport.h"
#include "unit/pm/PMRecorder.h"

namespace trevano {
namespace {

using testing::firmwareFixtures;

using testing::readFile;
using testing::sample;
using Events = std::vector<std::string>;
using Memory = std::map<std::uint32_t, std::uint8_t>;

// The pieces an image was made of, at their load addresses.
struct Piece {
    std::uint32_t address;
    Bytes bytes;
};

std::vector<Piece> fixturePieces() {
    std::vector<Piece> pieces;
    for (const auto& entry : std::filesystem::directory_iterator(firmwareFixtures())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".bin") continue;
        const std::string address = name.substr(name.rfind('-') + 1, 4);
        pieces.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                          readFile(entry.path().string())});
    }
    return pieces;
}

// Asks the shell to run the tool and looks only at the exit status, so a missing program counts as
// false and prints nothing.
bool haveSrecCat() {
    return std::system("srec_cat -version >/dev/null 2>&1") == 0;
}

// Each test calls start() to plug in a sled, runs an upgrade, and then compares three views of it:
// the events the application saw, the packets the sled received and the memory its boot loader
// holds. A test with several cases calls fresh() before each start(), since sled, pm and device
// are unusable in between.
class FirmwareEndToEnd : public testing::HostTest {
protected:
    // The PM component and the delegate are in place before the plug, so neither misses the
    // connection. A failed assertion here returns from start() only, and the calling test goes on.
    void start(sim::SledModel model = sim::SledModel::First) {
        sim::SledConfig config;
        config.model = model;
        sled = std::make_unique<sim::VirtualSled>(config);
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(2.5);
        ASSERT_NE(device->getPMController(), nullptr);
        // Only the upgrade on the PM channel.
        device->stopbatterymonitor();
        // Lets battery traffic already under way finish, so that later comparisons of the
        // transcript's size count only what the upgrade wrote.
        queue().runFor(1.0);
    }
    sim::BootLoader& loader() { return pm->bootLoader(); }
    // A fresh SDK and sled for the next case of a test.
    void fresh() {
        sled.reset();
        testing::resetForTesting();
        testing::useTestHost();
        app = std::make_shared<testing::UpgradeRecorder>();
    }

    // Starts an upgrade and runs until it has ended, one way or the other.
    void upgrade(const std::string& path, double limit = 300.0) {
        // ended() searches the whole list, so a "completed" left from an earlier upgrade would
        // stop the run at once. If the limit passes first, nothing fails here; the caller's check
        // of the events shows it.
        app->events.clear();
        device->startUpdateFirmware(path);
        queue().runUntil([&] { return ended(); }, limit);
    }
    // FWUpgradeError and SLEDBatteryTooLowToUpgrade are not in this list because more events
    // follow them: a resend, an abort or a timeout.
    bool ended() const {
        for (const char* last :
             {"completed", "FWUpgradeTimeout", "FWUpgradeAborted", "FilePathError", "FileReadError",
              "SecurityError", "FWPacketError"}) {
            if (app->saw(last)) return true;
        }
        return false;
    }
    // The firmware packets the sled received, as their index bytes.
    std::vector<unsigned> packetIndexes() const {
        std::vector<unsigned> out;
        // Byte 5 holds the packet's index, so a packet must be at least six bytes long. Resent
        // packets appear again, in the order they arrived.
        for (const Bytes& p : pm->firmwarePackets()) out.push_back(p[5]);
        return out;
    }
    bool sledReceived(const std::string& command) const {
        for (const Bytes& c : pm->commands()) {
            if (testing::hex(c) == command) return true;
        }
        return false;
    }
    // Every piece's bytes are at their addresses, and nothing else is there but FF filling.
    void expectHolds(const std::vector<Piece>& pieces) {
        // Without an image the comparison below would mean nothing, so the helper returns here.
        ASSERT_TRUE(loader().hasImage());
        Memory expected;
        for (const Piece& p : pieces) {
            for (std::size_t i = 0; i < p.bytes.size(); ++i) expected[p.address + i] = p.bytes[i];
        }
        Memory extra;
        for (const auto& [address, byte] : loader().memory()) {
            // Bytes that match an expected address are struck off the map, so whatever is left at
            // the end never reached the sled. An address outside the pieces is allowed only as FF,
            // for example the padding between the end of one section and the next.
            auto it = expected.find(address);
            if (it == expected.end()) {
                EXPECT_EQ(byte, 0xFF) << std::hex << address;
                continue;
            }
            EXPECT_EQ(byte, it->second) << std::hex << address;
            expected.erase(it);
        }
        EXPECT_TRUE(expected.empty()) << expected.size() << " bytes never arrived";
    }
    // The upgrade ended well and left nothing behind.
    void expectCompleted() {
        EXPECT_TRUE(app->saw("completed")) << ::testing::PrintToString(app->events);
        EXPECT_FALSE(loader().isUpdateMode());
        // This demands that no packet was refused, so a test that injects refusals cannot use this
        // helper even if its upgrade succeeds.
        EXPECT_EQ(loader().packetsRefused(), 0u) << loader().lastRefusal();
        // The sled is told to leave update mode before its channel closes.
        queue().runFor(3.0);
        EXPECT_TRUE(sledReceived("04 10 07 00 E5"));
        // The controller is gone from here on, but the boot loader's memory can still be
        // inspected, which is why expectHolds() may follow.
        EXPECT_EQ(device->getPMController(), nullptr);
    }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::PMController* pm = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<testing::UpgradeRecorder> app = std::make_shared<testing::UpgradeRecorder>();
    testing::ScratchDirectory files;
};

TEST_F(FirmwareEndToEnd, TextImagesWrittenBySrecCat) {
    for (const char* name : {"image-lf.txt", "image-crlf.txt"}) {
        SCOPED_TRACE(name);
        fresh();
        start();
        upgrade((firmwareFixtures() / name).string());
        // 700 bytes of main code, 40 at F000 and the vector area: four packets.
        EXPECT_EQ(app->events,
                  (Events{"StartSuccessfully", "SledReadyUpgrade", "percent:0.250", "percent:0.500",
                          "percent:0.750", "percent:1.000", "completed"}));
        EXPECT_EQ(packetIndexes(), (std::vector<unsigned>{1, 2, 3, 4}));
        expectCompleted();
        expectHolds(fixturePieces());
        EXPECT_TRUE(loader().holds(readFile((firmwareFixtures() / name).string())));
    }
}

TEST_F(FirmwareEndToEnd, RandomImagesRoundTripThroughSrecCat) {
    if (!haveSrecCat()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        // The seed makes a failing image repeatable with the same standard library. Another
        // library may draw different sizes and addresses, because uniform_int_distribution is not
        // specified bit for bit.
        std::mt19937 random(seed);
        const auto between = [&](unsigned lo, unsigned hi) {
            return std::uniform_int_distribution<unsigned>(lo, hi)(random);
        };
        // Ordinary sections below the main code and above it, the main code, the vector area.
        std::vector<Piece> pieces;
        // The ranges are chosen so that pieces cannot overlap. This one ends by 0x3000 + 700 =
        // 0x32BC, below 0x4000, and the largest main code ends at 0x8000 + 3000 = 0x8BB8, below
        // 0xF000. Widening a range means checking this again, as expectHolds() would let the later
        // piece win.
        pieces.push_back({between(0x1000, 0x3000), sample(between(1, 700), seed)});
        // Lengths from 126 to 130 fall on both sides of 128; the main code below likewise takes
        // 511, 512 or 513 bytes in about half of the draws.
        pieces.push_back({between(0x4000, 0x6000), sample(between(126, 130), seed + 1)});
        pieces.push_back(
            {0x8000, sample(between(0, 1) ? 511 + between(0, 2) : between(1, 3000), seed + 2)});
        pieces.push_back({between(0xF000, 0xF800), sample(between(1, 300), seed + 3)});
        pieces.push_back({between(0xFF90, 0xFFC0), sample(between(1, 16), seed + 4)});
        pieces.push_back({0xFFFE, sample(2, seed + 5)});
        std::string command = "srec_cat";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string piece =
                files.write("piece" + std::to_string(i) + ".bin", pieces[i].bytes);
            command += " '" + piece + "' -binary -offset " + std::to_string(pieces[i].address);
        }
        const std::string text = (files.path() / "image.txt").string();
        // Odd seeds write CRLF line ends and even seeds LF, so both forms meet random layouts.
        command += " -o '" + text + "' -ti-txt" + (seed % 2 ? " -crlf" : "");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        fresh();
        start();
        upgrade(text);
        expectCompleted();
        expectHolds(pieces);
    }
}

// Builds one valid signed image per test with a new key, and installs the public half as the
// verification key, so only images signed by this key pass.
class SignedImages : public FirmwareEndToEnd {
protected:
    void SetUp() override {
        FirmwareEndToEnd::SetUp();
        ASSERT_TRUE(host::FirmwareSignature::setVerificationKey(key.publicPem()));
        Bytes body = sample(1400, 7);
        // These bytes form the header that the tests read back: 01 00 is version number 1, low
        // byte first. The text version fills 16 bytes from 623 to 638, and the type letter follows
        // at 639.
        body[620] = 0x01;
        body[621] = 0x00;
        // The explicit length keeps the eleven zero bytes after "2.0.0"; without it the string
        // would stop at the first zero and leave sample bytes in the field.
        const std::string version("2.0.0\0\0\0\0\0\0\0\0\0\0\0", 16);
        std::copy(version.begin(), version.end(), body.begin() + 623);
        body[639] = 'm';
        image = key.sign(body);
    }
    testing::SigningKey key;
    Bytes image;
};

TEST_F(SignedImages, AreSentWholeToTheSecondModel) {
    start(sim::SledModel::Second);
    upgrade(files.write("signed.bin", image));
    // 1400 bytes, a signature and its length: three packets.
    EXPECT_EQ(app->events, (Events{"StartSuccessfully", "SledReadyUpgrade", "percent:0.333",
                                   "percent:0.667", "percent:1.000", "completed"}));
    expectCompleted();
    EXPECT_EQ(loader().stream(), image);
    EXPECT_EQ(loader().imageRevision(), "2.0.0");

    const std::optional<SledFirmwareHeader> header =
        device->getFirmwareHeader((files.path() / "signed.bin").string());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->ver, 1);
    EXPECT_EQ(header->type, "m");
}

TEST_F(SignedImages, TamperedOnesAreRefusedWithNothingSent) {
    start(sim::SledModel::Second);
    Bytes changed = image;
    // Offset 700 lies beyond the header fields, so the header still reads well and only the
    // signature can reveal the change.
    changed[700] ^= 0x40;
    Bytes signatureChanged = image;
    signatureChanged[image.size() - 10] ^= 0x01;
    const Bytes truncated(image.begin(), image.end() - 1);
    const Bytes otherKey = testing::SigningKey().sign(Bytes(image.begin(), image.end() - 74));
    for (const Bytes& bad : {changed, signatureChanged, truncated, otherKey}) {
        // All four cases share one connection, so each compares with the count taken just before
        // it.
        const std::size_t written = sled->pm().transcript().size();
        upgrade(files.write("bad.bin", bad));
        EXPECT_EQ(app->events, Events{"SecurityError"});
        EXPECT_EQ(sled->pm().transcript().size(), written);
    }
    EXPECT_TRUE(pm->firmwarePackets().empty());
    EXPECT_FALSE(sledReceived("04 10 01 00 EB"));
}

TEST_F(FirmwareEndToEnd, ARefusedPacketIsSentAgain) {
    start();
    loader().refusePacket(2);
    upgrade((firmwareFixtures() / "image-lf.txt").string());
    EXPECT_EQ(app->events,
              (Events{"StartSuccessfully", "SledReadyUpgrade", "percent:0.250", "FWUpgradeError",
                      "percent:0.500", "percent:0.750", "percent:1.000", "completed"}));
    EXPECT_EQ(packetIndexes(), (std::vector<unsigned>{1, 2, 2, 3, 4}));
    expectHolds(fixturePieces());
}

TEST_F(FirmwareEndToEnd, UnpluggedMidTransferItStartsAgainWhenPluggedBack) {
    start();
    device->startUpdateFirmware((firmwareFixtures() / "image-crlf.txt").string());
    ASSERT_TRUE(queue().runUntil([&] { return app->saw("percent:0.500"); }, 30.0));
    sled->unplug();
    // Longer than the answer deadline, within the return deadline: an unplugged sled is waited for.
    queue().runFor(30.0);
    EXPECT_FALSE(ended());
    sled->plug();
    ASSERT_TRUE(queue().runUntil([&] { return ended(); }, 60.0));
    EXPECT_EQ(packetIndexes(), (std::vector<unsigned>{1, 2, 1, 2, 3, 4}));
    EXPECT_EQ(app->events,
              (Events{"StartSuccessfully", "SledReadyUpgrade", "percent:0.250", "percent:0.500",
                      "SledReadyUpgrade", "percent:0.250", "percent:0.500", "percent:0.750",
                      "percent:1.000", "completed"}));
    expectCompleted();
    expectHolds(fixturePieces());
}

// Away for longer than the return deadline, the upgrade ends, says why, and a new one works once
// the sled is back.
TEST_F(FirmwareEndToEnd, UnpluggedForGoodTheUpgradeIsGivenUpAtTheReturnDeadline) {
    start();
    const std::string path = (firmwareFixtures() / "image-lf.txt").string();
    device->startUpdateFirmware(path);
    ASSERT_TRUE(queue().runUntil([&] { return app->saw("percent:0.250"); }, 30.0));
    host::LogCapture log;
    sled->unplug();
    const double gone = queue().now();
    ASSERT_TRUE(queue().runUntil([&] { return ended(); }, 120.0));
    EXPECT_NEAR(queue().now() - gone, firmwareUpgradeSettings().returnTimeout, 0.01);
    EXPECT_EQ(app->events, (Events{"StartSuccessfully", "SledReadyUpgrade", "percent:0.250",
                                   "FWUpgradeTimeout"}));
    EXPECT_TRUE(
        log.contains("firmware upgrade: the sled went away and did not come back within 60 s"));

    sled->plug();
    queue().runFor(3.0);
    upgrade(path);
    EXPECT_TRUE(app->saw("completed")) << ::testing::PrintToString(app->events);
    expectHolds(fixturePieces());
}

// A sled that stops answering, a lost answer, a low battery: the upgrade ends with a result the
// application sees, the sled leaves update mode, and the next upgrade works.
TEST_F(FirmwareEndToEnd, AnUpgradeThatCannotGoOnEndsAndTheNextOneWorks) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        Events events;
    };
    const std::vector<Case> cases{
        {"the sled stops answering",
         [this] {
             queue().runUntil([&] { return loader().packetsAccepted() == 1; }, 30.0);
             loader().setAnswering(false);
         },
         {"StartSuccessfully", "SledReadyUpgrade", "percent:0.250", "FWUpgradeTimeout"}},
        {"an answer is lost",
         [this] {
             queue().runUntil([&] { return loader().isUpdateMode(); }, 30.0);
             sled->pm().dropPacket(1);  // the acceptance of packet 1
         },
         {"StartSuccessfully", "SledReadyUpgrade", "FWUpgradeTimeout"}},
        {"the battery is too low",
         [this] { loader().setBatteryTooLow(true); },
         {"StartSuccessfully", "SLEDBatteryTooLowToUpgrade", "FWUpgradeTimeout"}},
        {"the sled refuses a packet every time",
         [this] { loader().refusePacket(3, 100); },
         {"StartSuccessfully", "SledReadyUpgrade", "percent:0.250", "percent:0.500",
          "FWUpgradeError", "FWUpgradeError", "FWUpgradeError", "FWUpgradeAborted"}},
    };
    const std::string path = (firmwareFixtures() / "image-lf.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        start();
        device->startUpdateFirmware(path);
        c.fault();
        ASSERT_TRUE(queue().runUntil([&] { return ended(); }, 60.0));
        queue().runFor(1.0);
        EXPECT_EQ(app->events, c.events);
        EXPECT_FALSE(loader().isUpdateMode());
        EXPECT_FALSE(loader().hasImage());

        loader().setAnswering(true);
        loader().setBatteryTooLow(false);
        loader().refusePacket(3, 0);
        upgrade(path);
        EXPECT_TRUE(app->saw("completed")) << ::testing::PrintToString(app->events);
        expectHolds(fixturePieces());
    }
}

TEST_F(FirmwareEndToEnd, ImagesThatCannotBeSentAreRefusedWithNothingSent) {
    start();
    const std::size_t written = sled->pm().transcript().size();
    // 260 * 128 is 33280 bytes, from 1000 to 91FF in hex. The addresses still fit in 16 bits, so
    // it is the size that makes this image unusual.
    upgrade(files.write("big.txt", testing::textImage({{"1000", sample(260 * 128)}})));
    EXPECT_EQ(app->events, Events{"FWPacketError"});
    // On the first model this ends as a read error and not as a SecurityError, the result the
    // second model gives for a bad signature.
    upgrade(files.write("binary-for-the-first-model.bin", sample(3000)));
    EXPECT_EQ(app->events, Events{"FileReadError"});
    EXPECT_EQ(sled->pm().transcript().size(), written);
}

}  // namespace
}  // namespace trevano
