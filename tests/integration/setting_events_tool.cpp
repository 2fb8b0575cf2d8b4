// Every decoder setting's answer through the trevano program's event printer: a session against
// the virtual sled asks for each setting of the library's list and is captured, and
// `trevano replay` (a child process, natively only) shows the answers as a run shows them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SourceTree.h"
#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "trevano/Trevano.h"
#include "trevano_devtools/Capture.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace trevano {
namespace {

namespace fs = std::filesystem;

struct SettingRow {
    const char* id;
    const char* callback;
    void (*request)(Trevano& device);
};

#define TREVANO_TEST_ROW(P, id, mnemonic, kind, kindValue, set, form, type, param, status, \
                         callback, ...)                                                    \
    {#id, #callback, [](Trevano& device) { device.request##status(); }},
const SettingRow kSettingRows[] = {TREVANO_DECODER_SETTINGS(TREVANO_TEST_ROW, )};
#undef TREVANO_TEST_ROW

// What the program shows for a setting at the virtual engine's factory values: the JSON object
// without its time, and the text line without its stamp. Keep the names: they are the program's
// documented output (docs/trevano-program.md). A setting not here must still be shown.
struct SettingShown {
    std::string json;
    std::string text;
};
const std::map<std::string, SettingShown> kSettingShown = {
    {"BeeperForGoodRead",
     {R"({"event":"good_read_beeper","on":true})", "event: good-read beeper on"}},
    {"TriggerClick", {R"({"event":"trigger_click","on":false})", "event: trigger click off"}},
    {"PowerUpBeep", {R"({"event":"power_up_beep","on":true})", "event: power-up beep on"}},
    {"GoodReadBeeperVolume",
     {R"({"event":"good_read_beeper_volume","volume":"BeeperVolumeHigh"})",
      "event: good-read beeper volume BeeperVolumeHigh"}},
    {"BeeperPitchGoodRead",
     {R"({"event":"good_read_beeper_pitch","pitch":"BeeperPitchMedium"})",
      "event: good-read beeper pitch BeeperPitchMedium"}},
    {"BeeperPitchError",
     {R"({"event":"error_beeper_pitch","pitch":"BeeperErrorPitchMedium"})",
      "event: error beeper pitch BeeperErrorPitchMedium"}},
    {"BeeperDurationGoodRead",
     {R"({"event":"good_read_beeper_duration","duration":"BeeperDurationNormal"})",
      "event: good-read beeper duration BeeperDurationNormal"}},
    {"NumberOfBeepsGoodRead",
     {R"({"event":"good_read_beeps","count":1})", "event: good-read beeps 1"}},
    {"NumberOfBeepsError", {R"({"event":"error_beeps","count":1})", "event: error beeps 1"}},
    {"GoodReadDelay", {R"({"event":"good_read_delay","ms":750})", "event: good-read delay 750 ms"}},
    {"SerialTriggerTimeout",
     {R"({"event":"serial_trigger_timeout","ms":30000})",
      "event: serial trigger timeout 30000 ms"}},
    {"InterlacedAimerMode",
     {R"({"event":"interlaced_aimer","on":true})", "event: interlaced aimer on"}},
    {"PreferredSymbology",
     {R"({"event":"preferred_symbology","on":false})", "event: preferred symbology off"}},
    {"HighPrioritySymbology",
     {R"({"event":"high_priority_symbology","symbology":"SymbologyAll"})",
      "event: high-priority symbology SymbologyAll"}},
    {"LowPrioritySymbology",
     {R"({"event":"low_priority_symbology","symbology":"SymbologyAll"})",
      "event: low-priority symbology SymbologyAll"}},
    {"PreferredSymbologyTimeout",
     {R"({"event":"preferred_symbology_timeout","ms":500})",
      "event: preferred symbology timeout 500 ms"}},
    {"Centering", {R"({"event":"centering","on":false})", "event: centering off"}},
    {"TopOfCenteringWindow",
     {R"({"event":"centering_window_top","percent":40})", "event: centering window top 40 %"}},
    {"BottomOfCenteringWindow",
     {R"({"event":"centering_window_bottom","percent":60})",
      "event: centering window bottom 60 %"}},
    {"LeftOfCenteringWindow",
     {R"({"event":"centering_window_left","percent":40})", "event: centering window left 40 %"}},
    {"RightOfCenteringWindow",
     {R"({"event":"centering_window_right","percent":60})", "event: centering window right 60 %"}},
    // No names of its own in the program: those made from its row.
    {"EnhancedManualTriggerMode",
     {R"({"event":"enhanced_manual_trigger_mode","data":"PAPHHF"})",
      "event: enhanced manual trigger mode \"PAPHHF\""}},
};

class SettingEventsTool : public testing::HostTest {
protected:
    void SetUp() override {
#ifdef TREVANO_CROSS_BUILD
        GTEST_SKIP() << "the program is run as a child process only in native builds";
#endif
        if (!fs::exists(testing::trevanoProgram())) {
            GTEST_SKIP() << "no program at " << testing::trevanoProgram();
        }
        HostTest::SetUp();
        device = Trevano::sharedTrevanoDevice();
    }

    // The lines of `trevano replay` of `file` (with --json or not) that are SDK events, without
    // time stamps.
    std::vector<std::string> replayed(const std::string& file, bool json) {
        std::vector<std::string> command{testing::trevanoProgram().string(), "replay", file};
        if (json) command.push_back("--json");
        const testing::ProgramRun r = testing::runToEnd(command, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        const std::regex own(
            R"re("event":"(plug|unplug|channel_opened|channel_closed|capture_stopped|step)")re");
        const std::regex time(R"(^\{"time":[0-9.]+,)");
        const std::regex stamp(R"(^\[ *[0-9.]+ s\] )");
        std::vector<std::string> found;
        for (const std::string& l : testing::linesOf(r.out)) {
            if (json) {
                if (!std::regex_search(l, own)) found.push_back(std::regex_replace(l, time, "{"));
            } else {
                const std::string line = std::regex_replace(l, stamp, "");
                if (line.rfind("event: ", 0) == 0) found.push_back(line);
            }
        }
        return found;
    }

    sim::VirtualSled sled;
    Trevano* device = nullptr;
    testing::ScratchDirectory dir;
};

TEST_F(SettingEventsTool, EverySettingsAnswerIsShownUnderItsNames) {
    sled.plug();
    queue().runFor(2.0);
    ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
    queue().runFor(1.5);

    const std::string path = (dir.path() / "settings.pcapng").string();
    CaptureResult result;
    std::unique_ptr<Capture> capture = Capture::start(path, {}, &result);
    ASSERT_TRUE(capture) << result.message;
    for (const SettingRow& row : kSettingRows) {
        row.request(*device);
        queue().runFor(1.0);  // one answer at a time, in the list's order
    }
    ASSERT_TRUE(capture->stop().ok());

    // The same events in both forms, less the battery monitor's own polls of the sled.
    const std::vector<std::string> allJson = replayed(path, true);
    const std::vector<std::string> allText = replayed(path, false);
    ASSERT_EQ(allJson.size(), allText.size()) << ::testing::PrintToString(allText);
    const std::regex monitor(R"re(^\{"event":"(charge_status|battery_voltage)")re");
    std::vector<std::string> json;
    std::vector<std::string> text;
    for (std::size_t i = 0; i < allJson.size(); ++i) {
        if (std::regex_search(allJson[i], monitor)) continue;
        json.push_back(allJson[i]);
        text.push_back(allText[i]);
    }
    ASSERT_EQ(json.size(), std::size(kSettingRows)) << ::testing::PrintToString(json);
    ASSERT_EQ(text.size(), std::size(kSettingRows)) << ::testing::PrintToString(text);
    for (std::size_t i = 0; i < json.size(); ++i) {
        const SettingRow& row = kSettingRows[i];
        SCOPED_TRACE(std::string(row.id) + ", " + row.callback);
        const auto shown = kSettingShown.find(row.id);
        if (shown == kSettingShown.end()) {
            EXPECT_NE(json[i].find(R"("event":")"), std::string::npos) << json[i];
            continue;
        }
        EXPECT_EQ(json[i], shown->second.json);
        EXPECT_EQ(text[i], shown->second.text);
    }
}

}  // namespace
}  // namespace trevano
