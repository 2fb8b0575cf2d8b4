// Captures through the programs that read them: `trevano replay` on a capture the trevano
// program made of a run against the virtual sled, and tshark with tools/trevano.lua on the same.
// Both run as child processes, natively only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SourceTree.h"
#include "capture/CaptureFormat.h"
#include "capture/PcapngWriter.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace {

using trevano::testing::ChildProcess;
using trevano::testing::trevanoProgram;

namespace fs = std::filesystem;
using trevano::testing::ScratchDirectory;

// The script is taken from the source tree, so the tshark tests exercise it as it stands there and
// need nothing installed among tshark's own plugins.
fs::path dissector() {
    return trevano::testing::sourceTree() / "tools" / "trevano.lua";
}

trevano::testing::ProgramRun run(const std::vector<std::string>& command,
                                 const ScratchDirectory& dir) {
    return trevano::testing::runToEnd(command, dir.path());
}

// The JSON lines of one event, without their time.
std::vector<std::string> eventsNamed(const std::string& out, const std::string& name) {
    std::vector<std::string> found;
    // The pattern is anchored at the opening brace and takes the comma along, so
    // {"time":1.25,"event":"plug"} becomes {"event":"plug"}. Lines of two runs can then be
    // compared although their times differ.
    const std::regex time(R"(^\{"time":[0-9.]+,)");
    for (const std::string& l : trevano::testing::linesOf(out)) {
        // The closing quote is part of the search, so "swipe" does not pick up an event whose name
        // merely begins that way. The line is searched as text, not parsed, which relies on there
        // being no space after the colon.
        if (l.find("\"event\":\"" + name + "\"") != std::string::npos) {
            found.push_back(std::regex_replace(l, time, "{"));
        }
    }
    return found;
}

// gtest builds a new fixture for each test, so two tests can both write scan.pcapng, each through
// its own ScratchDirectory object.
class CaptureTool : public ::testing::Test {
protected:
    // A skip in SetUp returns at once and keeps the test body from running, so a cross build or a
    // program not yet built shows as skipped and not as failed.
    void SetUp() override {
#ifdef TREVANO_CROSS_BUILD
        GTEST_SKIP() << "the programs are run as child processes only in native builds";
#endif
        if (!fs::exists(trevanoProgram())) GTEST_SKIP() << "no program at " << trevanoProgram();
    }
    // Only makes the path and creates nothing, which the refusal test relies on when it asks for
    // missing.pcapng.
    std::string file(const char* name) const {
        return (dir.path() / name).string();
    }
    ScratchDirectory dir;
};

