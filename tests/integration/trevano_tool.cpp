// The `trevano` program run as a child process: its exit statuses and flag checks, its JSON
// events, where the SDK's log goes, and what it prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SourceTree.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace {

using trevano::testing::ChildProcess;
using trevano::testing::trevanoProgram;

namespace fs = std::filesystem;
using trevano::testing::ScratchDirectory;

// Runs the program with `arguments`, its home (and so its Documents directory) in `dir`.
trevano::testing::ProgramRun runTrevano(const std::vector<std::string>& arguments,
                                        const ScratchDirectory& dir) {
    // The program's path comes first as the command, then the arguments. Runs given the same
    // directory share one home, so what one run leaves there is present for the next.
    std::vector<std::string> command{trevanoProgram().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return trevano::testing::runToEnd(command, dir.path());
}

// ---- A reader for the program's flat JSON objects, independent of the program's writer.

struct Value {
    // Tells which member holds the value: text for String, number for Number. A Bool is kept in
    // number as 1 or 0, so tests can compare it like a number; Null leaves both at their defaults.
    enum Kind { String, Number, Bool, Null } kind = Null;
    std::string text;
    double number = 0;
};
using Object = std::map<std::string, Value>;

// Appends one code point as one to four bytes: the lead byte carries the top bits, each later byte
// six more. 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9; 0x1F600 takes the last branch
// and gives F0 9F 98 80.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A strict reader with one cursor over one line of output. Each method consumes what it recognises
// and gives nullopt on the first thing it does not accept, which object() passes on. After a
// failure the cursor stays where it stopped, so a Reader serves for one object() call.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    // Reads one object that must fill the whole text. No blanks are skipped, and nested objects
    // and arrays are refused because value() does not know them.
    std::optional<Object> object() {
        Object result;
        if (!take('{')) return std::nullopt;
        if (take('}')) return done(result);
        // A comma must be followed by another key: in {"a":1,} the next string() meets the brace
        // and the object is refused.
        do {
            auto key = string();
            if (!key || !take(':')) return std::nullopt;
            auto value = this->value();
            // A key given twice is refused, where a plain map assignment would quietly keep the
            // last value.
            if (!value || result.count(*key)) return std::nullopt;
            result[*key] = *value;
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return done(result);
    }

private:
    // Accepts the object only if the cursor has reached the end, so {}x or two objects on one line
    // fail.
    std::optional<Object> done(const Object& o) {
        return at_ == s_.size() ? std::optional<Object>(o) : std::nullopt;
    }
    // Moves the cursor only on a match, so a caller can try one character and then another. At the
    // end of the text it gives false.
    bool take(char c) {
        if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
        return false;
    }
    std::optional<std::uint32_t> hex4() {
        if (at_ + 4 > s_.size()) return std::nullopt;
        const std::string digits = s_.substr(at_, 4);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return std::nullopt;
        }
        at_ += 4;
        return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    }
    // Reads a quoted string and gives it decoded to UTF-8. Bytes from 0x20 up are taken as they
    // stand, also those beyond ASCII; that the program writes plain ASCII is checked by the test,
    // not here.
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (at_ < s_.size() && s_[at_] != '"') {
            // Unsigned, so that a byte above 0x7F is not taken for a negative number and refused
            // as a control character.
            const auto c = static_cast<unsigned char>(s_[at_++]);
            if (c < 0x20) return std::nullopt;  // control characters must be escaped
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last character has nothing to escape.
            if (at_ >= s_.size()) return std::nullopt;
            const char e = s_[at_++];
            // The two strings run in parallel: a letter's place in the first is the place of its
            // meaning in the second. 't' is at index 7 in one, the tab at index 7 in the other.
            const std::string simple = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (simple.find(e) != std::string::npos) {
                out += meant[simple.find(e)];
            } else if (e == 'u') {
                auto c1 = hex4();
                if (!c1) return std::nullopt;
                std::uint32_t code = *c1;
                if (code >= 0xD800 && code < 0xDC00) {
                    if (!take('\\') || !take('u')) return std::nullopt;
                    auto c2 = hex4();
                    if (!c2 || *c2 < 0xDC00 || *c2 > 0xDFFF) return std::nullopt;
                    code = 0x10000 + ((code - 0xD800) << 10) + (*c2 - 0xDC00);
                }
                appendUtf8(out, code);
            } else {
                return std::nullopt;
            }
        }
        // The loop also ends when the text runs out; this refuses a string that was never closed.
        if (!take('"')) return std::nullopt;
        return out;
    }
    // Tries a string, then the three words, then a number. What fits none of them, such as a
    // nested object, an array or nan, fails at the number pattern.
    std::optional<Value> value() {
        Value v;
        if (at_ < s_.size() && s_[at_] == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            v.kind = Value::String;
            v.text = *text;
            return v;
        }
        for (const char* word : {"true", "false", "null"}) {
            // The comparison stops at the end of the text, so a word cut short does not match. The
            // cursor never passes the end, which compare() would answer with an exception.
            if (s_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                // The first letter tells the three words apart: n is Null, t and f are Bool, and
                // only t stores 1.
                v.kind = word[0] == 'n' ? Value::Null : Value::Bool;
                v.number = word[0] == 't';
                return v;
            }
        }
        // The JSON form of a number: no plus sign in front, no leading zero, digits on both sides
        // of the point. Of 01 only the 0 matches, and object() then refuses the 1, which is
        // neither a comma nor a closing brace.
        static const std::regex number(R"(^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
        std::smatch m;
        // Kept in a variable because the match refers to the characters of this string and is read
        // after the search.
        const std::string rest = s_.substr(at_);
        if (!std::regex_search(rest, m, number)) return std::nullopt;
        v.kind = Value::Number;
        v.number = std::stod(m.str());
        at_ += static_cast<std::size_t>(m.length());
        return v;
    }

    // Held by reference: the text must outlive the Reader. A temporary is enough when object() is
    // called in the same expression, as the tests do.
    const std::string& s_;
    std::size_t at_ = 0;
};

class TrevanoTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef TREVANO_CROSS_BUILD
        GTEST_SKIP() << "the program is run as a child process only in native builds";
#endif
        if (!fs::exists(trevanoProgram())) GTEST_SKIP() << "no program at " << trevanoProgram();
    }
    // Made anew for each test and shared by all runs within it, as their home and as the place for
    // their files.
    ScratchDirectory dir;
};

// Checks the contract for scripts that call the program: 0 with nothing on standard error, 1 for a
// failure with exactly one line, 2 for a mistake in the command line with that line and the usage
// line.
TEST_F(TrevanoTool, ExitStatusesAndFlagChecks) {
    // One command line and its outcome. For status 0 the text is not looked at, since standard
    // error must then be empty.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;  // in the first line on standard error
    };
    // The parent directory does not exist, so the log file cannot be created there.
    const std::string noDirectory = (dir.path() / "missing" / "sdk.log").string();
    const std::vector<Case> cases{
        {{}, 0, ""},
        {{"swipe", "--second-model"}, 0, ""},
        {{"battery", "--emulator"}, 0, ""},
        {{"scan", "--barcode", "X-1"}, 0, ""},
        {{"--help"}, 0, ""},
        // Failures: one line.
        {{"--firmware", "1.5.9"},
         1,
         "the decoder did not connect: "
         "ProtocolConnectionStatusUnableToConnectIncompatibleSledFirmware"},
        {{"--firmware", "abc"}, 1, "IncompatibleSledFirmware (the sled reports firmware abc)"},
        {{"scan", "--connect", "tcp:127.0.0.1:1"}, 1, "cannot connect to tcp:127.0.0.1:1"},
        {{"--log", noDirectory}, 1, "cannot write the log to " + noDirectory},
        {{"upgrade", (dir.path() / "none.txt").string()}, 1, "refused: cannot read"},
        {{"upgrade", "--connect", "tcp:127.0.0.1:1", "image.txt"},
         1,
         "cannot connect to tcp:127.0.0.1:1"},
        // Nothing listens on port 1: said as such, not as a refused command.
        {{"emulator-send", "--port", "1", "text"}, 1, "127.0.0.1:1: Connection refused"},
        // Mistakes in the command line: a line saying what, then the usage line.
        {{"--firmware"}, 2, "--firmware"},
        {{"battery", "--connect"}, 2, "--connect"},
        {{"--second-model", "--emulator"}, 2, "--second-model"},
        {{"--emulator", "--connect", "tcp:127.0.0.1:7878"}, 2, "--connect"},
        {{"scan", "--connect", "tcp:127.0.0.1:7878", "--firmware", "1.6.2"}, 2, "--firmware"},
        {{"--emulator", "scan"}, 2, "goes after the subcommand"},
        {{"--seconds", "1e8"}, 2, "--seconds"},
        {{"--seconds", "nan"}, 2, "--seconds"},
        {{"--seconds", "-1"}, 2, "--seconds"},
        {{"--bogus"}, 2, "--bogus"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"upgrade"}, 2, "FILE"},
        {{"upgrade", "--second-model", "--connect", "tcp:127.0.0.1:7878", "image.txt"},
         2,
         "--connect"},
        {{"emulator", "--port", "0"}, 2, "--port"},
        {{"emulator-send", "--port", "x", "text"}, 2, "--port"},
        {{"sled", "--listen"}, 2, "--listen"},
        // A malformed address is a mistake in the command line too.
        {{"scan", "--connect", "bogus"}, 2, "--connect: bad address \"bogus\""},
        {{"upgrade", "--connect", "tcp:nowhere", "image.txt"}, 2, "--connect: bad address"},
        // An option before a subcommand that has none of its own, refused as after it.
        {{"--json", "sled"}, 2, "--json"},
        {{"sled", "--json"}, 2, "--json"},
        {{"--verbose", "emulator-send", "text"}, 2, "--verbose"},
    };
    for (const Case& c : cases) {
        // The command line put together again for the messages, so that a failure in the table
        // shows which case it was.
        std::string shown;
        for (const std::string& a : c.arguments) shown += " " + a;
        const trevano::testing::ProgramRun r = runTrevano(c.arguments, dir);
        EXPECT_EQ(r.status, c.status) << "trevano" << shown << "\n" << r.out << r.err;
        const std::vector<std::string> err = trevano::testing::linesOf(r.err);
        if (c.status == 0) {
            EXPECT_TRUE(err.empty()) << "trevano" << shown << "\n" << r.err;
            continue;
        }
        // An assertion that stops the test, because the next line reads the first element; the
        // count of two below guards err[1] in the same way.
        ASSERT_FALSE(err.empty()) << "trevano" << shown;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << "trevano" << shown << "\n" << r.err;
        if (c.status == 1) {
            EXPECT_EQ(err.size(), 1u) << "trevano" << shown << "\n" << r.err;
        } else {
            ASSERT_EQ(err.size(), 2u) << "trevano" << shown << "\n" << r.err;
            // rfind with position 0 can match only at the start, so this asks whether the line
            // begins with the usage text.
            EXPECT_EQ(err[1].rfind("usage: trevano", 0), 0u) << "trevano" << shown;
        }
    }
}

