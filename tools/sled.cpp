// trevano sled: the virtual sled served over the byte-stream link, driven by scripted actions; and
// trevano --connect: the phone's end of that link.
//
// The actions come from --script FILE or, line by line, from standard input. A script is checked
// whole before the sled is served: a bad line is reported with its number and the program exits
// with status 2. On standard input a bad line is reported and skipped. Blank lines and lines that
// begin with '#' are ignored. The program ends when the actions end (end of file), or at once on
// SIGINT or SIGTERM, in the middle of a sleep too; the sled is unplugged and a Unix socket it made
// is removed.

#include "sled.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/StreamLink.h"
#include "trevano_devtools/StreamLinkServer.h"

namespace trevano::tool {

namespace {

// ---- Actions

struct Scan {
    std::string text;
};
struct Swipe {
    sim::TrackMask tracks = sim::kAllTracks;
};
struct Battery {
    int percent = 0;
};
struct Charger {
    bool on = false;
};
struct Unplug {};
struct Plug {};
struct Fault {
    sim::PacketFault fault;
    unsigned count;
};
struct Sleep {
    double seconds;
};
struct Nothing {};  // a blank line or a comment
using Action = std::variant<Nothing, Scan, Swipe, Battery, Charger, Unplug, Plug, Fault, Sleep>;

// The longest sleep one action may ask for: a day.
constexpr double kLongestSleep = 86400.0;

bool parseCount(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoul(text);
    return value <= limit;
}

// One line of the script; none, with *error set, when it is not an action.
std::optional<Action> parseAction(const std::string& raw, std::string* error) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return Nothing{};
    line = line.substr(start);
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    auto fail = [error](const std::string& why) -> std::optional<Action> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto noArguments = [&](Action action) -> std::optional<Action> {
        if (!words.empty()) return fail(verb + " takes nothing after it");
        return action;
    };

    if (verb == "scan") {
        const auto text = line.find_first_not_of(" \t", verb.size());
        if (text == std::string::npos) return fail("scan needs the barcode's text: scan TEXT");
        return Scan{line.substr(text)};
    }
    if (verb == "swipe") {
        if (words.size() > 1) return fail("swipe takes at most one word: swipe [TRACKS]");
        if (words.empty()) return Swipe{};
        Swipe swipe{0};
        for (char c : words[0]) {
            const sim::TrackMask bit = c == '1'   ? sim::kTrack1
                                       : c == '2' ? sim::kTrack2
                                       : c == '3' ? sim::kTrack3
                                                  : 0;
            if (bit == 0 || (swipe.tracks & bit)) {
                return fail("swipe tracks are digits 1, 2 and 3, each at most once (swipe 12)");
            }
            swipe.tracks |= bit;
        }
        return swipe;
    }
    if (verb == "battery") {
        unsigned long percent = 0;
        if (words.size() != 1 || !parseCount(words[0], 100, percent)) {
            return fail("battery needs a percentage from 0 to 100: battery PERCENT");
        }
        return Battery{static_cast<int>(percent)};
    }
    if (verb == "charger") {
        if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
            return fail("charger needs on or off: charger on|off");
        }
        return Charger{words[0] == "on"};
    }
    if (verb == "unplug") return noArguments(Unplug{});
    if (verb == "plug") return noArguments(Plug{});
    if (verb == "fault") {
        unsigned long count = 0;
        if (words.size() != 2 ||
            (words[0] != "drop" && words[0] != "corrupt" && words[0] != "split") ||
            !parseCount(words[1], 1000000, count) || count == 0) {
            return fail("fault needs a kind and a count from 1: fault drop|corrupt|split N");
        }
        const sim::PacketFault fault = words[0] == "drop"      ? sim::PacketFault::Drop
                                       : words[0] == "corrupt" ? sim::PacketFault::Corrupt
                                                               : sim::PacketFault::Split;
        return Fault{fault, static_cast<unsigned>(count)};
    }
    if (verb == "sleep") {
        char* end = nullptr;
        const double seconds = words.size() == 1 ? std::strtod(words[0].c_str(), &end) : -1.0;
        if (words.size() != 1 || end == words[0].c_str() || *end != '\0' ||
            !std::isfinite(seconds) || seconds < 0.0 || seconds > kLongestSleep) {
            return fail("sleep needs a number of seconds from 0 to 86400: sleep SECONDS");
        }
        return Sleep{seconds};
    }
    return fail("unknown action \"" + verb +
                "\" (scan, swipe, battery, charger, unplug, plug, fault, sleep)");
}

