// Message assembly against the virtual sled's own framing (sim/Framing), under link faults.
//
// The input picks messages (lengths at the packet edges and beyond, contents printable or
// arbitrary), bare acknowledgement texts between them, and faults: writes of the sled lost,
// bytes changed (often in headers and lengths), and the received bytes cut into reads anywhere,
// joining and splitting writes. After the faulty part come clean messages, enough that nothing
// is still waiting for bytes when the input ends.
//
// Oracle, from what the sled sent and what the link did to it:
//   - every item (message or bare text) that no fault touched is delivered exactly once, with
//     its exact bytes, in order;
//   - everything delivered is either a sent item, exact, or, when faults are involved, exactly
//     what the received bytes frame: the sled's framing of it occurs as such in the received
//     bytes, over bytes a fault changed, moved together or belongs to, or inside an item lost
//     next to damage (its bytes are searched through). The framing carries no check value, so a
//     changed payload byte, or a changed length or a lost packet that leaves well-framed bytes,
//     cannot be told from a message the sled sent; and only when what follows it could begin a
//     packet, or a read ends there (else the look-ahead shows the damage);
//   - an untouched item may be lost only where that ambiguity reaches it: its frame lies in the
//     span of such a delivered frame, or the received bytes right after it are damaged (a packet
//     that runs on into bytes that begin no packet is taken for one with a changed length);
//   - with packing allowed, damaged bytes may also frame a message packed after another (any
//     header byte, its length, its bytes), whatever follows it;
//   - and one ambiguity of the byte stream itself: a read that begins inside a frame and is,
//     with the reads after it, whole packets on its own is taken for those packets (a changed
//     length ending where the sled's next write ends looks the same). The frame it began in may
//     be lost, and what those bytes frame may be delivered; likewise for a message whose own
//     bytes hold sled framing when a read is cut inside it, and the message right after it.
//     Printable messages never hold framing, so for them only the damage rules apply.
// Beside it runs the assembly as the processors run it (chunks in place, messages without an
// object each), which must deliver exactly what the chunk interface delivers, read for read.
// A failed check traps.
//
// An input whose first byte is a multiple of 4 runs the packed part instead (runPacked).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processors/DataProcessor.h"
#include "sim/Framing.h"
#include "trevano/host/Log.h"

namespace {

using namespace trevano;

constexpr std::string_view kTexts[] = {"MSR_ACK", "MSR_NAK"};

struct Item {
    Bytes bytes;
    bool text = false;
};

bool operator==(const Item& a, const Item& b) {
    return a.text == b.text && a.bytes == b.bytes;
}

// A failed check says which and traps. With ASSEMBLY_FUZZ_TRACE set, the run is described.
bool tracing() {
    static const bool on = std::getenv("ASSEMBLY_FUZZ_TRACE") != nullptr;
    return on;
}

class Collector : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        for (const Bytes& chunk : getMessageChunksFromData(data)) {
            if (tracing()) {
                std::fprintf(stderr, "  chunk %zu bytes:", chunk.size());
                for (std::size_t k = 0; k < std::min<std::size_t>(chunk.size(), 6); ++k)
                    std::fprintf(stderr, " %02x", chunk[k]);
                std::fprintf(stderr, " (held after: %zu)\n", heldBackBytes().size());
            }
            if (isText(chunk)) {
                delivered.push_back({chunk, true});
                continue;
            }
            loadIncomingMessagesFromDataChunk(chunk);
            while (isCompleteMessageAvaiable()) {
                delivered.push_back({std::move(getAndRemoveNextMessage()->messageData()), false});
            }
        }
    }
    static bool isText(const Bytes& bytes) {
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::find(std::begin(kTexts), std::end(kTexts), view) != std::end(kTexts);
    }
    std::vector<Item> delivered;
    using DataProcessor::endHeldBackWait;

protected:
    std::span<const std::string_view> unframedTexts() const override { return kTexts; }
};