TEST_F(CaptureTool, ReplayShowsWhatTheCapturedRunShowed) {
    const std::string capture = file("swipe.pcapng");
    // One run yields both sides of the comparison: its JSON events on stdout and the capture file
    // for the replay.
    const trevano::testing::ProgramRun live =
        run({trevanoProgram(), "swipe", "--capture", capture, "--seconds", "0", "--json"}, dir);
    ASSERT_EQ(live.status, 0) << live.err;
    const trevano::testing::ProgramRun replayed =
        run({trevanoProgram(), "replay", capture, "--json"}, dir);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");
    // Whole lines are compared, in order, so an event that is lost, repeated or carries another
    // value fails under its own name.
    for (const char* event : {"msr_serial_number", "msr_firmware_version", "msr_track_selection",
                              "msr_security_level"}) {
        EXPECT_EQ(eventsNamed(replayed.out, event), eventsNamed(live.out, event)) << event;
    }
    // The masked capture holds no name, expiry or service code: the replay's swipes are the live
    // run's without them.
    const std::regex cardFields(
        R"re(,"(surname|first_name|title|service_code)":"[^"]*"|,"expiry_(year|month)":[0-9]+)re");
    std::vector<std::string> liveSwipes = eventsNamed(live.out, "swipe");
    // Each match takes the comma before its field along, so the line stays well formed:
    // "a":1,"title":"MR","b":2 becomes "a":1,"b":2. The names and the service code are matched as
    // quoted strings, the expiry as bare digits.
    for (std::string& swipe : liveSwipes) swipe = std::regex_replace(swipe, cardFields, "");
    EXPECT_EQ(eventsNamed(replayed.out, "swipe"), liveSwipes);
    // The live swipe must have had an expiry to lose; otherwise the equality above could hold
    // without anything having been stripped.
    EXPECT_NE(eventsNamed(live.out, "swipe")[0].find("\"expiry_year\":29"), std::string::npos);
    EXPECT_FALSE(eventsNamed(replayed.out, "swipe").empty());
    // Exactly one of each: a replay that played a record twice or left out the closing one would
    // fail here.
    EXPECT_EQ(eventsNamed(replayed.out, "plug").size(), 1u);
    EXPECT_EQ(eventsNamed(replayed.out, "capture_stopped").size(), 1u);
    // The file holds the swipes masked, unless asked otherwise.
    EXPECT_EQ(ChildProcess::contents(capture).find("4111111111111111"), std::string::npos);
    // The counter-check for the search above: with clear data asked for, the same search does find
    // the number, so its absence from the first file comes from masking and not from the way the
    // bytes are stored.
    const std::string clear = file("clear.pcapng");
    ASSERT_EQ(
        run({trevanoProgram(), "swipe", "--capture", clear, "--clear-card-data", "--seconds", "0"},
            dir)
            .status,
        0);
    EXPECT_NE(ChildProcess::contents(clear).find("4111111111111111"), std::string::npos);
}

// The exit status tells two kinds of failure apart: 1 when the capture cannot be read, whether
// malformed or missing, and 2 when the command line names no capture at all.
TEST_F(CaptureTool, ReplayRefusesWhatIsNotAWholeCapture) {
    const std::string capture = file("scan.pcapng");
    ASSERT_EQ(run({trevanoProgram(), "scan", "--capture", capture, "--seconds", "0"}, dir).status,
              0);
    const std::string whole = ChildProcess::contents(capture);
    struct Case {
        const char* name;
        std::string content;
        const char* says;
    };
    std::string damaged = whole;
    // A pcapng block repeats its total length at its end. Changing one bit there makes the two
    // lengths disagree while the file keeps its size, so this is damage and not a cut: in a
    // little-endian file 0x00000020 would read as 0x40000020.
    damaged[whole.size() - 1] ^= 0x40;  // the last block's closing length
    // A section header block takes at least 28 bytes, so 20 bytes end inside it. Such a file is
    // refused as malformed, whereas a cut further on is played up to the cut, as the next test
    // shows.
    const Case cases[] = {
        {"not a capture", "hello, world\n", "not a pcapng file"},
        {"damaged", damaged, "closing length"},
        {"cut inside the section header", whole.substr(0, 20), "ends inside a block"},
    };
    for (const Case& c : cases) {
        const std::string path =
            dir.write("bad.pcapng", trevano::Bytes(c.content.begin(), c.content.end()));
        const trevano::testing::ProgramRun r = run({trevanoProgram(), "replay", path}, dir);
        EXPECT_EQ(r.status, 1) << c.name;
        // The damaged case has its fault in the last block, so empty output requires the whole
        // file to be checked before the first record is played.
        EXPECT_EQ(r.out, "") << c.name;
        const std::vector<std::string> err = trevano::testing::linesOf(r.err);
        // An ASSERT, because err[0] is read next.
        ASSERT_EQ(err.size(), 1u) << c.name << ": " << r.err;
        // rfind with position 0 can only match at the very start, so this tests for a prefix and
        // leaves the byte offset after it open.
        EXPECT_EQ(err[0].rfind("trevano replay: " + path + ": malformed at byte ", 0), 0u)
            << err[0];
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    }
    EXPECT_EQ(run({trevanoProgram(), "replay", file("missing.pcapng")}, dir).status, 1);
    EXPECT_EQ(run({trevanoProgram(), "replay"}, dir).status, 2);
}

TEST_F(CaptureTool, ReplayOfACutCapturePlaysWhatPrecedesTheCutThenReportsIt) {
    const std::string capture = file("scan.pcapng");
    ASSERT_EQ(run({trevanoProgram(), "scan", "--capture", capture, "--seconds", "0"}, dir).status,
              0);
    const std::string whole = ChildProcess::contents(capture);
    // The uncut file is the reference: what a cut one plays must be the beginning of these lines.
    const trevano::testing::ProgramRun all = run({trevanoProgram(), "replay", capture}, dir);
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> allLines = trevano::testing::linesOf(all.out);

    // One cut at about 60 percent and one three bytes before the end: for 1000 bytes, 600 and 997.
    // The second falls within the last block's four-byte closing length, so a block counts as cut
    // even when its contents are all there. Multiplying before dividing matters, since 6 / 10
    // alone is 0 in integers.
    for (const std::size_t keep : {whole.size() * 6 / 10, whole.size() - 3}) {
        const std::string cut = whole.substr(0, keep);
        const std::string path = dir.write("cut.pcapng", trevano::Bytes(cut.begin(), cut.end()));
        const trevano::testing::ProgramRun r = run({trevanoProgram(), "replay", path}, dir);
        // The status is 1 although records were played: a cut is still an error, reported besides
        // the output.
        EXPECT_EQ(r.status, 1) << keep;
        const std::vector<std::string> err = trevano::testing::linesOf(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_EQ(err[0].rfind("trevano replay: " + path + ": cut short at byte ", 0), 0u)
            << err[0];
        EXPECT_NE(err[0].find("of " + std::to_string(keep)), std::string::npos) << err[0];
        // What precedes the cut, as the whole file played it; then the count of what was played.
        std::vector<std::string> lines = trevano::testing::linesOf(r.out);
        // The count line and at least two played ones, so the comparison below cannot pass on an
        // empty list.
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_NE(lines.back().find("] replayed "), std::string::npos) << lines.back();
        // The last line counts what was played and has no counterpart at this place in the whole
        // run, so it is taken off before comparing.
        lines.pop_back();
        // Strictly fewer lines, since the cut must cost something. This also keeps the iterator
        // range below inside allLines.
        ASSERT_LT(lines.size(), allLines.size());
        EXPECT_EQ(lines, std::vector<std::string>(
                             allLines.begin(),
                             allLines.begin() + static_cast<std::ptrdiff_t>(lines.size())));
    }
}

TEST_F(CaptureTool, TsharkDecodesTheCaptureWithTheDissector) {
    // A nonzero status of any kind from the version query is taken to mean that tshark cannot be
    // used here.
    if (run({"tshark", "--version"}, dir).status != 0) {
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";
    }
    const std::string capture = file("demo.pcapng");
    ASSERT_EQ(run({trevanoProgram(), "demo", "--capture", capture, "--seconds", "0"}, dir).status,
              0);
    // The order matters: the names are passed to tshark as its columns in this order, and the loop
    // over its output matches columns to names by position alone.
    const std::vector<std::string> fields = {"trevano.kind",
                                             "trevano.channel",
                                             "trevano.direction",
                                             "trevano.sled.name",
                                             "trevano.decoder.mnemonic",
                                             "trevano.decoder.value",
                                             "trevano.decoder.setting",
                                             "trevano.decoder.query",
                                             "trevano.decoder.answer",
                                             "trevano.decoder.answer.status",
                                             "trevano.decoder.answer.setting",
                                             "trevano.decoder.barcode",
                                             "trevano.decoder.barcode.symbology",
                                             "trevano.msr.command",
                                             "trevano.msr.check_ok",
                                             "trevano.msr.ack",
                                             "trevano.msr.answer",
                                             "trevano.msr.value",
                                             "trevano.msr.track",
                                             "trevano.msr.card",
                                             "trevano.pm.name",
                                             "trevano.pm.check_ok",
                                             "trevano.pm.voltage"};
    // With -T fields tshark prints one line per packet and leaves the column of an absent field
    // empty. Several occurrences of a field within a packet are joined by the aggregator.
    std::vector<std::string> command = {
        "tshark",      "-r",     capture, "-X",          "lua_script:" + dissector().string(),
        "-T",          "fields", "-E",    "separator=|", "-E",
        "aggregator=/"};
    for (const std::string& f : fields) {
        command.push_back("-e");
        command.push_back(f);
    }
    const trevano::testing::ProgramRun r = run(command, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // A script error is reported on stderr and need not show in the exit status, so the text is
    // searched too.
    EXPECT_EQ(r.err.find("Lua"), std::string::npos) << r.err;
    // Each decoded packet as "field=value" pairs, to look for.
    std::vector<std::string> packets;
    for (const std::string& l : trevano::testing::linesOf(r.out)) {
        std::string packet;
        std::size_t at = 0;
        for (const std::string& f : fields) {
            // Once no bar is left, substr runs to the end of the line and `at` moves to l.size(),
            // where substr gives an empty string and does not throw. A line with too few columns
            // therefore just lacks the later fields.
            const std::size_t bar = l.find('|', at);
            const std::string value = l.substr(at, bar == std::string::npos ? bar : bar - at);
            // A line starting "2||1|" gives "trevano.kind=2 trevano.direction=1 ". The space
            // closes the value, so looking for "trevano.kind=2 " does not match a kind of 20.
            if (!value.empty()) packet += f + "=" + value + " ";
            at = bar == std::string::npos ? l.size() : bar + 1;
        }
        packets.push_back(packet);
    }
    // True when a single packet holds all the parts, in whatever order; parts spread over several
    // packets do not count.
    const auto has = [&](const std::vector<std::string>& parts) {
        for (const std::string& p : packets) {
            bool all = true;
            for (const std::string& part : parts) all = all && p.find(part) != std::string::npos;
            if (all) return true;
        }
        return false;
    };
    // Each row must be found together in one packet. A part without the closing space leaves the
    // rest of the value open, as for the voltage's figure and for what follows '^' in the track.
    const std::vector<std::vector<std::string>> expected = {
        {"trevano.kind=2 ", "trevano.sled.name=Trevano Sled "},
        {"trevano.channel=1 ", "trevano.direction=2 ", "trevano.decoder.mnemonic=REV_WA ",
         "trevano.decoder.query=1 "},
        {"trevano.direction=1 ", "trevano.decoder.answer=REV_WA5.1.7 ",
         "trevano.decoder.answer.status=ACK "},
        // A setting is named by the operation that sets it, from the library's list.
        {"trevano.direction=2 ", "trevano.decoder.mnemonic=BEPLVL ", "trevano.decoder.value=1 ",
         "trevano.decoder.setting=setDecoderGoodReadBeeperVolume "},
        {"trevano.direction=1 ", "trevano.decoder.answer=BEPLVL1 ",
         "trevano.decoder.answer.setting=setDecoderGoodReadBeeperVolume "},
        // The virtual engine's default symbology, Code 128 ('K').
        {"trevano.decoder.barcode=4006381333931 ", "trevano.decoder.barcode.symbology=0x4b "},
        {"trevano.msr.command=read serial number ", "trevano.msr.check_ok=1 "},
        {"trevano.msr.answer=serial number ", "trevano.msr.value=MSR00012345 ",
         "trevano.msr.check_ok=1 "},
        {"trevano.msr.ack=MSR_ACK "},
        {"trevano.msr.track=%B411111******1111^"},
        {"trevano.msr.card=encrypted "},
        {"trevano.channel=3 ", "trevano.direction=2 ", "trevano.pm.name=battery voltage query ",
         "trevano.pm.check_ok=1 "},
        {"trevano.channel=3 ", "trevano.direction=1 ", "trevano.pm.name=battery voltage ",
         "trevano.pm.voltage="},
        {"trevano.kind=3 "},
        {"trevano.kind=6 "},
    };
    // EXPECT lets the loop go on, so one run names every row that was not found.
    for (const std::vector<std::string>& parts : expected) {
        std::string all;
        for (const std::string& p : parts) all += p;
        EXPECT_TRUE(has(parts)) << "no packet with " << all;
    }
}

// A setting's mnemonic has the length of its row, not always six letters: the enhanced trigger
// mode's "PAPHH" is split from its value "S" and named, beside a six-letter one.
TEST_F(CaptureTool, TsharkSplitsEachMnemonicFromItsValueByTheSettingsList) {
    if (run({"tshark", "--version"}, dir).status != 0) {
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";
    }
    namespace capture = trevano::capture;
    const std::string path = file("settings.pcapng");
    std::string error;
    // The sink's error text is kept aside and shown by the first ASSERT, where a file that could
    // not be opened would come to light.
    capture::PcapngWriter writer(capture::openFileSink(path, &error));
    ASSERT_TRUE(writer.sectionHeader("settings", "trevano tests")) << error;
    // pcapng wants this order: the section header first, then an interface, then the packets that
    // refer to it by an index counted from zero.
    ASSERT_TRUE(writer.interfaceDescription(capture::kLinkType, "decoder", "decoder"));
    capture::RecordHeader header{capture::RecordKind::Data,
                                 capture::Channel::Decoder,
                                 capture::Direction::PhoneToSled,
                                 0,
                                 trevano::RequestTypeDecoderEnhancedManualTriggerMode,
                                 0};
    // The escape ends before 'M', which is no hex digit, so the command opens with the bytes 0x16,
    // 'M' and 0x0D. Cut at a fixed six letters, PAPHHS would be all mnemonic and leave no value;
    // the expected split is PAPHH and S, BEPLVL and 2, XYZABC and 7.
    const std::string command = "\x16M\rPAPHHS;BEPLVL2;XYZABC7!";
    ASSERT_TRUE(writer.enhancedPacket(
        0, 0, capture::encodeRecord(header, trevano::Bytes(command.begin(), command.end())),
        std::nullopt));
    // Closed before tshark reads it, so a file that could not be finished fails here and not as a
    // decoding error.
    ASSERT_TRUE(writer.close());
    // All three settings travel in one packet, so the output is one line, with the comma joining
    // the three mnemonics, the three values and the two setting names.
    const trevano::testing::ProgramRun r =
        run({"tshark", "-r", path, "-X", "lua_script:" + dissector().string(), "-T", "fields", "-E",
             "separator=|", "-E", "aggregator=,", "-e", "trevano.decoder.mnemonic", "-e",
             "trevano.decoder.value", "-e", "trevano.decoder.setting"},
            dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Lua"), std::string::npos) << r.err;
    // The unknown mnemonic keeps the usual six letters and names no setting.
    EXPECT_EQ(r.out,
              "PAPHH,BEPLVL,XYZABC|S,2,7|"
              "enableDecoderEnhancedManualTriggerMode,setDecoderGoodReadBeeperVolume\n");
}

}  // namespace