// The first model reports its battery as a voltage: a percentage on a discharge curve that
// puts 75% and above at four bars, under 10% at the warning and 3% at the shut-off.
double voltageFor(int percent) {
    struct Point {
        int percent;
        double volts;
    };
    static constexpr Point kCurve[] = {{0, 2.6},  {5, 2.9},  {10, 3.0}, {25, 3.3},
                                       {50, 3.7}, {75, 3.8}, {100, 4.2}};
    for (std::size_t i = 1; i < std::size(kCurve); ++i) {
        if (percent <= kCurve[i].percent) {
            const Point a = kCurve[i - 1];
            const Point b = kCurve[i];
            return a.volts + (b.volts - a.volts) * (percent - a.percent) / (b.percent - a.percent);
        }
    }
    return kCurve[std::size(kCurve) - 1].volts;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void complain(const std::string& line) {
    std::fprintf(stderr, "trevano sled: %s\n", line.c_str());
    std::fflush(stderr);
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Blocks SIGINT and SIGTERM in this thread and in every thread started while it lives (the link's
// among them), so that they reach the program only through Input's signalfd.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked() {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Lines of standard input and the signals that end the program, read on a thread of their own and
// handed to the main queue.
class Input {
public:
    using LineHandler = std::function<void(std::string line)>;

    // With `readStdin` false only the signals are watched.
    Input(bool readStdin, LineHandler onLine, std::function<void()> onEnd)
        : readStdin_(readStdin), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {
        const sigset_t set = endingSignals();
        signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~Input() {
        const char byte = 0;
        [[maybe_unused]] const auto ignored = ::write(wake_[1], &byte, 1);
        thread_.join();
        ::close(signals_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool interrupted() const { return interrupted_; }

private:
    void run() {
        std::string pending;
        bool stdinOpen = readStdin_;
        for (;;) {
            pollfd fds[3] = {
                {wake_[0], POLLIN, 0}, {signals_, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info{};  // taken, so that it is not pending once unblocked
                [[maybe_unused]] const auto ignored = ::read(signals_, &info, sizeof info);
                interrupted_ = true;
                // The program ends now, whatever the actions still wait for (a sleep of a day).
                host::MainQueue::main().stop();
                return;
            }
            if (fds[2].revents) {
                char buffer[4096];
                const long n = ::read(0, buffer, sizeof buffer);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    if (!pending.empty()) post(std::move(pending));
                    stdinOpen = false;
                    host::MainQueue::main().post(onEnd_);
                    continue;  // the signals are still watched
                }
                pending.append(buffer, static_cast<std::size_t>(n));
                for (auto nl = pending.find('\n'); nl != std::string::npos;
                     nl = pending.find('\n')) {
                    post(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
            }
        }
    }
    void post(std::string line) {
        host::MainQueue::main().post(
            [handler = onLine_, line = std::move(line)] { handler(line); });
    }

    bool readStdin_;
    LineHandler onLine_;
    std::function<void()> onEnd_;
    int signals_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> interrupted_{false};
    std::thread thread_;
};

// Carries out the actions in order on the main queue; a sleep holds the ones after it.
class Runner {
public:
    explicit Runner(sim::VirtualSled& sled) : sled_(sled) {}

    void add(Action action) {
        actions_.push_back(std::move(action));
        if (!sleeping_) next();
    }
    void endOfInput() {
        ended_ = true;
        if (!sleeping_ && actions_.empty()) host::MainQueue::main().stop();
    }

private:
    void next() {
        while (!sleeping_ && !actions_.empty()) {
            Action action = std::move(actions_.front());
            actions_.pop_front();
            std::visit([this](auto& a) { run(a); }, action);
        }
        if (!sleeping_ && actions_.empty() && ended_) host::MainQueue::main().stop();
    }

    void run(Nothing&) {}
    void run(Scan& a) {
        sim::ScanEngine* engine = sled_.scanEngine();
        if (!engine) return say("scan: the sled has no scan engine (--bare)");
        say(engine->scan(a.text) ? "scan: sent " + a.text
                                 : "scan: not sent (no decoder session open, or scanning off)");
    }
    void run(Swipe& a) {
        sim::CardReader* reader = sled_.cardReader();
        if (!reader) return say("swipe: the sled has no card reader (--bare)");
        const sim::TestCard& card = sim::testCards()[0];
        say(reader->swipe(card, a.tracks)
                ? "swipe: sent a test card"
                : "swipe: not sent (no MSR session open, reading off, or tracks not selected)");
    }
    void run(Battery& a) {
        sim::PMController* pm = sled_.pmController();
        if (!pm) return say("battery: the sled has no PM controller (--bare)");
        pm->setBatteryPercentage(a.percent);
        pm->setBatteryVoltage(voltageFor(a.percent));
        say("battery: " + std::to_string(a.percent) + "%");
    }
    void run(Charger& a) {
        sim::PMController* pm = sled_.pmController();
        if (!pm) return say("charger: the sled has no PM controller (--bare)");
        pm->plugCharger(a.on);
        say(std::string("charger: ") + (a.on ? "on" : "off"));
    }
    void run(Unplug&) {
        sled_.unplug();
        say("unplugged");
    }
    void run(Plug&) { say(sled_.plug() ? "plugged in" : "plug: already plugged in"); }
    void run(Fault& a) {
        sled_.faultNextPackets(a.fault, a.count);
        const char* kind = a.fault == sim::PacketFault::Drop      ? "drop"
                           : a.fault == sim::PacketFault::Corrupt ? "corrupt"
                                                                  : "split";
        say(std::string("fault: ") + kind + " the next " + std::to_string(a.count) + " packet(s)");
    }
    void run(Sleep& a) {
        sleeping_ = true;
        resume_ = host::MainQueue::main().after(a.seconds, [this] {
            sleeping_ = false;
            next();
        });
    }

    sim::VirtualSled& sled_;
    std::deque<Action> actions_;
    bool sleeping_ = false;
    bool ended_ = false;
    host::Timer resume_;
};

}  // namespace

int runSled(const SledOptions& options) {
    // A script is checked whole first, so that a typo on its last line does not surface only
    // after the sled has been served for its length.
    std::vector<Action> script;
    if (options.script) {
        std::ifstream file(*options.script);
        if (!file) {
            complain("cannot read " + *options.script);
            return 2;
        }
        std::string line;
        for (unsigned number = 1; std::getline(file, line); ++number) {
            std::string why;
            std::optional<Action> action = parseAction(line, &why);
            if (!action) {
                complain(*options.script + ":" + std::to_string(number) + ": " + why);
                return 2;
            }
            script.push_back(std::move(*action));
        }
    }

    const EndingSignalsBlocked blocked;
    std::string error;
    host::StreamLinkServerOptions serverOptions;
    serverOptions.allowRemote = options.allowRemote;
    std::unique_ptr<host::StreamLinkServer> server =
        host::StreamLinkServer::listen(options.listen, serverOptions, &error);
    if (!server) {
        complain("cannot listen on " + options.listen + ": " + error);
        return 1;
    }

    {
        sim::SledConfig config;
        config.model = options.secondModel ? sim::SledModel::Second : sim::SledModel::First;
        config.firmwareRevision = options.firmware;
        config.bare = options.bare;
        sim::VirtualSled sled(config);
        sled.setPort(sim::linkPort(*server));
        sled.plug();
        say("trevano sled: listening on " + server->address());

        host::MainQueue& queue = host::MainQueue::main();
        Runner runner(sled);
        // Says when a phone comes and goes.
        bool wasConnected = false;
        host::Timer watch = queue.every(0.1, [&] {
            if (server->isConnected() == wasConnected) return;
            wasConnected = !wasConnected;
            say(wasConnected ? "phone connected" : "phone disconnected");
        });

        unsigned lineNumber = 0;
        Input input(
            !options.script,
            [&](const std::string& line) {
                ++lineNumber;
                std::string why;
                std::optional<Action> action = parseAction(line, &why);
                if (!action) {
                    complain("line " + std::to_string(lineNumber) + ": " + why + " (skipped)");
                    return;
                }
                runner.add(std::move(*action));
            },
            [&] { runner.endOfInput(); });
        if (options.script) {
            queue.post([&] {
                for (Action& action : script) runner.add(std::move(action));
                runner.endOfInput();
            });
        }
        queue.run();
        watch.reset();
        if (input.interrupted()) say("trevano sled: interrupted");
        sled.unplug();
        queue.runFor(0.0);
    }
    server.reset();
    return 0;
}

std::shared_ptr<void> connectSled(const std::string& address, std::string* error) {
    // A sled served elsewhere may restart; the link then reconnects and the sled plugs in again.
    // Tried often: a refused connect costs next to nothing, and a restarted sled is back sooner.
    host::StreamLinkOptions options;
    options.reconnect = true;
    options.retryInterval = 0.25;
    std::unique_ptr<host::StreamLink> link = host::StreamLink::connect(address, options, error);
    if (!link) return nullptr;
    return std::shared_ptr<host::StreamLink>(std::move(link));
}

}  // namespace trevano::tool