// Every line must read back as one object through the independent reader above: first with a
// barcode chosen to need each kind of escape, then over the events of the whole demo, then for a
// run that fails.
TEST_F(TrevanoTool, JsonGivesOneObjectPerEventThatReadsBack) {
    // Quotes, a backslash, control bytes, non-ASCII text, a character beyond the 16-bit range and
    // a byte that is not UTF-8.
    const std::string barcode = "a\"b\\c\td\x01\x1f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80 \xff!";
    // The barcode comes back unchanged but for its invalid byte 0xFF, which turns into U+FFFD, the
    // bytes EF BF BD. It holds no zero byte, since a command-line argument cannot carry one.
    const std::string expected =
        "a\"b\\c\td\x01\x1f\x7f caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd!";

    const trevano::testing::ProgramRun scan =
        runTrevano({"scan", "--json", "--barcode", barcode, "--barcode", "plain"}, dir);
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::vector<std::string> barcodes;
    for (const std::string& l : trevano::testing::linesOf(scan.out)) {
        // The bounds leave out 0x7F as well as control and non-ASCII bytes, so all of these have
        // to arrive as escapes and the reader has to decode them.
        for (unsigned char c : l) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << l;  // plain ASCII
        const std::optional<Object> o = Reader(l).object();
        ASSERT_TRUE(o) << l;
        // Other events of the run are only checked for form. A line without "event" makes at()
        // throw, which fails the test.
        if (o->at("event").text != "barcode") continue;
        barcodes.push_back(o->at("text").text);
        EXPECT_EQ(o->at("symbology").text, "SymbologyCode128");  // the virtual engine's default
    }
    // Both barcodes, once each and in the order of the command line.
    EXPECT_EQ(barcodes, (std::vector<std::string>{expected, "plain"}));

    const trevano::testing::ProgramRun demo = runTrevano({"--json"}, dir);
    ASSERT_EQ(demo.status, 0) << demo.err;
    double last = 0;
    std::set<std::string> events;
    std::vector<std::string> cards;
    for (const std::string& l : trevano::testing::linesOf(demo.out)) {
        const std::optional<Object> o = Reader(l).object();
        ASSERT_TRUE(o) << l;
        ASSERT_EQ(o->at("time").kind, Value::Number) << l;
        // Time may stand still between two events but never go back.
        EXPECT_GE(o->at("time").number, last) << l;
        last = o->at("time").number;
        ASSERT_EQ(o->at("event").kind, Value::String) << l;
        const std::string& event = o->at("event").text;
        events.insert(event);
        // A swipe event without card fields is allowed and passed over; the check after the loop
        // makes sure that at least one had them.
        if (event == "swipe" && o->count("card")) {
            cards.push_back(o->at("card").text);
            // Only the first card's fields are known here in full; later cards are just collected.
            if (cards.size() == 1) {
                // The card fields as msrCardFieldsReceived gives them, number masked.
                EXPECT_EQ(o->at("surname").text, "TEST") << l;
                EXPECT_EQ(o->at("first_name").text, "VISA") << l;
                EXPECT_EQ(o->at("expiry_year").number, 29) << l;
                EXPECT_EQ(o->at("expiry_month").number, 12) << l;
                EXPECT_EQ(o->at("service_code").text, "101") << l;
            }
        }
        // This event and the next must carry names when they come, but their coming is not
        // demanded: neither is in the list below.
        if (event == "decoder_start") {
            EXPECT_EQ(o->at("status").text, "ProtocolConnectionStatusConnected");
        }
        if (event == "high_priority_symbology") {
            EXPECT_EQ(o->at("symbology").text, "SymbologyQRCodeAndMicroQRCode");
        }
    }
    // Each of these must occur at least once; their order is not checked.
    for (const char* e : {"connected", "identity", "barcode", "swipe", "battery_voltage",
                          "battery_status", "low_battery_warning", "disconnected"}) {
        EXPECT_TRUE(events.count(e)) << e;
    }
    ASSERT_FALSE(cards.empty());
    // The first six and the last four of the sixteen digits stay, and the six between are masked.
    EXPECT_EQ(cards[0], "411111******1111");
    // Looks through the whole output, not just the card field, so that the full number cannot slip
    // out in another event.
    EXPECT_EQ(demo.out.find("4111111111111111"), std::string::npos);

    // A failure is an event too, besides its line on standard error.
    const trevano::testing::ProgramRun old = runTrevano({"--json", "--firmware", "1.5.9"}, dir);
    EXPECT_EQ(old.status, 1);
    // The failure must be the last event written, so the last line is the one read.
    const std::optional<Object> last_line =
        Reader(trevano::testing::linesOf(old.out).back()).object();
    ASSERT_TRUE(last_line);
    EXPECT_EQ(last_line->at("event").text, "failure");
}

