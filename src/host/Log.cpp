#include "trevano/host/Log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

// The sink is held by shared pointer and copied out under the lock, so a line is written without
// the lock held (a sink may log) and a sink being replaced stays alive until its last call ends.
// An empty pointer stands for the default sink; discarding() for the sink of discardLines.
// `least` mirrors the least level the sink in place keeps, so that writing and asking cost no
// lock while lines are not kept.

namespace trevano::host {

namespace {

using SinkPtr = std::shared_ptr<const Log::Sink>;

constexpr int kOff = static_cast<int>(LogLevel::Error) + 1;  // keeps no level

int levelFromEnvironment() {
    const char* text = std::getenv("TREVANO_LOG");
    if (!text) return static_cast<int>(LogLevel::Warning);
    std::string name(text);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "off" || name == "none") return kOff;
    const std::optional<LogLevel> level = Log::levelNamed(name);
    return static_cast<int>(level.value_or(LogLevel::Warning));
}

// A sink with the least level it keeps.
struct Installed {
    SinkPtr sink;
    int least = 0;
};

struct SinkSlot {
    std::mutex mutex;
    Installed installed;
    int defaultLeast = levelFromEnvironment();
    std::atomic<int> least{defaultLeast};
};

SinkSlot& slot() {
    // Never destroyed, so that logging from static destructors at exit stays safe.
    static SinkSlot* const instance = new SinkSlot();
    return *instance;
}

const SinkPtr& discarding() {
    static const SinkPtr* const sink = new SinkPtr(std::make_shared<const Log::Sink>());
    return *sink;
}

// With the slot's lock held.
int effectiveLeast(const SinkSlot& s) {
    if (!s.installed.sink) return s.defaultLeast;
    if (s.installed.sink == discarding()) return kOff;
    return s.installed.least;
}

void setLocked(SinkSlot& s, Installed installed) {
    s.installed = std::move(installed);
    s.least.store(effectiveLeast(s), std::memory_order_relaxed);
}

Installed exchangeSink(Installed installed) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    Installed previous = slot().installed;
    setLocked(slot(), std::move(installed));
    return previous;
}

void writeToStandardError(const std::string& line) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string text(stamp, length);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d ", static_cast<int>(millis));
    text += fraction;
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);  // one call, so lines do not interleave
}

}  // namespace

void Log::write(const std::string& line, LogLevel level) {
    if (!keepsLines(level)) return;
    Installed installed;
    int least = kOff;
    {
        std::lock_guard<std::mutex> lock(slot().mutex);
        installed = slot().installed;
        least = effectiveLeast(slot());
    }
    if (static_cast<int>(level) < least) return;  // replaced meanwhile
    if (installed.sink) {
        (*installed.sink)(line);
    } else {
        writeToStandardError(line);
    }
}

void Log::writef(const char* format, ...) {
    if (!keepsLines(LogLevel::Debug)) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (length > 0) {
        line.resize(static_cast<std::size_t>(length));
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    }
    va_end(args);
    write(line, LogLevel::Debug);
}

void Log::setSink(Sink sink, LogLevel least) {
    exchangeSink(
        sink ? Installed{std::make_shared<const Sink>(std::move(sink)), static_cast<int>(least)}
             : Installed{});
}

void Log::discardLines() {
    exchangeSink(Installed{discarding(), kOff});
}

bool Log::keepsLines(LogLevel level) {
    return static_cast<int>(level) >= slot().least.load(std::memory_order_relaxed);
}

void Log::setLevel(LogLevel least) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().defaultLeast = static_cast<int>(least);
    slot().least.store(effectiveLeast(slot()), std::memory_order_relaxed);
}

LogLevel Log::level() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    // "off" reads as Error, the nearest level there is; it still writes nothing.
    return static_cast<LogLevel>(std::min(slot().defaultLeast, static_cast<int>(LogLevel::Error)));
}

std::optional<LogLevel> Log::levelNamed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "debug") return LogLevel::Debug;
    if (lower == "info") return LogLevel::Info;
    if (lower == "warning" || lower == "warn") return LogLevel::Warning;
    if (lower == "error") return LogLevel::Error;
    return std::nullopt;
}

void Log::resetForTesting() {
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().defaultLeast = levelFromEnvironment();
    setLocked(slot(), Installed{});
}

struct LogCapture::Impl {
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> captured = std::make_shared<Lines>();
    SinkPtr own;
    Installed previous;
};

LogCapture::LogCapture() : impl_(new Impl) {
    std::shared_ptr<Impl::Lines> captured = impl_->captured;
    impl_->own = std::make_shared<const Log::Sink>([captured](const std::string& line) {
        std::lock_guard<std::mutex> lock(captured->mutex);
        captured->lines.push_back(line);
    });
    impl_->previous = exchangeSink(Installed{impl_->own, static_cast<int>(LogLevel::Debug)});
}

LogCapture::~LogCapture() {
    Installed released;  // the previous sink, when not restored: released after the lock
    {
        std::lock_guard<std::mutex> lock(slot().mutex);
        if (slot().installed.sink == impl_->own) {
            setLocked(slot(), std::move(impl_->previous));
        } else {
            released = std::move(impl_->previous);  // replaced meanwhile: not ours to undo
        }
    }
    delete impl_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(impl_->captured->mutex);
    return impl_->captured->lines;
}

bool LogCapture::contains(const std::string& text) const {
    return count(text) > 0;
}

std::size_t LogCapture::count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(impl_->captured->mutex);
    std::size_t n = 0;
    for (const auto& line : impl_->captured->lines) {
        if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(impl_->captured->mutex);
    impl_->captured->lines.clear();
}

}  // namespace trevano::host
