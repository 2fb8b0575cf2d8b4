// trevano replay: a capture made in the field (trevano_devtools/Capture.h) played back on a desk. The file
// is read and checked whole first, so a malformed one fails before anything is shown; then every
// record is applied at its captured time on the virtual clock, and what the processors report
// is printed like any run's events.

#include "replay.h"

#include <memory>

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

}  // namespace

int runReplay(const ReplayOptions& options, Output& out) {
    std::string error;
    const std::optional<CaptureFile> file = readCaptureFile(options.file, &error);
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
    return 0;
}

}  // namespace trevano::tool