// The same assembly as the processors run it: chunks in place, messages handed over without an
// object each. What it delivers must be what the Collector delivers, read for read.
class InPlaceCollector : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        ReadScope scope(*this);
        ReadBuffers& buffers = scope.buffers();
        cutRead(data, buffers);
        const auto take = [&](std::span<const std::uint8_t> message) {
            delivered.push_back({Bytes(message.begin(), message.end()), false});
        };
        for (std::size_t i = 0; i < buffers.chunks.size();) {
            const std::span<const std::uint8_t> chunk = buffers.chunks[i];
            if (Collector::isText(Bytes(chunk.begin(), chunk.end()))) {
                delivered.push_back({Bytes(chunk.begin(), chunk.end()), true});
                ++i;
                continue;
            }
            i += loadChunk(buffers, i, take);
            while (isCompleteMessageAvaiable()) {
                delivered.push_back({std::move(getAndRemoveNextMessage()->messageData()), false});
            }
        }
    }
    std::vector<Item> delivered;
    using DataProcessor::endHeldBackWait;

protected:
    std::span<const std::string_view> unframedTexts() const override { return kTexts; }
};

void check(bool condition, const char* what = "") {
    if (condition) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    __builtin_trap();
}

Bytes frameOf(const Item& item) {
    if (item.text) return item.bytes;
    Bytes frame;
    const auto packets = sim::framePackets(item.bytes, true);
    for (const Bytes& packet : *packets) {
        frame.insert(frame.end(), packet.begin(), packet.end());
    }
    return frame;
}

// Whether the bytes at `at` are `frame` (an item's framing), but for a start header that
// announces the same: a total of 0 counts as 1.
bool framesAt(const Bytes& bytes, std::size_t at, const Bytes& frame) {
    if (frame.empty() || at + frame.size() > bytes.size()) return false;
    const std::uint8_t header = bytes[at];
    if (header != frame[0] && !(frame[0] == 0x11 && header == 0x10)) return false;
    return std::equal(frame.begin() + 1, frame.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

// Whether bytes at `at` frame a message packed after another in a packet: a header byte, which
// the reader does not examine, the length, then all its bytes.
bool packedFramesAt(const Bytes& bytes, std::size_t at, const Bytes& message) {
    if (at + 3 + message.size() > bytes.size()) return false;
    if (bytes[at + 1] != (message.size() >> 8) || bytes[at + 2] != (message.size() & 0xFF)) {
        return false;
    }
    return std::equal(message.begin(), message.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 3));
}

// Whether bytes[from, to) are, on their own, whole sled packets in sequence (and bare texts):
// the oracle's own reading of the framing.
bool wholePackets(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::size_t at = from;
    std::size_t length = 0, total = 0, next = 0;
    while (at < to) {
        std::size_t size = 0;
        const std::string_view rest(reinterpret_cast<const char*>(bytes.data() + at), to - at);
        if (next != 0) {
            if (bytes[at] != ((next << 4) | total)) return false;
            const std::size_t count = sim::framePackets(Bytes(length), true)->size();
            size = next < count ? sim::kMaxPacketSize : 1 + length - 497 - (count - 2) * 499;
            next = next == count ? 0 : next + 1;
        } else if (rest.starts_with(kTexts[0]) || rest.starts_with(kTexts[1])) {
            size = kTexts[0].size();
        } else {
            if ((bytes[at] >> 4) != 1 || at + 3 > to) return false;
            length = (std::size_t{bytes[at + 1]} << 8) | bytes[at + 2];
            const auto packets = sim::framePackets(Bytes(length), true);
            const std::size_t announced = (bytes[at] & 0x0F) == 0 ? 1 : bytes[at] & 0x0F;
            if (!packets || packets->size() != announced) return false;
            total = bytes[at] & 0x0F;
            size = (*packets)[0].size();
            next = packets->size() > 1 ? 2 : 0;
        }
        if (at + size > to) return false;
        at += size;
    }
    return true;
}

// Printable bytes that never look like a header or a bare text.
std::uint8_t printableByte(std::size_t i, std::uint8_t seed) {
    std::uint8_t b = static_cast<std::uint8_t>(' ' + (seed + i * 13) % 95);
    if (b == 'M') b = 'N';
    return b;
}

std::size_t pickLength(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return in.ConsumeIntegralInRange<std::size_t>(0, 40);
        case 4:
        case 5:
            return in.ConsumeIntegralInRange<std::size_t>(490, 505);
        case 6:
            return in.ConsumeIntegralInRange<std::size_t>(990, 1000);
        case 7:
            return in.ConsumeIntegralInRange<std::size_t>(1490, 1500);
        case 8:
            return in.ConsumeIntegralInRange<std::size_t>(41, 3000);
        default:
            return in.ConsumeIntegralInRange<std::size_t>(sim::maxMessageSize(true) - 10,
                                                          sim::maxMessageSize(true));
    }
}

