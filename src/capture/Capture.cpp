// The running capture: the channels' traffic, plugs, unplugs and channel events as records of a
// pcapng file (docs/capture.md).

#include "trevano_devtools/Capture.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <vector>

#include "backend/CaptureTap.h"
#include "capture/CaptureFormat.h"
#include "capture/CardMasker.h"
#include "capture/PcapngWriter.h"
#include "processors/DecoderDataProcessor.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/RequestType.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

namespace {

using namespace capture;

// Reads held back behind an incomplete swipe before its card number is masked without waiting
// for the rest (a link that hands over a byte at a time).
constexpr std::size_t kMaxHeldRecords = 4096;

// Wall-clock time, used only in the file's header text; the records carry times from the main
// queue's clock instead. The text takes 20 characters and its terminator, so 32 are enough.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// 0 stands for a channel that has no accessory.
std::uint32_t accessoryId(const ProtocolController& channel) {
    const std::shared_ptr<host::Accessory> accessory = channel.accessory();
    return accessory ? accessory->connectionID() : 0;
}

}  // namespace

// The state of one capture and the tap the channels report to. It is live while running is true:
// start sets that and registers the tap, and detach undoes both, whether through stop or after a
// failed write. Once running is false, the channel and accessory callbacks return without
// recording.
struct Capture::Impl : public Tap {
    // A record that cannot be written yet. It owns a copy of its bytes, because the caller's span
    // need not outlive the call, and keeps the time at which it was taken.
    struct Pending {
        RecordHeader header;
        Bytes payload;
        std::uint64_t micros = 0;
    };

    std::string path;
    CaptureOptions options;
    std::unique_ptr<PcapngWriter> writer;
    double startTime = 0.0;
    std::uint64_t lastMicros = 0;
    // Counts records the writer accepted; held ones join when they are flushed.
    std::uint64_t packets = 0;
    bool running = false;
    // Stays ok until the first failure, which later ones do not replace.
    CaptureResult result;
    std::vector<host::Observation> observations;
    CardMasker masker;
    // Records waiting behind MSR reads whose card data cannot be masked yet; the file keeps the
    // order in which things happened.
    std::deque<Pending> pending;

    ~Impl() override { stop(); }

    // Microseconds since the start, never less than the value given before: 1.25 seconds gives
    // 1250000, and a clock reading before startTime gives 0 or the last value. Held records take
    // their time here on arrival, so times in the file do not run backwards.
    std::uint64_t micros() {
        const double elapsed = host::MainQueue::main().now() - startTime;
        const auto now = elapsed > 0 ? static_cast<std::uint64_t>(std::llround(elapsed * 1e6)) : 0;
        lastMicros = std::max(lastMicros, now);
        return lastMicros;
    }

    void write(const RecordHeader& header, std::span<const std::uint8_t> payload,
               std::uint64_t at) {
        if (!running) return;
        std::optional<std::uint32_t> epbFlags;
        // The direction bits of pcapng's packet flags, seen from the phone: 1 is inbound, 2 is
        // outbound. Records without a direction, such as plugs, carry no flags option.
        if (header.direction == Direction::SledToPhone) epbFlags = 1;
        if (header.direction == Direction::PhoneToSled) epbFlags = 2;
        if (!writer->enhancedPacket(interfaceFor(header.channel), at, encodeRecord(header, payload),
                                    epbFlags)) {
            fail();
            return;
        }
        ++packets;
    }

    void flushPending() {
        while (!pending.empty() && running) {
            const Pending& p = pending.front();
            write(p.header, p.payload, p.micros);
            pending.pop_front();
        }
        pending.clear();
    }

    // While anything is held, every later record has to queue behind it, even one from another
    // channel; written directly, a decoder read would overtake the MSR read that came before it.
    void record(const RecordHeader& header, std::span<const std::uint8_t> payload) {
        const std::uint64_t at = micros();
        if (pending.empty()) {
            write(header, payload, at);
        } else {
            pending.push_back(Pending{header, Bytes(payload.begin(), payload.end()), at});
        }
    }

    // An MSR read, masked before it is written.
    void recordMasked(const RecordHeader& header, const Bytes& bytes) {
        // The masker is given the queued record's own payload and flags, not the caller's bytes. A
        // deque keeps references to its elements valid while others are added at the end, which a
        // vector would not.
        Pending& held = pending.emplace_back(Pending{header, bytes, micros()});
        masker.feed(held.payload, held.header.flags);
        // The limit counts everything in the queue, other channels' records included, but is
        // tested only when an MSR read arrives. The read that makes it 4097 ends the wait.
        if (pending.size() > kMaxHeldRecords) masker.finish();
        if (masker.complete()) flushPending();
    }

    // Before anything that ends the MSR stream as the masker follows it.
    void endMSRStream() {
        masker.reset();
        flushPending();
    }

    void fail() {
        // Keeps the first failure and logs it once.
        if (result.ok()) {
            result.status = CaptureStatusWriteFailed;
            result.message = "cannot write " + path + ": " + writer->error();
            host::Log::write("Capture stopped: " + result.message);
        }
        detach();
    }

