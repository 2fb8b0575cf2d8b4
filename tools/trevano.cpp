// trevano: shows the SDK at work. By default it drives the real-sled backend against the built-in
// virtual sled; --emulator uses the emulated backend that simulator hosts get, and --connect a
// sled served over the link. With the built-in sled everything runs on the virtual clock, so a
// run takes a moment and prints the same every time.
//
// Exit status: 0 success, 1 a failure (one line on standard error), 2 a mistake in the command
// line (a line saying what, then the usage line).

// GCC 12 sees a null dereference in the parser's inlined string splitting that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "demo.h"
#include "emulator.h"
#include "output.h"
#include "replay.h"
#include "sled.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/StreamLink.h"
#include "upgrade.h"

namespace {

using namespace trevano;
using namespace trevano::tool;

// Turns one command line into one run. main declares CLI11 options that write straight into local
// structs, parses, refuses misplaced options that the parser lets through, picks the clock, opens
// the log and hands the filled struct to one run function, whose result becomes the exit status.
// The program itself and demo, scan, swipe and battery share one SledChoice, so what was asked is
// found in the same place wherever the option stood. This table gives usage lines by subcommand
// name, the empty name standing for mistakes made before one was chosen. It is read with at(),
// which throws on an unknown name, so a new subcommand needs a row.
const std::map<std::string, std::string> kUsage = {
    {"",
     "usage: trevano [SUBCOMMAND] [OPTIONS]; without one, demo (trevano --help lists them, "
     "trevano demo --help the demo's options)"},
    {"demo",
     "usage: trevano [demo] [--emulator | --connect ADDRESS] [--second-model] [--firmware REV] "
     "[--seconds N] [--capture FILE [--clear-card-data]] [--json] [--log FILE] [--verbose]"},
    {"scan",
     "usage: trevano scan [--emulator | --connect ADDRESS] [--second-model] [--firmware REV] "
     "[--barcode TEXT]... [--seconds N] [--capture FILE [--clear-card-data]] [--json] [--log FILE] "
     "[--verbose]"},
    {"swipe",
     "usage: trevano swipe [--emulator | --connect ADDRESS] [--second-model] [--firmware REV] "
     "[--seconds N] [--capture FILE [--clear-card-data]] [--json] [--log FILE] [--verbose]"},
    {"battery",
     "usage: trevano battery [--emulator | --connect ADDRESS] [--second-model] [--firmware REV] "
     "[--seconds N] [--capture FILE [--clear-card-data]] [--json] [--log FILE] [--verbose]"},
    {"upgrade",
     "usage: trevano upgrade [--second-model | --connect ADDRESS [--back-within N]] "
     "[--key PUBLIC.pem] [--json] [--log FILE] [--verbose] FILE"},
    {"emulator",
     "usage: trevano emulator [--port N] [--seconds N] [--json] [--log FILE] [--verbose]"},
    {"emulator-send", "usage: trevano emulator-send [--port N] TEXT"},
    {"replay", "usage: trevano replay [--json] [--log FILE] [--verbose] FILE"},
    {"sled",
     "usage: trevano sled [--listen ADDRESS] [--allow-remote] [--script FILE] [--bare] "
     "[--second-model] [--firmware REV] [--log FILE] [--verbose]"},
};

// A number of seconds up to a day, parsed whole; `atOnce`: 0 is allowed. Not NaN, not infinite:
// the run would never end.
CLI::Validator secondsUpToADay(bool atOnce, const char* name) {
    // atOnce is captured by value because the lambda outlives this call inside the validators made
    // from it.
    return CLI::Validator(
        [atOnce](std::string& value) {
            // These starting values make a failed parse fail the test below: when stod throws on
            // "abc", end stays 0 and seconds stays -1. An empty value has end equal to its size,
            // so there it is the -1 that gets it refused.
            std::size_t end = 0;
            double seconds = -1;
            try {
                seconds = std::stod(value, &end);
            } catch (const std::exception&) {
            }
            // The test asks whether the value is in range, not whether it is out of it:
            // comparisons with NaN are false, so NaN is refused here. Infinity passes this half
            // and fails the upper bound.
            const bool low = atOnce ? seconds >= 0 : seconds > 0;
            // stod stops at the first character it can't use, so "5s" gives 5 with end 1 while the
            // size is 2, and is refused.
            if (end != value.size() || !(low && seconds <= 86400)) {
                return std::string(
                           atOnce ? "needs a number of seconds from 0 to 86400, not "
                                  : "needs a number of seconds above 0 and up to 86400, not ") +
                       value;
            }
            // An empty string is how a CLI11 validator accepts a value; other text becomes the
            // error message.
            return std::string();
        },
        "", name);
}

const CLI::Validator kSeconds = secondsUpToADay(true, "seconds");
// A deadline: no "at once" either.
const CLI::Validator kDeadline = secondsUpToADay(false, "deadline");

// A malformed address to connect to is a mistake in the command line, not a failure to connect.
const CLI::Validator kConnectAddress(
    [](std::string& value) {
        // Only the form of the address is looked at during parsing. No connection is tried, so a
        // well-formed address with nobody listening passes here.
        std::string error;
        return host::StreamLink::isWellFormedAddress(value, false, &error) ? std::string() : error;
    },
    "", "address");

// An empty --log value would otherwise look the same to main as no --log, since Common marks
// "none" with an empty string.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); },
    "", "not empty");

