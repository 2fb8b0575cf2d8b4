#pragma once

// The diagnostic log: one line per call, written to a replaceable sink. The default sink writes
// timestamped lines to standard error. Thread-safe.

#include <functional>
#include <string>
#include <vector>

namespace trevano::host {

class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    static void write(const std::string& line);
    // printf-style convenience.
    static void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Replaces the sink; an empty sink restores the default.
    static void setSink(Sink sink);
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
