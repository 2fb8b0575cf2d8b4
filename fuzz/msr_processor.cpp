// Feeds arbitrary reads into the MSR processor with arbitrary request records queued.
//
// Input: byte 0 picks the framing (bit 0: sled firmware older than 1.2.0) and whether a
// delegate listens for serial numbers (bit 1); byte 1 is the number of request records, followed
// by one byte per record (its kind, modulo 62); the rest is cut into reads, each led by a
// one-byte length. Records may also be added between reads: a length byte of 0xFF queues the
// next byte as a record instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "processors/MSRDataProcessor.h"
#include "trevano/RequestType.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/host/Log.h"

namespace {

using namespace trevano;

// Listens to every MSR callback and checks what it is given.
class Listener : public TrevanoDelegate<Listener> {
public:
    void msrStringDataReceived(const std::string& data, bool validData) override {
        if (data.size() < 2 || !validData) __builtin_trap();
        pendingText = data;
    }
    void msrRawDataReceived(const Bytes& data, bool validData) override {
        if (!validData || std::string(data.begin(), data.end()) != pendingText) __builtin_trap();
    }
    void msrFirewareVersion(const std::string& version, bool) override { sink += version.size(); }
    void msrCurrentTrackSelection(TrackSelection selection, bool) override {
        if (selection < TrackSelectionAnyTrack || selection > TrackSelectionUndefined) {
            __builtin_trap();
        }
    }
    void msrCurrentSecurityLevel(SecurityLevel level, bool) override {
        if (level < SecurityLevel0 || level > SecurityLevelUndefined) __builtin_trap();
    }
    void msrPassThroughReturnData(const Bytes& data) override { sink += data.size(); }
    // The fields come after the swipe's text, which was clear, and are its own.
    void msrCardFieldsReceived(const CardFieldsResult& result) override {
        if (pendingText.empty() || pendingText.front() == '\x02' ||
            !(result == parseCardSwipe(pendingText))) {
            __builtin_trap();
        }
    }

    std::string pendingText;
    std::size_t sink = 0;
};

class SerialListener : public TrevanoDelegate<SerialListener> {
public:
    void msrSerialNumber(const std::string& serial, bool) override {
        if (serial.size() < 3) __builtin_trap();  // shorter answers end the read instead
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        host::Log::setSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;

    const bool older = (data[0] & 1) != 0;
    const bool serialListener = (data[0] & 2) != 0;
    DataProcessor::setFirmwareRevisionSource(
        [older] { return std::string(older ? "1.1.9" : "1.6.2"); });

    MSRDataProcessor processor;
    auto listener = std::make_shared<Listener>();
    auto serial = std::make_shared<SerialListener>();
    DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(listener)};
    if (serialListener) delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(serial));

    std::size_t at = 2;
    for (std::size_t n = data[1]; n > 0 && at < size; --n, ++at) {
        processor.addDataRequestToQueue(static_cast<RequestType>(data[at] % 62));
    }
    while (at < size) {
        const std::size_t length = data[at++];
        if (length == 0xFF) {
            if (at < size)
                processor.addDataRequestToQueue(static_cast<RequestType>(data[at++] % 62));
            continue;
        }
        const std::size_t take = length < size - at ? length : size - at;
        processor.processesData(Bytes(data + at, data + at + take), delegates);
        at += take;
    }
    // A last read that is the rest of the input, so long reads are reached too.
    if (size > 2) processor.processesData(Bytes(data + 2, data + size), delegates);
    return 0;
}