// One object is bound both to the program's own options and to those of the subcommands, so main
// reads the result without asking which side of the subcommand the flag stood on.
struct Common {
    bool json = false;
    bool verbose = false;
    std::string logFile;  // none when empty
};

// --json, --log and --verbose, taken before the subcommand and after it alike.
void addCommon(CLI::App& app, Common& common, bool json = true) {
    // With json false the option is not declared at all, so the parser refuses it after the
    // subcommand, and main's check of flags placed before it finds it absent.
    if (json) app.add_flag("--json", common.json, "one JSON object per event on standard output");
    app.add_option("--log", common.logFile, "write the SDK's own log lines to FILE")
        ->type_name("FILE")
        ->check(kNotEmpty);
    app.add_flag("-v,--verbose", common.verbose, "write the SDK's own log lines to standard error");
}

// The options that choose the sled. Those of the program itself stand for the demo.
std::vector<CLI::Option*> addSledOptions(CLI::App& app, SledChoice& choice,
                                         std::string& connectAddress) {
    CLI::Option* emulator =
        app.add_flag("--emulator", choice.emulator,
                     "use the emulated-sled backend (as on a simulator host); no virtual sled");
    CLI::Option* connect =
        app.add_option("--connect", connectAddress,
                       "drive the sled served at ADDRESS (tcp:HOST:PORT, unix:PATH or "
                       "serial:DEVICE) instead of the built-in one")
            ->type_name("ADDRESS")
            ->check(kConnectAddress);
    CLI::Option* second =
        app.add_flag("--second-model", choice.secondModel,
                     "present the second sled model (smart battery) instead of the first");
    // The default named in the help is plain text. The value used is whatever choice holds before
    // parsing, so the two have to be changed together.
    CLI::Option* firmware =
        app.add_option("--firmware", choice.firmware,
                       "the firmware revision the virtual sled reports (default 1.6.2)")
            ->type_name("REV");
    CLI::Option* seconds =
        app.add_option("--seconds", choice.seconds,
                       "how long to keep watching for events at the end, 0 to 86400 (default 3)")
            ->type_name("N")
            ->check(kSeconds);
    // The emulated backend has no virtual sled to shape, and neither has a sled over the link.
    emulator->excludes(connect)->excludes(second)->excludes(firmware);
    // CLI11 records an exclusion on both options, so each pair is named once. --second-model and
    // --firmware still go together, and --seconds goes with all of them.
    connect->excludes(second)->excludes(firmware);
    // The order matters to main, which takes element 0 as --emulator and element 1 as --connect
    // when it adds exclusions of its own.
    return {emulator, connect, second, firmware, seconds};
}

// Prints the reason, then the usage line, and returns the status so that main can return the call
// itself. An empty subcommand gives "trevano: reason", and "scan" gives "trevano scan: reason".
int usageError(const std::string& subcommand, const std::string& reason) {
    std::fprintf(stderr, "trevano%s%s: %s\n", subcommand.empty() ? "" : " ", subcommand.c_str(),
                 reason.c_str());
    std::fprintf(stderr, "%s\n", kUsage.at(subcommand).c_str());
    return 2;
}

}  // namespace

