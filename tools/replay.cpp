// trevano replay: a capture made in the field (trevano_devtools/Capture.h) played back on a desk.
// The file is read and checked whole first, so a malformed one fails before anything is shown; then
// every record is applied at its captured time on the virtual clock, and what the processors report
// is printed like any run's events.

#include "replay.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/CaptureReader.h"
#include "capture/Replay.h"
#include "demo.h"
#include "trevano/host/MainQueue.h"

namespace trevano::tool {

namespace {

using namespace trevano::capture;

const char* channelWord(Channel channel) {
    switch (channel) {
        case Channel::Decoder:
            return "decoder";
        case Channel::MSR:
            return "msr";
        case Channel::PM:
            return "pm";
        case Channel::None:
            break;
    }
    return "none";
}

// The replay's own lines: what happened to the sled and its channels.
void describe(const CaptureRecord& record, Output& out) {
    const RecordHeader& h = record.header;
    const bool atStart = (h.flags & flags::kAtStart) != 0;
    switch (h.kind) {
        case RecordKind::Plug:
        case RecordKind::Unplug: {
            const bool plug = h.kind == RecordKind::Plug;
            const host::AccessoryInfo& sled = record.identity;
            out.event(plug ? "plug" : "unplug",
                      JsonObject()
                          .text("name", sled.name)
                          .text("model_number", sled.modelNumber)
                          .text("firmware", sled.firmwareRevision)
                          .flag("at_start", atStart),
                      std::string(plug ? (atStart ? "sled attached when the capture started: "
                                                  : "sled plugged in: ")
                                       : "sled unplugged: ") +
                          sled.name + " (" + sled.modelNumber + ", firmware " +
                          sled.firmwareRevision + ")");
            return;
        }
        case RecordKind::ChannelOpened:
        case RecordKind::ChannelClosed: {
            const bool opened = h.kind == RecordKind::ChannelOpened;
            out.event(
                opened ? "channel_opened" : "channel_closed",
                JsonObject().text("channel", channelWord(h.channel)).flag("at_start", atStart),
                std::string(channelName(h.channel)) + " channel " +
                    (opened ? (atStart ? "open when the capture started" : "opened") : "closed"));
            return;
        }
        case RecordKind::CaptureStopped:
            out.event("capture_stopped", "the capture was stopped");
            return;
        case RecordKind::Data:
            return;
    }
}

// A capture whose writer stopped mid-block (the phone died, the disk filled): the offset where
// its last whole block ends, when the blocks before it read as a capture; nothing otherwise.
// Only the blocks' lengths are walked here; the reader checks everything else.
std::optional<std::size_t> wholeBlocksEnd(const std::vector<std::uint8_t>& bytes) {
    const auto u32 = [&](std::size_t at, bool swapped) {
        const std::uint32_t le = std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
                                 (std::uint32_t{bytes[at + 2]} << 16) |
                                 (std::uint32_t{bytes[at + 3]} << 24);
        return swapped ? __builtin_bswap32(le) : le;
    };
    bool swapped = false;
    std::size_t at = 0;
    while (at + 12 <= bytes.size()) {
        if (u32(at, false) == pcapng::kSectionHeaderBlock) {
            swapped = u32(at + 8, false) != pcapng::kByteOrderMagic;
        }
        const std::uint32_t total = u32(at + 4, swapped);
        if (total < 12 || total % 4 != 0 || total > bytes.size() - at) break;
        at += total;
    }
    if (at == 0 || at == bytes.size()) return std::nullopt;
    return at;
}

}  // namespace

int runReplay(const ReplayOptions& options, Output& out) {
    std::string error;
    std::optional<CaptureFile> file = readCaptureFile(options.file, &error);
    // A file cut inside its last block plays up to the cut, then fails; any other fault fails
    // before anything is shown.
    std::string cut;
    if (!file && error.find("the file ends inside a block") != std::string::npos) {
        std::ifstream in(options.file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (const std::optional<std::size_t> end = wholeBlocksEnd(bytes)) {
            std::string prefixError;
            file = readCapture(std::span<const std::uint8_t>(bytes.data(), *end), &prefixError);
            if (file) {
                cut = options.file + ": cut short at byte " + std::to_string(*end) + " of " +
                      std::to_string(bytes.size()) + " (" + error + "); played what precedes it";
            }
        }
    }
    if (!file) return out.fail(options.file + ": " + error);

    DemoContext context;
    context.out = &out;
    const std::shared_ptr<TrevanoDelegateObject> printer = newEventPrinter(context);
    Replay replay;
    replay.addDelegate(printer);

    host::MainQueue& queue = host::MainQueue::main();
    out.restartClock();
    std::size_t reads = 0;
    std::size_t writes = 0;
    for (const CaptureRecord& record : file->records) {
        // Time passes as it did, so that answer deadlines run out where they ran out.
        const double wait = record.time - out.elapsed();
        if (wait > 0) queue.runFor(wait);
        describe(record, out);
        replay.apply(record);
        if (record.header.kind == RecordKind::Data) {
            ++(record.header.direction == Direction::SledToPhone ? reads : writes);
        }
    }
    out.step("replayed " + std::to_string(file->records.size()) + " records: " +
             std::to_string(reads) + " reads, " + std::to_string(writes) + " writes");
    if (!cut.empty()) return out.fail(cut);
    return 0;
}

}  // namespace trevano::tool
