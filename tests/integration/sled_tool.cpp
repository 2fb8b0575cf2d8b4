// `trevano sled` as a child process: its script checks, its refusals, and a real application in
// this process driving it over a Unix socket by actions on its standard input.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SourceTree.h"
#include "TestEnvironment.h"
#include "trevano/Trevano.h"
#include "trevano/host/StreamLink.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace trevano {
namespace {

using testing::trevanoProgram;

namespace fs = std::filesystem;
using testing::ScratchDirectory;

// The program as a child, its standard input a pipe of ours, its output in files.
class Child : public testing::ChildProcess {
public:
    // Tests declare the scratch directory before the child, so the child is destroyed first and
    // the directory's path holds for as long as the child does.
    Child(const std::vector<std::string>& arguments, const ScratchDirectory& dir)
        : ChildProcess(trevanoProgram(), arguments, dir.path()) {}
};

// The program runs as a child process only in native builds (a cross build's would need the
// emulator around it).
class SledTool : public ::testing::Test {
protected:
    // A skip raised here keeps the test body from running, so a test may take it that the program
    // is there to be started.
    void SetUp() override {
#ifdef TREVANO_CROSS_BUILD
        GTEST_SKIP() << "the program is run as a child process only in native builds";
#endif
        // A build without the program skips these tests and does not fail them. The message gives
        // the path that was looked at.
        if (!std::filesystem::exists(trevanoProgram())) GTEST_SKIP() << "no program at " << trevanoProgram();
    }
};

// The whole script is checked before the sled serves: a bad line ends the program with status 2,
// with no announcement and no socket, although a good line stands before it.
TEST_F(SledTool, ABadScriptLineIsNamedByItsNumberBeforeAnythingIsServed) {
    // Each pair is a bad line and the text that must follow the script's path and line number on
    // standard error. 1e400 is well formed but beyond the range of a double, and must be refused
    // like a negative number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bogus", "unknown action \"bogus\""},
        {"scan", "scan needs the barcode's text"},
        {"swipe 14", "swipe tracks are digits 1, 2 and 3"},
        {"swipe 1 2", "swipe takes at most one word"},
        {"battery 101", "battery needs a percentage from 0 to 100"},
        {"charger maybe", "charger needs on or off"},
        {"unplug now", "unplug takes nothing after it"},
        {"fault drop 0", "fault needs a kind and a count from 1"},
        {"fault lose 2", "fault needs a kind and a count from 1"},
        {"sleep -1", "sleep needs a number of seconds"},
        {"sleep 1e400", "sleep needs a number of seconds"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        ScratchDirectory dir;
        const fs::path script = dir.path() / "actions";
        std::ofstream(script) << "# a comment, then a good line\nscan 123\n" << line << "\n";
        Child child({"sled", "--listen", "unix:" + (dir.path() / "s.sock").string(), "--script",
                     script.string()},
                    dir);
        EXPECT_EQ(child.wait(), 2);
        EXPECT_NE(child.err().find(script.string() + ":3: " + message), std::string::npos)
            << child.err();
        EXPECT_EQ(child.out().find("listening"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path() / "s.sock"));
    }
}

// A refused address gives status 1, unlike a bad script's 2. The cases cover a wildcard address
// without the flag that permits it, an unknown kind, a port above 65535 and a device that does not
// exist.
TEST_F(SledTool, RefusesAnAddressItMustNotOrCannotServe) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tcp:0.0.0.0:0",
         "not a loopback address; serving a sled to the network needs "
         "--allow-remote"},
        {"udp:1", "unknown kind \"udp\""},
        {"tcp:127.0.0.1:99999", "the port must be a number from 0 to 65535"},
        {"serial:/nonexistent/tty", "No such file or directory"},
    };
    for (const auto& [address, message] : cases) {
        SCOPED_TRACE(address);
        ScratchDirectory dir;
        Child child({"sled", "--listen", address}, dir);
        // End of input at once: this child has no script and gets no actions, and the refusal must
        // come without them.
        child.closeInput();
        EXPECT_EQ(child.wait(), 1);
        EXPECT_NE(child.err().find(message), std::string::npos) << child.err();
    }
}

