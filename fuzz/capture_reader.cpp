// Feeds arbitrary bytes to the capture reader as a file, and what it accepts to the replay, whose
// processors must take any records a file can hold.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "capture/CaptureReader.h"
#include "capture/Replay.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace {

using namespace trevano;

class Listener : public TrevanoDelegate<Listener> {
public:
    void decoderDataReceived(const std::string& barcode) override { sink += barcode.size(); }
    void msrStringDataReceived(const std::string& data, bool) override { sink += data.size(); }
    void pmBatteryVoltage(float) override { ++sink; }
    void requestUnanswered(RequestType, RequestUnansweredReason) override { ++sink; }
    std::size_t sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        host::Log::setSink([](const std::string&) {});
        host::MainQueue::main().useVirtualClock();
        return true;
    }();
    (void)quiet;
    std::string error;
    const std::optional<capture::CaptureFile> file =
        capture::readCapture(std::span<const std::uint8_t>(data, size), &error);
    if (!file) {
        if (error.rfind("malformed at byte ", 0) != 0) __builtin_trap();
        return 0;
    }
    auto listener = std::make_shared<Listener>();
    {
        capture::Replay replay;
        replay.addDelegate(listener);
        for (const capture::CaptureRecord& record : file->records) replay.apply(record);
        host::MainQueue::main().runFor(10.0);  // deadlines of what was awaited
    }
    host::MainQueue::main().clear();
    return 0;
}
