/*
 * Prints a run's events to standard output, as stamped text or as JSON lines, and sends the SDK's
 * log to a file, standard error and listeners. Whole lines on standard output go through line(),
 * which first closes a progress bar left open, so text never lands on the end of a bar. The log
 * side keeps its state in a shared object that the log sink holds only weakly, guarded by a mutex
 * because lines come from any thread. Its clock is matched to Output's when open() is called; a
 * later restartClock() moves only Output's stamps.
 */
#include "output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano::tool {

namespace {

constexpr int kBarWidth = 40;

// Pads to eight characters with three decimals: 12.5 gives "[  12.500 s] ", and columns stay
// aligned up to 9999.999.
std::string stamp(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "[%8.3f s] ", seconds);
    return text;
}

}  // namespace

Output::Output(std::string command, bool json)
    : command_(std::move(command)),
      json_(json),
      terminal_(isatty(fileno(stdout)) != 0),
      start_(host::MainQueue::main().now()) {}

double Output::elapsed() const {
    return host::MainQueue::main().now() - start_;
}

void Output::restartClock() {
    start_ = host::MainQueue::main().now();
}

void Output::line(const std::string& text) {
    endProgress();
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Output::jsonLine(const std::string& name, const JsonObject& fields) {
    std::string text = "{\"time\":" + jsonNumber(elapsed(), 3) + ",\"event\":" + jsonString(name);
    // members() is spliced in without braces of its own; the comma goes in only when members
    // follow, or the line would not parse as JSON.
    if (!fields.empty()) text += "," + fields.members();
    text += "}";
    line(text);
}

void Output::event(const std::string& name, const JsonObject& fields, const std::string& text) {
    const double now = elapsed();
    // The set covers a single instant: once the clock reads anything else it is emptied, so the
    // same answer a moment later is shown again.
    if (now != shownAt_) {
        shownAt_ = now;
        shown_.clear();
    }
    // Barcodes and swipes are data, each one counts, however alike.
    const bool data = name == "barcode" || name == "swipe";
    // The text is not part of the key, so events alike in name and fields count as one even if
    // their text differs.
    if (!data && !shown_.insert(name + "\n" + fields.members()).second) return;
    if (json_) {
        jsonLine(name, fields);
    } else {
        line(stamp(now) + text);
    }
}

void Output::step(const std::string& text) {
    if (json_) {
        jsonLine("step", JsonObject().text("text", text));
    } else {
        line(stamp(elapsed()) + text);
    }
}

void Output::section(const std::string& name) {
    if (json_) {
        jsonLine("section", JsonObject().text("name", name));
    } else {
        line("\n--- " + name + " ---");
    }
}

void Output::detail(const std::string& text) {
    if (!json_) line(text);
}

void Output::progress(double fraction) {
    // Adding 0.5 rounds to the nearest percent: 0.376 gives 38. The clamp keeps both widths of the
    // bar from going negative.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0 + 0.5);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (json_) {
        jsonLine("progress", JsonObject().integer("percent", percent));
    } else if (terminal_) {
        // Integer division rounds down: 38% fills 38 * 40 / 100 = 15 cells and leaves 25 dots, and
        // the bar is full only at 100%.
        const int filled = percent * kBarWidth / 100;
        std::printf("\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(),
                    percent);
        std::fflush(stdout);
        barOpen_ = true;
    } else {
        line("progress " + std::to_string(percent) + "%");
    }
}

void Output::endProgress() {
    lastPercent_ = -1;
    if (!barOpen_) return;
    barOpen_ = false;
    std::fputc('\n', stdout);
}

int Output::fail(const std::string& reason) {
    if (json_) jsonLine("failure", JsonObject().text("reason", reason));
    endProgress();
    // Flushed first so that, where both streams end in the same place, the failure comes after the
    // events that led to it.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), reason.c_str());
    return 1;
}

int Output::usage(const std::string& reason) {
    endProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), reason.c_str());
    if (!usage_.empty()) std::fprintf(stderr, "%s\n", usage_.c_str());
    return 2;
}

// ---- LogRoute

struct LogRoute::State {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool verbose = false;
    double start = 0.0;
    std::vector<std::function<void(const std::string&)>> listeners;

    // Runs when the last holder lets go, which can be a logging thread still inside write() after
    // the route itself has gone.
    ~State() {
        if (file) std::fclose(file);
    }

    void write(const std::string& text) {
        std::vector<std::function<void(const std::string&)>> copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (file || verbose) {
                const std::string stamped =
                    stamp(host::MainQueue::main().now() - start) + text + "\n";
                if (file) {
                    std::fputs(stamped.c_str(), file);
                    std::fflush(file);
                }
                if (verbose) std::fputs(stamped.c_str(), stderr);
            }
            // Copied so that listeners run without the mutex: one that logged or called listen()
            // would otherwise lock it twice on the same thread. They get the text without stamp or
            // newline.
            copy = listeners;
        }
        for (const auto& listener : copy) listener(text);
    }
};

LogRoute::LogRoute() : state_(std::make_shared<State>()) {
    // Nothing reaches the program's output until open() says where the lines go.
    std::weak_ptr<State> weak = state_;
    host::Log::setSink([weak](const std::string& text) {
        if (auto state = weak.lock()) state->write(text);
    });
}

// The sink stays in place and drops what is logged after the route has gone (at exit, say).
LogRoute::~LogRoute() = default;

bool LogRoute::open(const std::optional<std::string>& file, bool verbose, const Output& output,
                    std::string* error) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->verbose = verbose;
    // Recovers the moment the output counts from: at clock 100 with 3 s elapsed, log lines count
    // from 97.
    state_->start = host::MainQueue::main().now() - output.elapsed();
    if (file) {
        state_->file = std::fopen(file->c_str(), "w");
        if (!state_->file) {
            if (error) *error = "cannot write the log to " + *file + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void LogRoute::listen(std::function<void(const std::string&)> listener) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->listeners.push_back(std::move(listener));
}

}  // namespace trevano::tool