    void detach() {
        running = false;
        pending.clear();
        // The observers hold a plain pointer to this object, so they have to end before it does.
        observations.clear();
        Tap* self = this;
        // Clears the registration only if it is still this capture's, so that a late detach cannot
        // unregister a newer capture. The exchange overwrites its first argument when it fails,
        // hence the local copy.
        capture::detail::activeTap.compare_exchange_strong(self, nullptr);
    }

    // May be called repeatedly: once the capture has ended, by an earlier stop or a failed write,
    // only the writer is closed and the result stays as it was.
    void stop() {
        if (!running) {
            if (writer) writer->close();
            return;
        }
        // No more bytes will come, so the masker settles what it still waits for before the held
        // records go out. The stop record follows them and is the last in the file.
        masker.finish();
        flushPending();
        RecordHeader header;
        header.kind = RecordKind::CaptureStopped;
        write(header, {}, micros());
        // Recording ends before the writer closes, so nothing can be written to a closed file.
        detach();
        const bool closed = writer->close();
        if (!result.ok()) return;  // said so when it failed
        if (!closed) {
            result.status = CaptureStatusWriteFailed;
            result.message = "cannot write " + path + ": " + writer->error();
            host::Log::write("Capture stopped: " + result.message);
            return;
        }
        host::Log::write("Capture stopped: " + path + ", " + std::to_string(packets) + " packets");
    }

    // ---- What happens on the channels

    RecordHeader channelHeader(RecordKind kind, const ProtocolController& channel) const {
        RecordHeader header;
        header.kind = kind;
        header.channel = channelOfProtocol(channel.protocolString());
        header.accessory = accessoryId(channel);
        return header;
    }

    void channelRead(const ProtocolController& channel, const Bytes& bytes) override {
        if (!running || bytes.empty()) return;
        RecordHeader header = channelHeader(RecordKind::Data, channel);
        if (header.channel == Channel::None) return;
        header.direction = Direction::SledToPhone;
        // With clear card data allowed, MSR reads skip the masker. Since only recordMasked starts
        // the queue, nothing is held in such a capture.
        if (header.channel == Channel::MSR && !options.includeClearCardData) {
            recordMasked(header, bytes);
        } else {
            record(header, bytes);
        }
    }

    void channelWrote(const ProtocolController& channel, std::span<const std::uint8_t> piece,
                      std::int32_t requestType, bool completion, bool endsMessage) override {
        if (!running || piece.empty()) return;
        RecordHeader header = channelHeader(RecordKind::Data, channel);
        if (header.channel == Channel::None) return;
        header.direction = Direction::PhoneToSled;
        // The record has 16 bits for the request type; a negative value wraps, so -1 is stored as
        // 65535.
        header.request = static_cast<std::uint16_t>(requestType);
        if (endsMessage) header.flags |= flags::kEndsMessage;
        // Whether an answer is awaited, so that a replay waits for it as the phone did: MSR
        // requests start their answer's clock once written; a decoder pass-through waits while
        // the processor's flag is set.
        const bool awaits =
            (header.channel == Channel::MSR && completion) ||
            (header.channel == Channel::Decoder && requestType == RequestTypeDecoderPassThrough &&
             DecoderDataProcessor::sharedDecoderDataProcessor()->PassThroughReturn());
        if (awaits) header.flags |= flags::kAwaitsAnswer;
        record(header, piece);
    }

    void channelOpened(const ProtocolController& channel) override {
        channelEvent(RecordKind::ChannelOpened, channel);
    }
    void channelClosed(const ProtocolController& channel) override {
        channelEvent(RecordKind::ChannelClosed, channel);
    }

    void channelEvent(RecordKind kind, const ProtocolController& channel) {
        if (!running) return;
        const RecordHeader header = channelHeader(kind, channel);
        if (header.channel == Channel::None) return;
        // Opening the MSR channel starts the masker afresh just as closing does. The held reads
        // are dealt with first, so that they stand before this event in the file.
        if (header.channel == Channel::MSR) endMSRStream();
        record(header, {});
    }

    void accessoryEvent(RecordKind kind, const host::Accessory& accessory, std::uint8_t extra) {
        if (!running) return;
        // An unplug cuts off any swipe in progress, so the held reads come before it.
        if (kind == RecordKind::Unplug) endMSRStream();
        RecordHeader header;
        header.kind = kind;
        header.flags = extra;
        header.accessory = accessory.connectionID();
        record(header, encodeIdentity(accessory.info()));
    }

    // The sled attached when the capture starts, and the channels it has open.
    void recordPresent() {
        // Gives a reader of the file the starting situation: a plug record for each accessory,
        // then its open channels, marked kAtStart to tell them from events that happened during
        // the capture.
        for (const auto& accessory : host::AccessoryManager::shared().connectedAccessories()) {
            accessoryEvent(RecordKind::Plug, *accessory, flags::kAtStart);
            for (const std::string& protocol : accessory->protocolStrings()) {
                const Channel channel = channelOfProtocol(protocol);
                if (channel == Channel::None || !accessory->hasOpenSession(protocol)) continue;
                RecordHeader header;
                header.kind = RecordKind::ChannelOpened;
                header.channel = channel;
                header.flags = flags::kAtStart;
                header.accessory = accessory->connectionID();
                record(header, {});
            }
        }
    }