// The options keep references to the locals declared here, so those must be declared before the
// options bound to them and stay in place until parsing is done.
int main(int argc, char** argv) {
    // Before anything logs: the SDK's lines stay out of the program's output unless asked for.
    LogRoute log;

    CLI::App app{
        "Shows the SDK at work against the built-in virtual sled: the sled's identity, "
        "the decoder and its barcodes, the card reader and its swipes (card numbers "
        "masked), power management and the battery. Without a subcommand: demo.",
        "trevano"};
    // Zero is allowed so that a plain "trevano" runs the demo; a second subcommand is not.
    app.require_subcommand(0, 1);
    Common common;
    addCommon(app, common);
    SledChoice choice;
    std::string connectAddress;
    // Kept for a check after parsing: these options are valid only when no subcommand follows,
    // which the parser does not enforce.
    const std::vector<CLI::Option*> topLevelSledOptions =
        addSledOptions(app, choice, connectAddress);

    // These four differ only in name, help text and scan's --barcode, and they fill the same
    // choice.
    for (const auto& [name, description] : std::vector<std::pair<std::string, std::string>>{
             {"demo", "everything the SDK does, against the built-in virtual sled (the default)"},
             {"scan", "start the decoder and show barcodes"},
             {"swipe", "start the card reader and show swipes, card numbers masked"},
             {"battery", "show the battery as the sled runs it down and charges it again"}}) {
        CLI::App* run = app.add_subcommand(name, description);
        addCommon(*run, common);
        const std::vector<CLI::Option*> options = addSledOptions(*run, choice, connectAddress);
        // Excludes --emulator (element 0) but not --connect, so a run against a sled over the link
        // can be captured too.
        CLI::Option* capture =
            run->add_option("--capture", choice.capture,
                            "capture the run's traffic to FILE (pcapng; trevano replay FILE "
                            "plays it back)")
                ->type_name("FILE")
                ->check(kNotEmpty)
                ->excludes(options[0]);
        // Given without --capture this is a usage error, not a flag without effect.
        run->add_flag("--clear-card-data", choice.clearCardData,
                      "write the card data of swipes to the capture unmasked")
            ->needs(capture);
        if (name == "scan") {
            // Without allow_extra_args(false) a list option would also take the plain words after
            // its first value. This way each --barcode adds one text, and "--barcode A --barcode
            // B" gives two. It is refused with --emulator and --connect.
            run->add_option("--barcode", choice.barcodes,
                            "scan TEXT on the virtual sled instead of the samples (repeatable)")
                ->type_name("TEXT")
                ->allow_extra_args(false)
                ->excludes(options[0])
                ->excludes(options[1]);
        }
    }

    UpgradeOptions upgrade;
    CLI::App* upgradeApp =
        app.add_subcommand("upgrade", "upgrade the virtual sled's firmware from FILE");
    addCommon(*upgradeApp, common);
    CLI::Option* upgradeSecond =
        upgradeApp->add_flag("--second-model", upgrade.secondModel,
                             "upgrade the second sled model, which takes a signed binary image "
                             "(the first takes a TI-TXT text image)");
    // A string of its own, apart from connectAddress: upgrade does not use SledChoice, and the
    // address is copied into its options after parsing.
    std::string upgradeConnect;
    CLI::Option* upgradeConnectOption =
        upgradeApp
            ->add_option("--connect", upgradeConnect,
                         "upgrade a sled served over the link (trevano sled) instead of the "
                         "built-in one; its own model decides the image kind")
            ->type_name("ADDRESS")
            ->check(kConnectAddress)
            ->excludes(upgradeSecond);
    // Uses kDeadline where the other durations use kSeconds, so 0 is refused here.
    upgradeApp
        ->add_option("--back-within", upgrade.backWithin,
                     "with --connect: how long a sled that went away mid-transfer is waited for, "
                     "more than 0 and up to 86400 seconds (default 5)")
        ->type_name("N")
        ->check(kDeadline)
        ->needs(upgradeConnectOption);
    upgradeApp
        ->add_option("--key", upgrade.key,
                     "verify the signature with this P-256 public key (PEM) instead of the "
                     "built-in one")
        ->type_name("PUBLIC.pem");
    // A missing FILE is raised by the parser and so ends as a usage error with status 2.
    upgradeApp->add_option("FILE", upgrade.file, "the firmware image")->required();

    EmulatorServerOptions server;
    CLI::App* emulatorApp = app.add_subcommand(
        "emulator", "serve the emulated sled's command server until interrupted");
    addCommon(*emulatorApp, common);
    emulatorApp->add_option("--port", server.port, "the port (default: the emulator's settings)")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    emulatorApp->add_option("--seconds", server.seconds, "stop after N seconds")
        ->type_name("N")
        ->check(kSeconds);

    int sendPort = 6000;
    std::string sendText;
    CLI::App* sendApp = app.add_subcommand(
        "emulator-send", "send one command to a running emulator's command server");
    sendApp->add_option("--port", sendPort, "the server's port (default 6000)")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    sendApp->add_option("TEXT", sendText, "the command text")->required();

    ReplayOptions replay;
    CLI::App* replayApp = app.add_subcommand(
        "replay", "feed a capture back through the SDK's processors and show their callbacks");
    addCommon(*replayApp, common);
    replayApp->add_option("FILE", replay.file, "the capture (pcapng)")->required();

    SledOptions sled;
    std::string script;
    CLI::App* sledApp =
        app.add_subcommand("sled", "serve the virtual sled over a link, driven by a script");
    addCommon(*sledApp, common, false);
    // The help text is built before parsing, so sled.listen still holds the struct's default and
    // the two can't drift apart.
    sledApp
        ->add_option("--listen", sled.listen,
                     "the address to serve at (default " + sled.listen +
                         "; tcp:HOST:PORT, unix:PATH or serial:DEVICE)")
        ->type_name("ADDRESS")
        ->check(kNotEmpty);
    sledApp->add_flag("--allow-remote", sled.allowRemote,
                      "allow a TCP address other than loopback");
    // Kept because sled.script is an optional: main sets it only if this option was given, and
    // runSled reads standard input when it is unset.
    CLI::Option* scriptOption =
        sledApp->add_option("--script", script, "scripted actions from FILE, not standard input")
            ->type_name("FILE")
            ->check(kNotEmpty);
    sledApp->add_flag("--bare", sled.bare, "no scan engine, card reader or PM controller");
    sledApp->add_flag("--second-model", sled.secondModel, "the second sled model");
    sledApp->add_option("--firmware", sled.firmware, "the firmware revision it reports")
        ->type_name("REV");

    std::string subcommand;
    // The two help exceptions derive from ParseError, so they must be caught first; otherwise
    // asking for help would be reported as a mistake with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The subcommands recognised before the error are still listed, so "trevano scan --seconds
        // x" gets scan's usage line and not the general one.
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        return usageError(chosen.empty() ? "" : chosen.front()->get_name(), e.what());
    }
    if (!app.get_subcommands().empty()) subcommand = app.get_subcommands().front()->get_name();
    // "trevano --seconds 5 scan" is refused with a hint to write "trevano scan --seconds". For a
    // subcommand such as upgrade, which does not read choice, the value would otherwise be dropped
    // without a word.
    for (CLI::Option* option : topLevelSledOptions) {
        if (!subcommand.empty() && option->count() > 0) {
            return usageError(subcommand, option->get_name() +
                                              " goes after the subcommand: trevano " + subcommand +
                                              " " + option->get_name());
        }
    }
    // --json, --log and --verbose before a subcommand that has no such option of its own: refused
    // there as after it.
    if (!subcommand.empty()) {
        // Catches "trevano --json sled", as well as all three flags before emulator-send, which
        // declares none of them.
        const CLI::App* chosen = app.get_subcommands().front();
        for (const char* name : {"--json", "--log", "--verbose"}) {
            const CLI::Option* option = app.get_option_no_throw(name);
            if (option && option->count() > 0 && !chosen->get_option_no_throw(name)) {
                return usageError(subcommand, std::string(name) + ": trevano " + subcommand +
                                                  " has no such option");
            }
        }
    }
    // From here on a plain "trevano" and "trevano demo" are the same run. The checks above need
    // subcommand to stay empty for the first.
    const std::string key = subcommand.empty() ? "demo" : subcommand;
    // Copied only when given, because a set connect also selects the real clock below.
    if (!connectAddress.empty()) choice.connect = connectAddress;
    if (!upgradeConnect.empty()) upgrade.connect = upgradeConnect;
    if (scriptOption->count() > 0) sled.script = script;

    // The built-in sled runs on the virtual clock; a sled over the link, the emulator's command
    // server and the served sled live in real time.
    const bool realTime = choice.connect || upgrade.connect || key == "emulator" ||
                          key == "emulator-send" || key == "sled";
    // Must come before the run functions start using the queue. runSled and connectSled need the
    // real clock; an upgrade without --connect and a replay run on the virtual one.
    if (!realTime) host::MainQueue::main().useVirtualClock();

    Output out(key == "demo" ? "trevano" : "trevano " + key, common.json);
    out.setUsage(kUsage.at(key));
    std::string error;
    // An empty logFile can only mean that --log was not given, since kNotEmpty refuses an empty
    // value.
    if (!log.open(
            !common.logFile.empty() ? std::optional<std::string>(common.logFile) : std::nullopt,
            common.verbose, out, &error)) {
        return out.fail(error);
    }

    if (key == "demo") return runDemo(choice, out);
    if (key == "scan") return runScan(choice, out);
    if (key == "swipe") return runSwipe(choice, out);
    if (key == "battery") return runBattery(choice, out);
    if (key == "upgrade") return runUpgrade(upgrade, out, log);
    if (key == "emulator") return runEmulatorServer(server, out);
    if (key == "emulator-send") return runEmulatorSend(sendPort, sendText, out);
    if (key == "replay") return runReplay(replay, out);
    // Reached only for "sled", the one name not tested above. A new subcommand needs its own line
    // before this one, or it would serve a sled.
    return runSled(sled);
}
