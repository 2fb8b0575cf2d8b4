// The example applications as child processes, each connected over a Unix socket to
// `trevano sled`, which the test drives through its standard input.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SourceTree.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace trevano {
namespace {

using testing::firmwareFixtures;

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ScratchDirectory;

// Once `awaited` is on the named child's output, `action` goes to the sled.
struct Step {
    bool onSled;
    std::string awaited;
    std::string action;
};

struct ExampleRun {
    std::string example;
    std::string program;                 // empty when the examples are not built
    std::vector<std::string> arguments;  // after --connect ADDRESS
    std::vector<Step> beforeStart;       // on the sled, before the example connects
    std::vector<Step> steps;
    std::vector<std::string> printed;      // by the example, in this order
    std::vector<std::string> alsoPrinted;  // by the example, anywhere
    std::vector<std::string> leading;      // before --connect ADDRESS (a subcommand)
};

std::vector<ExampleRun> runs() {
#if defined(TREVANO_EXAMPLE_SCANNER)
    return {
        {"scanner",
         TREVANO_EXAMPLE_SCANNER,
         {"--count", "2"},
         {},
         // Unplugged and plugged in between: the decoder is reopened for the second barcode.
         {{false, "decoder ready", "scan A"},
          {false, "barcode: A", "unplug"},
          {false, "sled disconnected", "plug"},
          {false, "sled back, decoder reopened", "scan B"}},
         {"sled: Trevano Sled", "decoder ready", "barcode: A\n", "sled disconnected",
          "sled back, decoder reopened", "barcode: B\n"},
         {},
         {}},
        // The level is set before the phone connects, so the first reading already holds it;
        // the charger then reports at once.
        {"battery-monitor",
         TREVANO_EXAMPLE_BATTERY_MONITOR,
         {"--count", "4"},
         {{true, "listening on", "battery 40"}, {true, "battery: 40%", ""}},
         {{false, "battery: 2 of 4 bars", "charger on"}},
         {"charge: not charging", "battery: 2 of 4 bars", "charge: charging",
          "battery: on external power"},
         // The PM channel may report before the application has said the sled connected.
         {"sled connected: Trevano Sled"},
         {}},
        {"firmware-upgrade",
         TREVANO_EXAMPLE_FIRMWARE_UPGRADE,
         {(firmwareFixtures() / "image-lf.txt").string()},
         {},
         {},
         {"sled: Trevano Sled", "progress 0%", "progress 100%", "upgrade completed"},
         {},
         {}},
#ifdef TREVANO_PROGRAM
        // The program's own upgrade, against the same served sled.
        {"trevano upgrade",
         TREVANO_PROGRAM,
         // The served sled does not restart after the update: no need to wait 5 s for it.
         {"--back-within", "1", (firmwareFixtures() / "image-lf.txt").string()},
         {},
         {},
         {"sled:     Trevano Sled", "progress 0%", "progress 100%",
          "result:   the sled reported the upgrade completed"},
         {},
         {"upgrade"}},
#endif
    };
#else
    return {};
#endif
}

fs::path trevanoProgram() {
#ifdef TREVANO_PROGRAM
    return TREVANO_PROGRAM;
#else
    return {};
#endif
}

// One test per example, so that ctest runs them side by side: each takes seconds of real time.
class ExamplesOverLink : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
#ifdef TREVANO_CROSS_BUILD
        GTEST_SKIP() << "the programs are run as child processes only in native builds";
#endif
        if (runs().empty()) GTEST_SKIP() << "the examples are not built (TREVANO_EXAMPLES)";
        if (trevanoProgram().empty() || !fs::exists(trevanoProgram())) {
            GTEST_SKIP() << "no trevano program";
        }
    }
};

TEST_P(ExamplesOverLink, RunsToItsEndAgainstTheServedSled) {
    std::vector<ExampleRun> chosen;
    for (const ExampleRun& run : runs()) {
        if (run.example == GetParam()) chosen.push_back(run);
    }
    if (chosen.empty()) GTEST_SKIP() << GetParam() << " is not built";
    for (const ExampleRun& run : chosen) {
        SCOPED_TRACE(run.example);
        ScratchDirectory dir;
        const std::string address = "unix:" + (dir.path() / "sled.sock").string();
        ChildProcess sled(trevanoProgram(), {"sled", "--listen", address}, dir.path(), "sled-");
        auto drive = [&](const std::vector<Step>& steps, ChildProcess* example) {
            for (const Step& step : steps) {
                ChildProcess& watched = step.onSled || !example ? sled : *example;
                if (!watched.printed(step.awaited)) return false;
                if (!step.action.empty()) sled.send(step.action);
            }
            return true;
        };
        ASSERT_TRUE(sled.printed("trevano sled: listening on " + address)) << sled.err();
        ASSERT_TRUE(drive(run.beforeStart, nullptr)) << sled.out() << sled.err();

        std::vector<std::string> arguments = run.leading;
        arguments.insert(arguments.end(), {"--connect", address});
        arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        ChildProcess example(run.program, arguments, dir.path(), "example-");
        EXPECT_TRUE(drive(run.steps, &example)) << example.out() << example.err();

        EXPECT_EQ(example.wait(), 0) << example.err();
        const std::string out = example.out();
        std::size_t at = 0;
        for (const std::string& line : run.printed) {
            const std::size_t found = out.find(line, at);
            EXPECT_NE(found, std::string::npos) << "\"" << line << "\" in order in:\n" << out;
            if (found != std::string::npos) at = found + line.size();
        }

        for (const std::string& line : run.alsoPrinted) {
            EXPECT_NE(out.find(line), std::string::npos) << "\"" << line << "\" in:\n" << out;
        }

        ::kill(sled.pid(), SIGTERM);
        EXPECT_EQ(sled.wait(), 0) << sled.err();
        EXPECT_NE(sled.out().find("phone connected"), std::string::npos) << sled.out();
    }
}

