// Arbitrary command texts for the emulator, one per line of the input, with the decoder and the
// reader started or not, and the queue run after each so that the deliveries happen too.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>

#include "emulator/TrevanoEmulator.h"
#include "trevano/host/Files.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace {

using namespace trevano;

class Listener : public TrevanoDelegate<Listener> {
public:
    std::size_t seen = 0;
    void trevanoConnected() override { ++seen; }
    void trevanoDisconnected() override { ++seen; }
    void decoderReady() override { ++seen; }
    void msrReady() override { ++seen; }
    void decoderDataReceived(const std::string& s) override { seen += s.size(); }
    void msrStringDataReceived(const std::string& s, bool) override { seen += s.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        host::Log::setSink([](const std::string&) {});
        // The Documents directory of this run only, removed when the fuzzer exits.
        static char pattern[] = "/tmp/trevano-fuzz.XXXXXX";
        if (::mkdtemp(pattern)) {
            host::Files::setDocumentsDirectory(pattern);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(pattern, ignored);
            });
        }
        host::MainQueue::main().useVirtualClock();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    host::MainQueue& queue = host::MainQueue::main();
    queue.clear();
    {
        TrevanoEmulator emulator;
        auto listener = std::make_shared<Listener>();
        emulator.addTrevanoDelegate_(listener);
        if (data[0] & 1) emulator.startDecoderHardware_();
        if (data[0] & 2) emulator.startMSRHardware_();
        const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
        for (std::size_t start = 0; start <= input.size();) {
            std::size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            emulator.paserCommands(input.substr(start, end - start));
            queue.runFor(1.5);
            start = end + 1;
        }
    }
    queue.runFor(2);  // deliveries that outlive the backend
    queue.clear();
    return 0;
}
