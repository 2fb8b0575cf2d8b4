#include "trevano/host/Log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

// The sink is held by shared pointer and copied out under the lock, so a line is written without
// the lock held (a sink may log) and a sink being replaced stays alive until its last call ends.
// An empty pointer stands for the default sink; discarding() for the sink of discardLines, which
// `keeps` mirrors so that writing and asking cost no lock while lines are discarded.

namespace trevano::host {

namespace {

using SinkPtr = std::shared_ptr<const Log::Sink>;

struct SinkSlot {
    std::mutex mutex;
    SinkPtr sink;
    std::atomic<bool> keeps{true};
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
void setLocked(SinkSlot& s, SinkPtr sink) {
    s.keeps.store(sink != discarding(), std::memory_order_relaxed);
    s.sink = std::move(sink);
}

SinkPtr exchangeSink(SinkPtr sink) {
    std::lock_guard<std::mutex> lock(slot().mutex);
    SinkPtr previous = slot().sink;
    setLocked(slot(), std::move(sink));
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

void Log::write(const std::string& line) {
    if (!keepsLines()) return;
    SinkPtr sink;
    {
        std::lock_guard<std::mutex> lock(slot().mutex);
        sink = slot().sink;
    }
    if (sink == discarding()) return;  // replaced meanwhile
    if (sink) {
        (*sink)(line);
    } else {
        writeToStandardError(line);
    }
}

void Log::writef(const char* format, ...) {
    if (!keepsLines()) return;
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
    write(line);
}

void Log::setSink(Sink sink) {
    exchangeSink(sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr);
}

void Log::discardLines() {
    exchangeSink(discarding());
}

bool Log::keepsLines() {
    return slot().keeps.load(std::memory_order_relaxed);
}

void Log::resetForTesting() {
    exchangeSink(nullptr);
}

struct LogCapture::Impl {
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> captured = std::make_shared<Lines>();
    SinkPtr own;
    SinkPtr previous;
};

LogCapture::LogCapture() : impl_(new Impl) {
    std::shared_ptr<Impl::Lines> captured = impl_->captured;
    impl_->own = std::make_shared<const Log::Sink>([captured](const std::string& line) {
        std::lock_guard<std::mutex> lock(captured->mutex);
        captured->lines.push_back(line);
    });
    impl_->previous = exchangeSink(impl_->own);
}

LogCapture::~LogCapture() {
    SinkPtr released;  // the previous sink, when not restored: released after the lock
    {
        std::lock_guard<std::mutex> lock(slot().mutex);
        if (slot().sink == impl_->own) {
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