// A signal is a normal end for the served sled: status 0, a line saying so, the socket file
// removed, and the rest of the script left undone.
TEST_F(SledTool, EndsAtOnceOnSIGTERMOrSIGINTInTheMiddleOfAScriptedSleep) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ScratchDirectory dir;
        const fs::path script = dir.path() / "actions";
        // The sleep is a whole day, so the child can only end within the test's bound if the
        // signal breaks the sleep. The scan after it shows whether the script went on.
        std::ofstream(script) << "sleep 86400\nscan 123\n";
        Child child({"sled", "--listen", "unix:" + (dir.path() / "s.sock").string(), "--script",
                     script.string()},
                    dir);
        // The signal goes out only once the child has said that it listens. One sent too early
        // could end the process by the signal's default action, without the status and output
        // checked below.
        ASSERT_TRUE(child.printed("listening on")) << child.err();
        ::kill(child.pid(), signal);
        // Only "within a few seconds": anything but a wait for the sleep's end.
        EXPECT_EQ(child.wait(10), 0) << child.err();
        EXPECT_NE(child.out().find("trevano sled: interrupted"), std::string::npos);
        EXPECT_EQ(child.out().find("scan:"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path() / "s.sock"));
    }
}

// The phone's end in this process, on the real clock (the child lives in real time); every wait
// is for a condition, capped only against a hang.
TEST_F(SledTool, AnApplicationDrivesTheServedSled) {
    host::Device::setMachineIdentifier(testing::kPhoneMachine);
    ScratchDirectory dir;
    const std::string address = "unix:" + (dir.path() / "sled.sock").string();
    // No script is given, so the child takes its actions from standard input, which child.send()
    // feeds.
    Child child({"sled", "--listen", address}, dir);
    // Connecting waits for this line: before it, the socket may not be there yet.
    ASSERT_TRUE(child.printed("trevano sled: listening on " + address)) << child.err();

    struct App : TrevanoDelegate<App> {
        std::vector<std::string> events;
        void trevanoConnected() override { events.emplace_back("connected"); }
        void trevanoDisconnected() override { events.emplace_back("disconnected"); }
        void decoderReady() override { events.emplace_back("decoderReady"); }
        void decoderDataReceived(const std::string& b) override {
            events.push_back("barcode:" + b);
        }
        // Looks through all that was recorded since the last clear, so an event that came before
        // the question counts as seen.
        bool saw(const std::string& e) const {
            return std::find(events.begin(), events.end(), e) != events.end();
        }
    };
    auto app = std::make_shared<App>();
    Trevano* device = Trevano::sharedTrevanoDevice();
    device->addTrevanoDelegate(app);
    host::MainQueue& queue = host::MainQueue::main();
    // Runs this process's main queue until the event is recorded, and gives false if 30 seconds
    // pass first. The callbacks arrive while the queue runs.
    auto waitFor = [&](const std::string& event) {
        return queue.runUntil([&] { return app->saw(event); }, 30.0);
    };

    std::string error;
    auto link = host::StreamLink::connect(address, &error);
    ASSERT_TRUE(link) << error;
    ASSERT_TRUE(waitFor("connected"));
    EXPECT_EQ(device->getTrevanoName(), "Trevano Sled");
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    ASSERT_TRUE(waitFor("decoderReady"));

    child.send("scan 4006381333931");
    EXPECT_TRUE(waitFor("barcode:4006381333931"));
    child.send("nonsense");  // reported, skipped; the sled goes on
    child.send("unplug");
    EXPECT_TRUE(waitFor("disconnected"));
    // Without this the first "connected" would still be in the list and would satisfy the next
    // wait at once. It also makes the "disconnected" awaited after SIGTERM a new one.
    app->events.clear();
    child.send("plug");
    EXPECT_TRUE(waitFor("connected"));

    ::kill(child.pid(), SIGTERM);  // a clean end: the phone sees the sled go
    EXPECT_TRUE(waitFor("disconnected"));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_NE(child.err().find("line 2: unknown action \"nonsense\""), std::string::npos)
        << child.err();
    EXPECT_NE(child.out().find("scan: sent 4006381333931"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "sled.sock"));
}

}  // namespace
}  // namespace trevano
