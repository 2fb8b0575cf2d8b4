#pragma once

// How the program shows a decoder setting's answer: the event's name, its label in the text
// line, its JSON key and the unit after a number. Settings named in setting_events.cpp keep the
// names the program has always printed; any other setting of the library's list is shown under
// names made from its row, so that a new setting is printed without a change here.

#include <string>
#include <string_view>

namespace trevano::tool {

struct SettingEvent {
    std::string event;  // "good_read_delay"
    std::string label;  // "good-read delay"
    std::string key;    // "ms"; on/off answers always use "on"
    std::string unit;   // " ms", or empty
};

// The names of the setting `id` (a row's id in TREVANO_DECODER_SETTINGS) whose answer parameter
// is called `answer`. Without an entry of its own: the id in snake_case as the event, in words
// as the label, the answer's name in snake_case as the key, and no unit.
SettingEvent settingEvent(std::string_view id, std::string_view answer);

}  // namespace trevano::tool