    void observeAccessories() {
        host::NotificationCenter& center = host::NotificationCenter::defaultCenter();
        const auto observe = [&](const char* name, RecordKind kind) {
            observations.push_back(center.observe(name, [this, kind](const host::Notification& n) {
                // Notifications whose sender is not an accessory are ignored.
                if (auto accessory = std::dynamic_pointer_cast<host::Accessory>(n.sender)) {
                    accessoryEvent(kind, *accessory, 0);
                }
            }));
        };
        observe(host::AccessoryDidConnectNotification, RecordKind::Plug);
        observe(host::AccessoryDidDisconnectNotification, RecordKind::Unplug);
    }
};

// Returns null on any failure, with the reason in `result` if the caller passed one. The checks
// come before the file is opened, so a start refused for the wrong thread or a running capture
// leaves the file at `path` untouched.
std::unique_ptr<Capture> Capture::start(const std::string& path, const CaptureOptions& options,
                                        CaptureResult* result) {
    const auto refuse = [result](CaptureStatus status, std::string message) {
        if (result) *result = CaptureResult{status, std::move(message)};
        return nullptr;
    };
    if (!host::MainQueue::main().isQueueThread()) {
        return refuse(CaptureStatusNotOnMainQueue,
                      "a capture starts on the main queue's thread only");
    }
    // There is one tap slot for the whole process, hence one capture at a time.
    if (activeTap()) {
        return refuse(CaptureStatusAlreadyRunning, "a capture is running already");
    }
    std::string error;
    std::unique_ptr<ByteSink> sink = openFileSink(path, &error);
    if (!sink) return refuse(CaptureStatusCannotOpenFile, error + ": " + path);

    auto impl = std::make_shared<Impl>();
    impl->path = path;
    impl->options = options;
    impl->writer = std::make_unique<PcapngWriter>(std::move(sink));
    impl->startTime = host::MainQueue::main().now();
    const char* cardData = options.includeClearCardData ? "card data in clear" : "card data masked";
    PcapngWriter& writer = *impl->writer;
    bool written = writer.sectionHeader("trevano capture started " + utcNow() +
                                            "; times count from then "
                                            "on the main queue's clock; " +
                                            cardData,
                                        "trevano SDK");
    // pcapng numbers interfaces in the order of their descriptions: decoder 0, MSR 1, power
    // management 2, sled 3. interfaceFor has to agree with this order, so a new interface belongs
    // at the end. The chain of && stops at the first failure, which leaves its error in the
    // writer.
    written = written &&
              writer.interfaceDescription(kLinkType, decoderProtocolString(), "decoder channel");
    written = written && writer.interfaceDescription(kLinkType, msrProtocolString(),
                                                     std::string("MSR channel, ") + cardData);
    written = written && writer.interfaceDescription(kLinkType, pmProtocolString(),
                                                     "power-management channel");
    written = written && writer.interfaceDescription(kLinkType, "sled",
                                                     "plugs, unplugs and the capture's end");
    if (!written) {
        return refuse(CaptureStatusWriteFailed, "cannot write " + path + ": " + writer.error());
    }
    // Has to be set before recordPresent, because write drops everything while running is false.
    impl->running = true;
    capture::detail::activeTap.store(impl.get(), std::memory_order_relaxed);
    impl->observeAccessories();
    impl->recordPresent();
    // A write that failed in recordPresent has already detached the capture; releasing impl closes
    // the writer.
    if (!impl->result.ok()) {
        if (result) *result = impl->result;
        return nullptr;
    }
    host::Log::write("Capture started: " + path + " (" + cardData + ")");
    if (result) *result = CaptureResult{};
    return std::unique_ptr<Capture>(new Capture(std::move(impl)));
}

Capture::Capture(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Ends a capture still running, but its result is lost; call stop first to learn whether the file
// was completed.
Capture::~Capture() {
    impl_->stop();
}

CaptureResult Capture::stop() {
    impl_->stop();
    return impl_->result;
}

// Also turns false without a stop, when a write fails; result then tells why.
bool Capture::isRunning() const {
    return impl_->running;
}

CaptureResult Capture::result() const {
    return impl_->result;
}

const std::string& Capture::path() const {
    return impl_->path;
}

// Includes the records made at the start and, after a stop, the closing one.
std::uint64_t Capture::packetCount() const {
    return impl_->packets;
}

void capture::stopCaptureForTesting() {
    // The cast relies on the active tap being a Capture::Impl, which is what start registers.
    if (Tap* tap = activeTap()) static_cast<Capture::Impl*>(tap)->stop();
}

}  // namespace trevano
