#pragma once

// The diagnostic log: one line per call, each with a level, written to a replaceable sink.
// Thread-safe.
//
// The default sink writes timestamped lines to standard error, warnings and errors only, so an
// application that installs nothing stays quiet. TREVANO_LOG=debug (or info, warning, error,
// off) in the environment, or setLevel(), changes what it writes. A sink installed with setSink
// gets every line from its least level up (every line by default).
//
// A line that takes work to put together (the library logs some on every read) can be written
// lazily: writeLazily makes it only when the sink in place keeps lines of its level, so a quiet
// default sink or one installed with discardLines costs no formatting at all.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace trevano::host {

enum class LogLevel { Debug, Info, Warning, Error };

class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    // A line the library writes is a debug line unless it says otherwise.
    static void write(const std::string& line, LogLevel level = LogLevel::Debug);
    static void warning(const std::string& line) { write(line, LogLevel::Warning); }
    static void error(const std::string& line) { write(line, LogLevel::Error); }
    // printf-style convenience; a debug line.
    static void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Writes the line that `format()` gives; `format` runs only when the sink keeps the level.
    template <class Format>
    requires std::is_invocable_r_v<std::string, Format&>
    static void writeLazily(Format&& format, LogLevel level = LogLevel::Debug) {
        if (keepsLines(level)) write(format(), level);
    }

    // Replaces the sink; it gets the lines of `least` and above. An empty sink restores the
    // default.
    static void setSink(Sink sink, LogLevel least = LogLevel::Debug);
    // Installs a sink that keeps no line: nothing is written, and nothing is formatted for it.
    static void discardLines();
    // Whether the sink in place keeps lines of `level`.
    static bool keepsLines(LogLevel level = LogLevel::Debug);

    // The least level the default sink writes: Warning, or what TREVANO_LOG says. Kept while
    // another sink is in place, for when the default comes back.
    static void setLevel(LogLevel least);
    static LogLevel level();
    // "debug", "info", "warning" (or "warn"), "error", in any case; nothing for another text.
    // "off" is taken by the environment variable only: it silences the default sink.
    static std::optional<LogLevel> levelNamed(std::string_view name);

    // Restores the default sink, and its level from the environment (between tests). A
    // LogCapture made before it then leaves the sink alone when it goes.
    static void resetForTesting();
};

// Captures every log line, of every level, while it exists (tests); restores the previous sink
// when destroyed, provided its own is still the one in place (no setSink or reset replaced it
// meanwhile).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether some captured line contains `text`; how many lines do.
    bool contains(const std::string& text) const;
    std::size_t count(const std::string& text) const;
    void clear();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace trevano::host