// Three runs, one for each place the log can go: nowhere by default, a file with --log, standard
// error with --verbose. Standard output stays free of it in all three.
TEST_F(TrevanoTool, TheSdkLogGoesOnlyWhereAskedAndOnVirtualTime) {
    // Matches a calendar date and time of day. Virtual time counts seconds from the start, so such
    // a stamp would mean that the real clock was read.
    const std::regex wallClock(R"(\d{4}-\d\d-\d\d \d\d:\d\d)");
    const std::string sdkLine = "Trevano SDK Version";  // among the facade's start-up lines

    const trevano::testing::ProgramRun quiet = runTrevano({}, dir);
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find(sdkLine), std::string::npos);
    EXPECT_EQ(quiet.out.find("WeakZeroingDelegateNode"), std::string::npos);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    EXPECT_FALSE(std::regex_search(quiet.out, wallClock));

    const std::string file = (dir.path() / "sdk.log").string();
    const trevano::testing::ProgramRun logged = runTrevano({"--log", file}, dir);
    ASSERT_EQ(logged.status, 0);
    // Logging must not change a byte of the normal output. The comparison also needs two runs of
    // the demo to print the same text, times included, so a wall-clock value in the output would
    // break it.
    EXPECT_EQ(logged.out, quiet.out);
    EXPECT_TRUE(logged.err.empty()) << logged.err;
    const std::string log = ChildProcess::contents(file);
    EXPECT_NE(log.find(sdkLine), std::string::npos) << log;
    EXPECT_FALSE(std::regex_search(log, wallClock)) << log;
    // The log opens at virtual time zero: its very first characters are the stamp of 0.000
    // seconds.
    EXPECT_EQ(log.rfind("[   0.000 s] ", 0), 0u) << log;

    const trevano::testing::ProgramRun verbose = runTrevano({"scan", "--verbose"}, dir);
    ASSERT_EQ(verbose.status, 0);
    EXPECT_NE(verbose.err.find(sdkLine), std::string::npos);
    EXPECT_EQ(verbose.out.find(sdkLine), std::string::npos);
}

