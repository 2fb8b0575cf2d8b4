#pragma once

// What the trevano program prints, and where the SDK's own log goes.
//
// The program's output is a run of events on standard output, each stamped with the seconds of
// main-queue time since the run started (virtual time with the built-in sled): as text lines,
// or with --json as one JSON object per line. A failure is one line on standard error (and, with
// --json, a "failure" event too).
//
// Threading: main thread only; the log route takes lines from any thread.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "json.h"

namespace trevano::tool {

class Output {
public:
    // `command` heads failure lines ("trevano", "trevano upgrade").
    Output(std::string command, bool json);

    bool json() const { return json_; }
    // Seconds since the start of the run on the main queue's clock.
    double elapsed() const;
    // Counts from now.
    void restartClock();

    // Something the SDK reported. `text` is the line shown without --json, `fields` the event's
    // members with it. The same answer with the same fields at the same instant is shown once:
    // the library's own components may ask the sled what the program asks, and every delegate
    // hears every answer. Barcodes and swipes are always shown.
    void event(const std::string& name, const JsonObject& fields, const std::string& text);
    void event(const std::string& name, const std::string& text) { event(name, {}, text); }
    // What the program itself does next.
    void step(const std::string& text);
    // The start of a part of the run.
    void section(const std::string& name);
    // A block of lines that belongs to the last event (text output only).
    void detail(const std::string& text);

    // Progress of long work, 0 to 1: a bar when standard output is a terminal, otherwise a
    // "progress N%" line (a "progress" event with --json). endProgress ends an open bar.
    void progress(double fraction);
    void endProgress();

    // Reports a failure in one line; gives the exit status 1.
    int fail(const std::string& reason);
    // Reports a mistake in the command line, then the usage line; gives the exit status 2.
    int usage(const std::string& reason);
    void setUsage(std::string line) { usage_ = std::move(line); }

private:
    void line(const std::string& text);
    void jsonLine(const std::string& name, const JsonObject& fields);

    std::string command_;
    std::string usage_;
    bool json_;
    bool terminal_;
    bool barOpen_ = false;
    int lastPercent_ = -1;
    double start_ = 0.0;
    // Events already shown at the instant `shownAt_`.
    double shownAt_ = -1.0;
    std::set<std::string> shown_;
};

// Routes host::Log while it exists: to a file (stamped like the program's output), to standard
// error with verbose, and to the listeners; otherwise nowhere.
class LogRoute {
public:
    LogRoute();
    ~LogRoute();
    LogRoute(const LogRoute&) = delete;
    LogRoute& operator=(const LogRoute&) = delete;

    // Gives false, and sets *error, when the file cannot be written.
    bool open(const std::optional<std::string>& file, bool verbose, const Output& output,
              std::string* error);
    // Also hands every line to `listener` (on the thread that logged it).
    void listen(std::function<void(const std::string&)> listener);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace trevano::tool