INSTANTIATE_TEST_SUITE_P(Each, ExamplesOverLink,
                         ::testing::Values("scanner", "battery-monitor", "firmware-upgrade",
                                           "trevano upgrade"),
                         [](const ::testing::TestParamInfo<const char*>& example) {
                             std::string name = example.param;
                             for (char& c : name) {
                                 if (c == '-' || c == ' ') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace trevano

namespace trevano {
namespace {

// A run that ends without what it was for, against the served sled: the sled is unplugged (and
// stays so) once the child has printed `awaited`; the child then says `says` on standard error
// and exits 1.
struct EndedRun {
    const char* name;
    std::string program;
    std::vector<std::string> leading;    // before --connect ADDRESS
    std::vector<std::string> arguments;  // after it
    std::string awaited;
    std::string says;
};

bool canRunOverLink() {
#ifdef TREVANO_CROSS_BUILD
    return false;  // the programs are run as child processes only in native builds
#endif
    return !runs().empty() && !trevanoProgram().empty() && fs::exists(trevanoProgram());
}

void endsWithOneLineAndStatus1(const EndedRun& c) {
    ScratchDirectory dir;
    const std::string address = "unix:" + (dir.path() / "sled.sock").string();
    ChildProcess sled(trevanoProgram(), {"sled", "--listen", address}, dir.path(), "sled-");
    ASSERT_TRUE(sled.printed("trevano sled: listening on " + address)) << sled.err();
    std::vector<std::string> arguments = c.leading;
    arguments.insert(arguments.end(), {"--connect", address});
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess child(c.program, arguments, dir.path(), "child-");
    ASSERT_TRUE(child.printed(c.awaited)) << child.out() << child.err();
    sled.send("unplug");
    EXPECT_EQ(child.wait(), 1) << child.out() << child.err();
    const std::string err = child.err();
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ::kill(sled.pid(), SIGTERM);
    EXPECT_EQ(sled.wait(), 0) << sled.err();
}

// Over a link without --count the scanner reads until the sled goes away: with no barcode read,
// that is a failure.
TEST(ProgramOverLink, TheScannerThatReadNothingFails) {
#if defined(TREVANO_EXAMPLE_SCANNER)
    if (!canRunOverLink()) GTEST_SKIP() << "the examples or the program are not built";
    endsWithOneLineAndStatus1({"scanner",
                               TREVANO_EXAMPLE_SCANNER,
                               {},
                               {},
                               "decoder ready",
                               "scanner: no barcode arrived"});
#else
    GTEST_SKIP() << "the examples are not built";
#endif
}

// Unplugged mid-transfer, the sled does not come back: the SDK gives the upgrade up at the
// deadline the program passed it, and the program says so instead of waiting without end.
TEST(ProgramOverLink, AnUpgradeWhoseSledGoesAwayForGoodSaysSo) {
    if (!canRunOverLink()) GTEST_SKIP() << "the examples or the program are not built";
    endsWithOneLineAndStatus1(
        {"trevano upgrade",
         trevanoProgram().string(),
         {"upgrade"},
         {"--back-within", "0.5", (firmwareFixtures() / "image-lf.txt").string()},
         "progress 0%",
         "trevano upgrade: failed: the sled went away and did not come back within 0.5 s "
         "(FWUpgradeTimeout)"});
}

}  // namespace
}  // namespace trevano

namespace trevano {
namespace {

// The served sled is killed and started again while `trevano scan` watches: the link reconnects,
// the program has the decoder reopened, and the next barcode arrives.
TEST(ProgramOverLink, AScanGoesOnAcrossARestartOfTheServedSled) {
    if (!canRunOverLink()) GTEST_SKIP() << "the examples or the program are not built";
    ScratchDirectory dir;
    const fs::path socket = dir.path() / "sled.sock";
    const std::string address = "unix:" + socket.string();
    auto serve = [&](const char* name) {
        auto sled = std::make_unique<ChildProcess>(
            trevanoProgram(), std::vector<std::string>{"sled", "--listen", address}, dir.path(),
            name);
        EXPECT_TRUE(sled->printed("trevano sled: listening on " + address)) << sled->err();
        return sled;
    };
    std::unique_ptr<ChildProcess> sled = serve("sled1-");
    ChildProcess scan(trevanoProgram(), {"scan", "--connect", address, "--seconds", "14"},
                      dir.path(), "scan-");
    ASSERT_TRUE(scan.printed("event: decoder ready")) << scan.out() << scan.err();

    // Killed outright: nothing of the sled says goodbye, and its socket file stays behind.
    ::kill(sled->pid(), SIGKILL);
    EXPECT_EQ(sled->wait(), 128 + SIGKILL);
    fs::remove(socket);
    sled = serve("sled2-");

    ASSERT_TRUE(
        scan.printed("event: sled reconnected, back: com.trevano.scansled.protocol.decoder"))
        << scan.out() << scan.err();
    sled->send("scan AFTER-RESTART");
    EXPECT_TRUE(sled->printed("scan: sent AFTER-RESTART")) << sled->out();
    EXPECT_TRUE(scan.printed("event: barcode \"AFTER-RESTART\"")) << scan.out() << scan.err();
    const std::string out = scan.out();
    EXPECT_LT(out.find("event: sled disconnected"), out.find("event: sled reconnected")) << out;

    ::kill(scan.pid(), SIGTERM);
    scan.wait();
    ::kill(sled->pid(), SIGTERM);
    EXPECT_EQ(sled->wait(), 0) << sled->err();
}

}  // namespace
}  // namespace trevano
