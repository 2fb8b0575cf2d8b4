#include "setting_events.h"

#include <algorithm>
#include <cctype>

#include "trevano/TrevanoEvents.h"  // the callbacks, and the settings' list they come from

namespace trevano::tool {

namespace {

struct Named {
    std::string_view id;
    const char* event;
    const char* label;
    const char* key = nullptr;  // none: the answer's name
    const char* unit = "";
};

// The names docs/trevano-program.md documents and scripts may match: keep them as they are.
constexpr Named kNamed[] = {
    {"BeeperForGoodRead", "good_read_beeper", "good-read beeper"},
    {"TriggerClick", "trigger_click", "trigger click"},
    {"PowerUpBeep", "power_up_beep", "power-up beep"},
    {"GoodReadBeeperVolume", "good_read_beeper_volume", "good-read beeper volume"},
    {"BeeperPitchGoodRead", "good_read_beeper_pitch", "good-read beeper pitch"},
    {"BeeperPitchError", "error_beeper_pitch", "error beeper pitch"},
    {"BeeperDurationGoodRead", "good_read_beeper_duration", "good-read beeper duration"},
    {"NumberOfBeepsGoodRead", "good_read_beeps", "good-read beeps"},
    {"NumberOfBeepsError", "error_beeps", "error beeps"},
    {"GoodReadDelay", "good_read_delay", "good-read delay", "ms", " ms"},
    {"SerialTriggerTimeout", "serial_trigger_timeout", "serial trigger timeout", "ms", " ms"},
    {"InterlacedAimerMode", "interlaced_aimer", "interlaced aimer"},
    {"PreferredSymbology", "preferred_symbology", "preferred symbology"},
    {"HighPrioritySymbology", "high_priority_symbology", "high-priority symbology"},
    {"LowPrioritySymbology", "low_priority_symbology", "low-priority symbology"},
    {"PreferredSymbologyTimeout", "preferred_symbology_timeout", "preferred symbology timeout",
     "ms", " ms"},
    {"Centering", "centering", "centering"},
    {"TopOfCenteringWindow", "centering_window_top", "centering window top", nullptr, " %"},
    {"BottomOfCenteringWindow", "centering_window_bottom", "centering window bottom", nullptr,
     " %"},
    {"LeftOfCenteringWindow", "centering_window_left", "centering window left", nullptr, " %"},
    {"RightOfCenteringWindow", "centering_window_right", "centering window right", nullptr, " %"},
};

#define TREVANO_SETTING_ID(P, id, ...) std::string_view(#id),
constexpr std::string_view kRows[] = {TREVANO_DECODER_SETTINGS(TREVANO_SETTING_ID, )};
#undef TREVANO_SETTING_ID

// An entry whose id is no row (misspelt, or its setting renamed) would leave that setting
// printed under made-up names without a word.
constexpr bool everyEntryIsARowOnce() {
    for (const Named& n : kNamed) {
        if (std::count(std::begin(kRows), std::end(kRows), n.id) != 1) return false;
        int entries = 0;
        for (const Named& m : kNamed) entries += m.id == n.id;
        if (entries != 1) return false;
    }
    return true;
}
static_assert(everyEntryIsARowOnce(),
              "an entry of kNamed names no row of TREVANO_DECODER_SETTINGS, or one twice");

// "TopOfCenteringWindow" as "top_of_centering_window" (separator '_') or "top of centering
// window" (' '). A run of capitals is one word: "HIDMode" is "hid mode".
std::string words(std::string_view name, char separator) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (i > 0 && std::isupper(c)) {
            const auto before = static_cast<unsigned char>(name[i - 1]);
            const bool next_lower =
                i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
            if (!std::isupper(before) || next_lower) out += separator;
        }
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

}  // namespace

SettingEvent settingEvent(std::string_view id, std::string_view answer) {
    for (const Named& n : kNamed) {
        if (n.id == id) {
            return {n.event, n.label, n.key ? std::string(n.key) : words(answer, '_'), n.unit};
        }
    }
    return {words(id, '_'), words(id, ' '), words(answer, '_'), ""};
}

}  // namespace trevano::tool