// The same demands on the text output for the default run, the second model and the emulator:
// statuses and symbologies by name, never as bare numbers, and no event line repeated.
TEST_F(TrevanoTool, PrintsNamesNotNumbersAndEachEventOnce) {
    // The first element names its type because the list's type is taken from it; the braces after
    // it could not supply one.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--second-model"}, {"--emulator"}}) {
        const trevano::testing::ProgramRun r = runTrevano(arguments, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ProtocolConnectionStatusConnected"), std::string::npos);
        EXPECT_NE(r.out.find("SymbologyQRCodeAndMicroQRCode"), std::string::npos);
        EXPECT_EQ(r.out.find("symbology number"), std::string::npos);
        EXPECT_FALSE(std::regex_search(r.out, std::regex(R"(status \d)"))) << r.out;
        EXPECT_EQ(r.out.find("unknown ("), std::string::npos);
        // The same event at the same instant, once.
        std::set<std::string> seen;
        for (const std::string& l : trevano::testing::linesOf(r.out)) {
            if (l.find("] event: ") == std::string::npos) continue;
            // The whole line is compared, stamp included, so the same event at a later time is a
            // different line. insert() gives false for one already seen.
            EXPECT_TRUE(seen.insert(l).second) << "twice: " << l;
        }
    }
}

// Runs each command line twice, as JSON for the exact fields and as text for what a person reads.
TEST_F(TrevanoTool, BatteryShowsThePercentageOnBothModels) {
    struct Case {
        std::vector<std::string> arguments;
        bool fromVoltage;  // the first model's percentage is read off its voltage
    };
    for (const Case& c : {Case{{"battery"}, true}, Case{{"battery", "--second-model"}, false},
                          Case{{}, true}, Case{{"--second-model"}, false}}) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " " + a;
        // The option is added at the end because options go after the subcommand: the first case
        // becomes battery --json.
        std::vector<std::string> json = c.arguments;
        json.push_back("--json");
        const trevano::testing::ProgramRun r = runTrevano(json, dir);
        ASSERT_EQ(r.status, 0) << shown << "\n" << r.err;
        int withPercent = 0;
        for (const std::string& l : trevano::testing::linesOf(r.out)) {
            const std::optional<Object> o = Reader(l).object();
            ASSERT_TRUE(o) << l;
            // A battery state may come without a percentage, before one is known; only those that
            // have it are checked and counted.
            if (o->at("event").text != "battery_state" || !o->count("percent")) continue;
            ++withPercent;
            EXPECT_GE(o->at("percent").number, 0) << l;
            EXPECT_LE(o->at("percent").number, 100) << l;
            // The field is a JSON true or false, which the reader stores as 1 or 0, so it can be
            // compared as a number.
            EXPECT_EQ(o->at("percent_from_voltage").number, c.fromVoltage ? 1 : 0) << l;
            EXPECT_EQ(o->at("charge_status").kind, Value::String) << l;
        }
        // Without this the loop would pass just as well if no state ever carried a percentage.
        EXPECT_GT(withPercent, 0) << "trevano" << shown << "\n" << r.out;

        // The text shows it too: each state, and the summary of the battery demo.
        const trevano::testing::ProgramRun text = runTrevano(c.arguments, dir);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(event: battery \d+ %)"))) << text.out;
        // The run without arguments is not asked for the summary line; the other three must end it
        // with two words and a whole percentage.
        if (!c.arguments.empty()) {
            EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(\] battery: \w+, \w+, \d+ %\n)")))
                << text.out;
        }
    }
}

}  // namespace