// Up to `most` items from the input: now and then one of the bare texts, otherwise a message of a
// length from the input, its bytes from the input (binary) or printable ones from a seed.
std::vector<Item> makeItems(FuzzedDataProvider& in, bool binary, unsigned most) {
    std::vector<Item> items;
    const unsigned count = in.ConsumeIntegralInRange(1u, most);
    for (unsigned n = 0; n < count; ++n) {
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            items.push_back({Bytes(kTexts[n % 2].begin(), kTexts[n % 2].end()), true});
            continue;
        }
        Bytes bytes(pickLength(in));
        const std::uint8_t seed = in.ConsumeIntegral<std::uint8_t>();
        if (binary) {
            const std::vector<std::uint8_t> given = in.ConsumeBytes<std::uint8_t>(bytes.size());
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = i < given.size() ? given[i] : static_cast<std::uint8_t>(seed + i);
        } else {
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = printableByte(i, seed);
        }
        items.push_back({std::move(bytes), false});
    }
    return items;
}

}  // namespace

// Packing as the sled may also send it (sim::packStream, its choices from the input): messages
// run on in packets of 500 bytes, starting inside packets; bare texts between runs. The link
// loses and changes nothing and hands the writes over one read each or several joined (the
// sled writes a packet at a time). Oracle: every item arrives exactly once, in order, once the
// wait for held-back bytes has run out; the in-place assembly delivers the same, read for read.
int runPacked(FuzzedDataProvider& in) {
    const bool binary = in.ConsumeBool();
    std::vector<Item> items = makeItems(in, binary, 12);
    const auto choice = [&] { return in.ConsumeIntegral<std::uint32_t>(); };
    std::vector<Bytes> writes;
    std::vector<Bytes> run;
    auto flush = [&] {
        if (run.empty()) return;
        const auto packets = sim::packStream(run, choice);
        check(packets.has_value(), "a message too long to frame");
        writes.insert(writes.end(), packets->begin(), packets->end());
        run.clear();
    };
    for (const Item& item : items) {
        if (item.text) {
            flush();
            writes.push_back(item.bytes);
        } else {
            run.push_back(item.bytes);
        }
    }
    flush();

    Collector collector;
    InPlaceCollector inPlace;
    for (std::size_t w = 0; w < writes.size();) {
        const std::size_t joined =
            std::min<std::size_t>(writes.size() - w, 1 + in.ConsumeIntegralInRange(0, 3));
        Bytes read;
        for (std::size_t k = 0; k < joined; ++k)
            read.insert(read.end(), writes[w + k].begin(), writes[w + k].end());
        w += joined;
        if (tracing()) std::fprintf(stderr, "read of %zu bytes\n", read.size());
        collector.processesData(read, {});
        inPlace.processesData(read, {});
        check(collector.delivered == inPlace.delivered, "the in-place assembly delivered else");
    }
    collector.endHeldBackWait();
    inPlace.endHeldBackWait();
    check(collector.delivered == inPlace.delivered, "the in-place assembly delivered else");
    if (tracing()) {
        std::fprintf(stderr, "packed: %zu items, %zu delivered\n", items.size(),
                     collector.delivered.size());
        for (const Item& item : items)
            std::fprintf(stderr, "  sent %zu%s\n", item.bytes.size(), item.text ? " (text)" : "");
        for (const Item& item : collector.delivered)
            std::fprintf(stderr, "  got %zu%s\n", item.bytes.size(), item.text ? " (text)" : "");
        for (const Bytes& w : writes) {
            std::fprintf(stderr, "  write %zu:", w.size());
            for (std::size_t k = 0; k < std::min<std::size_t>(w.size(), 8); ++k)
                std::fprintf(stderr, " %02x", w[k]);
            std::fprintf(stderr, "\n");
        }
    }
    check(collector.delivered == items, "a packed item lost, altered or out of order");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        host::Log::setSink([](const std::string& line) {
            if (tracing()) std::fprintf(stderr, "log: %s\n", line.c_str());
        });
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        return true;
    }();
    (void)quiet;
    FuzzedDataProvider in(data, size);
    if (size > 0 && data[0] % 4 == 0) {
        in.ConsumeBytes<std::uint8_t>(1);
        return runPacked(in);
    }
    const bool binary = in.ConsumeBool();

    // What the sled sends: items, and the writes that carry them (short messages between two
    // texts share packets, as the sled packs them).
    std::vector<Item> items = makeItems(in, binary, 10);
    const std::size_t faulty = items.size();
    // Clean messages after the faults, more than a thousand bytes: a chance match found while
    // searching damaged bytes (a first packet whose look-ahead happened to fit) is refuted by
    // the bytes at most two packets on, and what it held back then comes through.
    for (std::uint8_t k = 0; k < 6; ++k) {
        Bytes bytes(200);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = printableByte(i, 100 + k);
        items.push_back({std::move(bytes), false});
    }

    std::vector<Bytes> writes;
    std::vector<Bytes> run;
    auto flush = [&] {
        if (run.empty()) return;
        const auto packets = sim::packMessages(run, true);
        check(packets.has_value(), "a message too long to frame");
        writes.insert(writes.end(), packets->begin(), packets->end());
        run.clear();
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == faulty) flush();  // the clean part shares no write with the faulty one
        if (items[i].text) {
            flush();
            writes.push_back(items[i].bytes);
        } else {
            run.push_back(items[i].bytes);
        }
    }
    flush();

    // Where each item's frame lies in what was sent; the writes must be exactly those frames.
    Bytes sent;
    std::vector<std::size_t> frameStart;
    std::vector<int> itemOf;  // per sent byte
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Bytes frame = frameOf(items[i]);
        frameStart.push_back(sent.size());
        sent.insert(sent.end(), frame.begin(), frame.end());
        itemOf.insert(itemOf.end(), frame.size(), static_cast<int>(i));
    }
    frameStart.push_back(sent.size());
    {
        Bytes all;
        for (const Bytes& w : writes) all.insert(all.end(), w.begin(), w.end());
        check(all == sent, "the sled's writes are not the frames of its items");
    }

    // Faults on the writes of the faulty part; the link delivers the rest as a byte stream.
    std::vector<bool> touched(items.size(), false);
    Bytes received;
    std::vector<std::size_t> origin;  // per received byte: its place in what was sent
    std::vector<bool> changed;
    std::vector<std::size_t> writeEnds;  // in received
    std::size_t at = 0;
    for (const Bytes& write : writes) {
        const std::size_t begin = at;
        at += write.size();
        const bool inFaultyPart = static_cast<std::size_t>(itemOf[begin]) < faulty;
        if (inFaultyPart && in.ConsumeIntegralInRange(0, 9) == 0) {
            for (std::size_t p = begin; p < at; ++p) touched[itemOf[p]] = true;
            continue;  // lost
        }
        Bytes bytes = write;
        std::vector<bool> hit(bytes.size(), false);
        if (inFaultyPart) {
            for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
                if (in.ConsumeIntegralInRange(0, 3) != 0) continue;
                const std::size_t p =
                    in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(
                                           0, std::min<std::size_t>(2, bytes.size() - 1))
                                     : in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1);
                const std::uint8_t mask = in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
                bytes[p] ^= mask;
                hit[p] = true;
                touched[itemOf[begin + p]] = true;
            }
        }
        for (std::size_t p = 0; p < bytes.size(); ++p) {
            received.push_back(bytes[p]);
            origin.push_back(begin + p);
            changed.push_back(hit[p]);
        }
        writeEnds.push_back(received.size());
    }
    // A received byte is tainted when a fault changed it, it follows a lost write, or it belongs
    // to an item a fault touched.
    auto tainted = [&](std::size_t r) {
        return changed[r] || (r > 0 && origin[r] != origin[r - 1] + 1) ||
               touched[itemOf[origin[r]]];
    };

    // Reads: cut at write ends or anywhere, joined, split.
    Collector collector;
    InPlaceCollector inPlace;
    std::vector<std::pair<std::size_t, std::size_t>> reads;
    std::size_t from = 0;
    while (from < received.size()) {
        std::size_t to;
        switch (in.remaining_bytes() == 0 ? 0 : in.ConsumeIntegralInRange(0, 3)) {
            case 0:  // up to the end of the write it is in
                to = *std::upper_bound(writeEnds.begin(), writeEnds.end(), from);
                break;
            case 1:
                to = from + in.ConsumeIntegralInRange<std::size_t>(1, 16);
                break;
            case 2:
                to = from + in.ConsumeIntegralInRange<std::size_t>(1, 700);
                break;
            default:
                to = received.size();
                break;
        }
        to = std::min(to, received.size());
        if (tracing()) std::fprintf(stderr, "read [%zu, %zu)\n", from, to);
        reads.emplace_back(from, to);
        const Bytes read(received.begin() + static_cast<std::ptrdiff_t>(from),
                         received.begin() + static_cast<std::ptrdiff_t>(to));
        collector.processesData(read, {});
        inPlace.processesData(read, {});
        check(inPlace.delivered == collector.delivered, "in place as through chunks");
        check(inPlace.droppedMessageCount() == collector.droppedMessageCount() &&
                  inPlace.skippedByteCount() == collector.skippedByteCount() &&
                  inPlace.partialMessage() == collector.partialMessage(),
              "in place as through chunks: the assembly's state");
        from = to;
    }

    if (tracing()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::size_t first = received.size(), last = 0;
            for (std::size_t r = 0; r < received.size(); ++r) {
                if (static_cast<std::size_t>(itemOf[origin[r]]) == i) {
                    first = std::min(first, r);
                    last = r;
                }
            }
            std::fprintf(stderr, "item %zu: %s %zu bytes, touched %d, received [%zu, %zu]:", i,
                         items[i].text ? "text" : "message", items[i].bytes.size(), int{touched[i]},
                         first, last);
            for (std::size_t k = 0; k < std::min<std::size_t>(items[i].bytes.size(), 8); ++k)
                std::fprintf(stderr, " %02x", items[i].bytes[k]);
            std::fprintf(stderr, "\n");
        }
        for (std::size_t r = 0; r < received.size(); ++r) {
            if (changed[r]) std::fprintf(stderr, "changed byte at %zu\n", r);
            if (r > 0 && origin[r] != origin[r - 1] + 1) std::fprintf(stderr, "seam at %zu\n", r);
        }
        for (const Item& got : collector.delivered) {
            std::fprintf(stderr, "delivered %s %zu bytes:", got.text ? "text" : "message",
                         got.bytes.size());
            for (std::size_t k = 0; k < std::min<std::size_t>(got.bytes.size(), 8); ++k)
                std::fprintf(stderr, " %02x", got.bytes[k]);
            std::fprintf(stderr, "\n");
        }
        std::fprintf(stderr, "received:");
        for (std::size_t k = 0; k < std::min<std::size_t>(received.size(), 12); ++k)
            std::fprintf(stderr, " %02x", received[k]);
        std::fprintf(stderr, "\n");
    }

    // Where each item's bytes arrived, if any did.
    std::vector<std::size_t> firstReceived(items.size(), received.size());
    std::vector<std::size_t> lastReceived(items.size(), 0);
    for (std::size_t r = 0; r < received.size(); ++r) {
        const std::size_t i = static_cast<std::size_t>(itemOf[origin[r]]);
        firstReceived[i] = std::min(firstReceived[i], r);
        lastReceived[i] = std::max(lastReceived[i], r);
    }
    // Reads that begin inside an item's frame and are, with the reads after them, whole packets
    // on their own (the ambiguity of the byte stream itself).
    std::vector<std::pair<std::size_t, std::size_t>> misread;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const std::size_t a = reads[k].first;
        if (a == 0 || itemOf[origin[a]] != itemOf[origin[a - 1]]) continue;  // not inside a frame
        for (std::size_t m = k; m < reads.size() && m < k + 16; ++m) {
            if (wholePackets(received, a, reads[m].second))
                misread.emplace_back(a, reads[m].second);
        }
    }
    // Whether an item's own bytes hold something well framed (a start header whose length fits,
    // or a bare text) and a read was cut inside it: such bytes can be taken for packets.
    auto holdsFramingAndIsCut = [&](std::size_t i) {
        const std::size_t first = firstReceived[i];
        const std::size_t end = lastReceived[i] + 1;
        if (first >= end || items[i].text) return false;
        bool cut = false;
        for (const auto& [a, b] : reads) cut = cut || (first < a && a < end);
        if (!cut) return false;
        for (std::size_t r = first + 1; r < end; ++r) {
            const std::string_view rest(reinterpret_cast<const char*>(received.data() + r),
                                        received.size() - r);
            if (rest.starts_with(kTexts[0]) || rest.starts_with(kTexts[1])) return true;
            if ((received[r] >> 4) != 1 || r + 3 > received.size()) continue;
            const std::size_t length = (std::size_t{received[r + 1]} << 8) | received[r + 2];
            const auto packets = sim::framePackets(Bytes(length), true);
            const std::size_t announced = (received[r] & 0x0F) == 0 ? 1 : received[r] & 0x0F;
            if (packets && packets->size() == announced) return true;
        }
        return false;
    };
    // Items that may be missing for what the link did to them or next to them: a fault touched
    // them, nothing of them arrived, the bytes right after them are damaged, a misread stretch
    // begins inside them, or their own bytes hold framing that a cut read exposes (and then the
    // item after them too). Their bytes are searched through, like damaged ones.
    std::vector<bool> lostNearDamage(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t first = firstReceived[i];
        const std::size_t end = lastReceived[i] + 1;
        bool lost =
            touched[i] || first == received.size() || (end < received.size() && tainted(end));
        for (const auto& [a, b] : misread) lost = lost || (first < a && a < end);
        const bool exposed = holdsFramingAndIsCut(i);
        lostNearDamage[i] = lostNearDamage[i] || lost || exposed;
        if (exposed && i + 1 < items.size()) lostNearDamage[i + 1] = true;
    }
    // Whether what follows a framing could begin a packet, as far as the bytes up to the end of
    // the read that completed it show: a read ends there, or a start whose length fits (or is
    // not in yet), or a bare text. Only then can the framing not be told from a sent message.
    std::vector<std::size_t> readEndAfter(received.size() + 1, received.size());
    for (const auto& [a, b] : reads) {
        for (std::size_t r = a + 1; r <= b; ++r) readEndAfter[r] = b;
    }
    auto couldFollow = [&](std::size_t q) {
        const std::size_t seen = readEndAfter[q];
        if (q >= seen) return true;
        const std::string_view rest(reinterpret_cast<const char*>(received.data() + q), seen - q);
        for (const std::string_view text : kTexts) {
            if (text.starts_with(rest.substr(0, text.size()))) return true;
        }
        // The later packet of a message whose first packet was lost (kept apart from it).
        const unsigned number = received[q] >> 4;
        if (number >= 2 && (received[q] & 0x0FU) >= number) return true;
        if (q + 3 > seen) return true;
        const std::size_t length = (std::size_t{received[q + 1]} << 8) | received[q + 2];
        // A message packed after it: any header byte, a length that fits in a packet's rest.
        if (length + 3 <= sim::kMaxPacketSize) return true;
        if ((received[q] >> 4) != 1) return false;
        const auto packets = sim::framePackets(Bytes(length), true);
        const std::size_t announced = (received[q] & 0x0F) == 0 ? 1 : received[q] & 0x0F;
        return packets && packets->size() == announced;
    };
    // What each delivered item may be when it is no sent item: a framing in the received bytes
    // over such bytes, or inside a misread stretch (its spans), followed by something that could
    // begin a packet.
    const std::vector<Item>& got = collector.delivered;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> framings(got.size());
    for (std::size_t d = 0; d < got.size(); ++d) {
        const Bytes frame = frameOf(got[d]);
        for (std::size_t p = 0; p < received.size(); ++p) {
            if (!framesAt(received, p, frame)) continue;
            const std::size_t end = p + frame.size();
            bool explained = false;
            for (std::size_t r = p; r < end && !explained; ++r) {
                explained = tainted(r) || lostNearDamage[itemOf[origin[r]]];
            }
            for (const auto& [a, b] : misread) explained = explained || (a <= p && end <= b);
            if (explained && couldFollow(end)) framings[d].emplace_back(p, end);
        }
        // Packed after another message over such bytes: its header byte is not examined, and
        // what may follow it inside a packet is nearly anything.
        if (got[d].text) continue;
        for (std::size_t p = 0; p < received.size(); ++p) {
            if (!packedFramesAt(received, p, got[d].bytes)) continue;
            const std::size_t end = p + 3 + got[d].bytes.size();
            bool explained = false;
            for (std::size_t r = p; r < end && !explained; ++r) {
                explained = tainted(r) || lostNearDamage[itemOf[origin[r]]];
            }
            if (explained) framings[d].emplace_back(p, end);
        }
    }
    // Whether an item may be missing: as above, or a framing delivered in its place spans it.
    auto mayBeMissing = [&](std::size_t i) {
        if (lostNearDamage[i]) return true;
        const std::size_t first = firstReceived[i];
        const std::size_t end = lastReceived[i] + 1;
        for (const auto& spans : framings) {
            for (const auto& [p, q] : spans) {
                if (p < end && first < q) return true;
            }
        }
        return false;
    };
    // Align what was delivered with what was sent, in order: each delivered item is the next sent
    // item (exact), or a framing over damage; sent items in between may be missing only as above.
    // reach[d][i]: the first d delivered items are explained by the first i sent ones.
    std::vector<std::vector<char>> reach(got.size() + 1, std::vector<char>(items.size() + 1, 0));
    reach[0][0] = 1;
    for (std::size_t d = 0; d <= got.size(); ++d) {
        for (std::size_t i = 0; i <= items.size(); ++i) {
            if (!reach[d][i]) continue;
            if (i < items.size() && mayBeMissing(i)) reach[d][i + 1] = 1;
            if (d == got.size()) continue;
            if (i < items.size() && items[i] == got[d] && firstReceived[i] < received.size())
                reach[d + 1][i + 1] = 1;
            if (!framings[d].empty()) reach[d + 1][i] = 1;
        }
    }
    if (tracing() && !reach[got.size()][items.size()]) {
        for (std::size_t i = 0; i < items.size(); ++i)
            std::fprintf(stderr, "item %zu may be missing: %d\n", i, int{mayBeMissing(i)});
        for (std::size_t d = 0; d < got.size(); ++d)
            std::fprintf(stderr, "delivered %zu: %zu framings over damage\n", d,
                         framings[d].size());
    }
    check(reach[got.size()][items.size()],
          "what was delivered is not what was sent, less what damage may cost");
    return 0;
}
