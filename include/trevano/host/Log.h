#pragma once

// The diagnostic log: one line per call, written to a replaceable sink. The default sink writes
// timestamped lines to standard error. Thread-safe.
//
// A line that takes work to put together (the library logs some on every read) can be written
// lazily: writeLazily makes it only when the sink in place keeps lines, so a sink installed with
// discardLines costs no formatting at all.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace trevano::host {

class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    static void write(const std::string& line);
    // printf-style convenience.
    static void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Writes the line that `format()` gives; `format` runs only when the sink keeps lines.
    template <class Format>
    requires std::is_invocable_r_v<std::string, Format&>
    static void writeLazily(Format&& format) {
        if (keepsLines()) write(format());
    }

    // Replaces the sink; an empty sink restores the default.
    static void setSink(Sink sink);
    // Installs a sink that keeps no line: nothing is written, and nothing is formatted for it.
    static void discardLines();
    // Whether the sink in place keeps lines (every sink but the one of discardLines).
    static bool keepsLines();
    // Restores the default sink (between tests). A LogCapture made before it then leaves the sink
    // alone when it goes.
    static void resetForTesting();
};

// Captures every log line while it exists (tests); restores the previous sink when destroyed,
// provided its own is still the one in place (no setSink or reset replaced it meanwhile).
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
