// Feeds arbitrary bytes to the capture reader as a file, and what it accepts to the replay, whose
// processors must take any records a file can hold.
//
// The same bytes are also a list of faults that a swipe meets on its way to a masked capture, in
// threes (kind, a, b): one changed byte, lost pieces, a swipe cut short, reads cut anywhere. The
// reads go through the capture's masker as the capture feeds it, and nothing it lets out may
// hold seven digits of the card number in a row (a masked number shows six). Only the swipe's
// bytes are faulted: several changes, or a loss that joins an answer's head to card digits, could
// forge a whole answer with a good check byte around them, which no masking can tell from a real
// one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "capture/CaptureReader.h"
#include "capture/CardMasker.h"
#include "capture/Replay.h"
#include "formats/MSRFormat.h"
#include "sim/msr/CardReader.h"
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

Bytes packet(const std::string& message) {
    Bytes out{0x11, static_cast<std::uint8_t>(message.size() >> 8),
              static_cast<std::uint8_t>(message.size())};
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

std::string answer(char op, const std::string& value) {
    std::string message = std::string("R") + op + ":" + value;
    char check = 0;
    for (const char c : message) check = static_cast<char>(check ^ c);
    return message + check;
}

void maskFaultedSwipe(const std::uint8_t* data, std::size_t size) {
    const sim::TestCard& card = sim::testCards()[2];
    const std::string number = card.number;
    Bytes swipe = packet(card.track1() + card.track2() + card.track3() + "\r");
    bool changed = false;
    std::vector<std::size_t> cutsAsked;
    for (std::size_t i = 0; i + 2 < size && !swipe.empty(); i += 3) {
        const std::size_t a = data[i + 1];
        const std::uint8_t b = data[i + 2];
        switch (data[i] % 4) {
            case 0:
                if (!changed) swipe[a % swipe.size()] = b;
                changed = true;
                break;
            case 1: {
                const std::size_t from = a % swipe.size();
                const std::size_t to = std::min(swipe.size(), from + b % 32 + 1);
                swipe.erase(swipe.begin() + static_cast<std::ptrdiff_t>(from),
                            swipe.begin() + static_cast<std::ptrdiff_t>(to));
                break;
            }
            case 2:
                cutsAsked.push_back((a << 8) | b);
                break;
            case 3:
                swipe.resize(a % swipe.size());
                break;
        }
    }
    Bytes stream(msr::kAck, msr::kAck + msr::kAcknowledgementSize);
    for (const Bytes& part :
         {packet(answer('N', "MSR00012345")), swipe, packet(answer('V', "1.04.2")),
          packet(sim::testCards()[0].track2() + "\r")}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    std::set<std::size_t> cuts;
    for (const std::size_t cut : cutsAsked) cuts.insert(cut % stream.size());
    // As the capture does: reads stay in place, held while the masker says a message is
    // incomplete, and the stop masks what is still held.
    capture::CardMasker masker;
    std::deque<Bytes> reads;
    std::deque<std::uint8_t> flags;
    std::size_t from = 0;
    for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
        if (cut != stream.size() && !cuts.count(cut)) continue;
        reads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(from),
                           stream.begin() + static_cast<std::ptrdiff_t>(cut));
        flags.push_back(0);
        masker.feed(reads.back(), flags.back());
        from = cut;
    }
    masker.finish();
    std::string out;
    for (const Bytes& r : reads) out.append(r.begin(), r.end());
    for (std::size_t at = 0; at + 7 <= number.size(); ++at) {
        if (out.find(number.substr(at, 7)) != std::string::npos) {
            std::fprintf(stderr, "card digits in a masked capture: %s\n", out.c_str());
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        host::Log::setSink([](const std::string&) {});
        host::MainQueue::main().useVirtualClock();
        return true;
    }();
    (void)quiet;
    maskFaultedSwipe(data, size);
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
