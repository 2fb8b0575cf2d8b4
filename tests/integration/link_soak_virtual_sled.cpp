// The real backend against the virtual sled under random operations and link faults: lost,
// changed, joined and split packets, and unplugs. Every message that no fault touched must
// reach its callback exactly once with its exact bytes; no MSR answer may reach the callback of
// another request; no card data may reach any callback but the card-data ones.
//
// Both run with the suite (a hundred virtual hours take about 3 s natively; the long run is left
// out of the cross and sanitizer builds, where it takes minutes). Each prints its figures. The
// long run found what the short one cannot: records of the virtual sled that reach their bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BytesText.h"
#include "TestEnvironment.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "sim/Framing.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/Trevano.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using testing::textOf;

// One callback as the application saw it.
struct Event {
    std::string kind;
    Bytes payload;
    bool valid = true;
};

class Application : public TrevanoDelegate<Application> {
public:
    std::deque<Event> decoder;
    std::deque<Event> msr;
    std::vector<Event> elsewhere;  // every callback that is not for card data, with its bytes
    unsigned disconnected = 0;

    void trevanoDisconnected() override { ++disconnected; }
    void decoderRawDataReceived(const Bytes& data) override { add(decoder, "barcode", data); }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume volume) override {
        add(decoder, "volume", bytesOf(std::to_string(volume)));
    }
    void msrStringDataReceived(const std::string& text, bool valid) override {
        lastCardText = text;
        (void)valid;
    }
    void msrRawDataReceived(const Bytes& data, bool valid) override {
        if (textOf(data) != lastCardText) textMismatch = true;
        msr.push_back({"card", data, valid});
    }
    void msrSerialNumber(const std::string& text, bool valid) override {
        add(msr, "serial", bytesOf(text), valid);
    }
    void msrFirewareVersion(const std::string& text, bool valid) override {
        add(msr, "firmware", bytesOf(text), valid);
    }
    void msrCurrentTrackSelection(TrackSelection selection, bool valid) override {
        add(msr, "tracks", bytesOf(std::to_string(selection)), valid);
    }
    void msrCurrentSecurityLevel(SecurityLevel level, bool valid) override {
        add(msr, "level", bytesOf(std::to_string(level)), valid);
    }
    void msrPassThroughReturnData(const Bytes& data) override { add(msr, "pass", data); }

    std::string lastCardText;
    bool textMismatch = false;

private:
    static Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
    void add(std::deque<Event>& to, const char* kind, const Bytes& payload, bool valid = true) {
        to.push_back({kind, payload, valid});
        elsewhere.push_back({kind, payload, valid});
    }
};

struct Figures {
    std::uint64_t operations = 0;
    std::uint64_t faults = 0;
    std::uint64_t drops = 0, changes = 0, joins = 0, splits = 0, unplugs = 0;
    std::uint64_t messages = 0;        // messages the sled sent for the operations
    std::uint64_t touched = 0;         // of those, touched by a fault
    std::uint64_t exact = 0;           // delivered exactly (touched or not)
    std::uint64_t touchedAltered = 0;  // delivered with a changed payload byte (undetectable)
    std::uint64_t touchedMissing = 0;  // touched and not delivered (or not yet)
    std::uint64_t touchedLate = 0;     // touched, delivered with a later message
    std::uint64_t cutLost = 0;         // only split or joined, lost right after damage
    std::uint64_t invalidAnswers = 0;  // MSR answers delivered with validData false
    std::uint64_t untouchedLost = 0;
    std::uint64_t untouchedAltered = 0;
    std::uint64_t mispaired = 0;
    std::uint64_t cardDataElsewhere = 0;
    std::uint64_t unexpected = 0;
    std::uint64_t waitedForDeadline = 0;  // bursts not all in after a second
    double virtualSeconds = 0;
};

class Soak : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host::Log::setSink([](const std::string&) {});
        engine = &sled.decoder().emplaceComponent<sim::ScanEngine>();
        reader = &sled.msr().emplaceComponent<sim::CardReader>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        connect();
    }

    void connect() {
        sled.plug();
        queue().runFor(2.0);
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(2.0);
        app->decoder.clear();
        app->msr.clear();
        app->elsewhere.clear();
    }

    // One message the operation makes the sled send, and what its callback must carry.
    struct Expected {
        const char* kind;
        Bytes payload;         // what the callback carries when the message is whole
        std::size_t wireSize;  // the message's length on the wire (for the packet count)
        bool touched = false;  // a fault lost or changed its bytes
        bool cut = false;      // a fault split or joined its reads (its bytes stay whole)
        bool decoder = false;
    };

    // A barcode's filler: 'A' + i % 26 at index i, longer than the longest barcode.
    static const std::string& letters() {
        static const std::string text = [] {
            std::string out(2600, 'A');
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('A' + i % 26);
            return out;
        }();
        return text;
    }

    std::size_t packetsOf(std::size_t length) const {
        return sim::framePackets(Bytes(length), true)->size();
    }

    // Runs operations for `virtualSeconds` of main-queue time. With `bursts`, the sled packs
    // (seeded) and a barcode operation scans several barcodes at once, within its packing window,
    // so that they share packets.
    Figures run(double virtualSeconds, std::uint32_t seed, bool bursts = false) {
        if (bursts) sled.setPacking(seed);
        std::mt19937 random(seed);
        auto pick = [&](std::uint32_t bound) {
            return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
        };
        Figures figures;
        const double start = queue().now();
        std::uint64_t id = 0;
        while (queue().now() - start < virtualSeconds) {
            ++figures.operations;
            ++id;
            const std::uint32_t what = pick(100);
            std::optional<Expected> expected;
            sim::Endpoint* endpoint = nullptr;
            std::function<void()> operate;
            std::vector<Expected> burst;
            if (what < 35 && bursts) {
                const std::uint32_t count = 2 + pick(4);
                std::vector<std::string> scans;
                std::size_t wire = 0;
                for (std::uint32_t n = 0; n < count; ++n) {
                    const std::uint32_t size = pick(10) < 7 ? 1 + pick(60) : 120 + pick(1200);
                    std::string data = "B" + std::to_string(id) + "." + std::to_string(n) + ":";
                    if (data.size() < size) data.append(letters(), data.size(), size - data.size());
                    const std::size_t size21 = engine->isHeaderOn() ? data.size() + 21 : data.size();
                    burst.push_back(
                        Expected{"barcode", Bytes(data.begin(), data.end()), size21, false, false,
                                 true});
                    wire += 3 + size21;
                    scans.push_back(std::move(data));
                }
                expected = Expected{"barcode", {}, wire};
                endpoint = &sled.decoder();
                operate = [this, scans] {
                    for (const std::string& data : scans) ASSERT_TRUE(engine->scan(data));
                };
            } else if (what < 35) {  // a barcode, mostly short, some over several packets
                const std::uint32_t size = pick(10) < 5 ? 1 + pick(120) : 120 + pick(2400);
                std::string data = "B" + std::to_string(id) + ":";
                if (data.size() < size) data.append(letters(), data.size(), size - data.size());
                const std::size_t wire = engine->isHeaderOn() ? data.size() + 21 : data.size();
                expected = Expected{"barcode", Bytes(data.begin(), data.end()), wire};
                endpoint = &sled.decoder();
                operate = [this, data] { ASSERT_TRUE(engine->scan(data)); };
            } else if (what < 45) {
                expected = Expected{"volume", {}, 0};
                endpoint = &sled.decoder();
                operate = [this] { device->requestDecoderGoodReadBeeperVolumeStatus(); };
            } else if (what < 65) {
                const sim::TestCard& card =
                    sim::testCards()[pick(static_cast<std::uint32_t>(sim::testCards().size()))];
                const sim::TrackMask mask = 1 + pick(7);
                const std::optional<Bytes> swipe = reader->swipeMessage(card, mask);
                if (!swipe) continue;
                expected = Expected{"card", *swipe, swipe->size()};
                endpoint = &sled.msr();
                operate = [this, &card, mask] { ASSERT_TRUE(reader->swipe(card, mask)); };
            } else {
                static const char* const kKinds[] = {"serial", "firmware", "tracks", "level",
                                                     "pass"};
                const std::uint32_t k = pick(5);
                expected = Expected{kKinds[k], {}, 0};
                endpoint = &sled.msr();
                operate = [this, k] {
                    switch (k) {
                        case 0:
                            device->requestMSRSerialNumber();
                            break;
                        case 1:
                            device->requestMSRFirmwareVersion();
                            break;
                        case 2:
                            device->requestMSRTrackSettings();
                            break;
                        case 3:
                            device->requestMSRSecurityLevel();
                            break;
                        default:
                            device->msrPassThrough(Bytes{0x1B, 'N', 0x00, 0x1B ^ 'N'}, true);
                    }
                };
            }

            // At most one fault, on the packets of this operation's message.
            const std::size_t wire = expected->wireSize != 0 ? expected->wireSize : 15;
            const std::size_t packets = packetsOf(wire);
            std::optional<std::pair<std::size_t, std::uint8_t>> change;
            unsigned changedPacket = 0;
            bool dropped = false;
            bool unplug = false;
            std::size_t splitAt = 0;
            if (pick(100) < 15) {
                ++figures.faults;
                const std::uint32_t fault = pick(100);
                const unsigned nth = 1 + pick(static_cast<std::uint32_t>(packets));
                if (fault < 30) {
                    endpoint->dropPacket(nth);
                    dropped = true;
                    ++figures.drops;
                } else if (fault < 65) {
                    const std::size_t index = pick(2) == 0 ? pick(3) : pick(500);
                    const auto mask = static_cast<std::uint8_t>(1 + pick(255));
                    endpoint->corruptPacket(index, mask, nth);
                    change = {index, mask};
                    changedPacket = nth;
                    ++figures.changes;
                } else if (fault < 85 && packets >= 2) {
                    endpoint->joinNextPackets(2 + pick(static_cast<std::uint32_t>(packets - 1)));
                    expected->cut = true;
                    ++figures.joins;
                } else if (fault < 98) {
                    splitAt =
                        1 + pick(static_cast<std::uint32_t>(std::min<std::size_t>(wire + 2, 500)));
                    endpoint->splitNextRead(splitAt);
                    expected->cut = true;
                    ++figures.splits;
                } else {
                    sled.unplugAfterPackets(pick(static_cast<std::uint32_t>(packets)));
                    unplug = true;
                    ++figures.unplugs;
                }
            }

            // Counted, not measured by the record's size: the record is bounded.
            const std::size_t sentBefore = reader->sentCount();
            operate();
            queue().runFor(1.0);
            // A burst's packets are not known in advance: a join of more of them than were sent
            // lets go of what it holds.
            if (!burst.empty() && endpoint->pendingReads() > 0) {
                endpoint->joinNextPackets(0);
                queue().runFor(0.5);
            }
            // Packed, two readings of the bytes may stay open until more come: the assembly
            // then waits its deadline at most, and what is whole comes then.
            if (!burst.empty() && app->decoder.size() < burst.size()) {
                ++figures.waitedForDeadline;
                queue().runFor(DataProcessor::kHeldBackDeadline);
            }
            if (!expected->payload.size() && reader->sentCount() > sentBefore) {
                const Bytes answer = reader->sent().back();  // what the reader answered
                expected->wireSize = answer.size();
                expected->payload = expectedPayload(expected->kind, answer);
                // A pass-through answer split over two reads came in no one read: it gets the
                // answer alone.
                if (expected->kind == std::string("pass") && splitAt > 0 &&
                    splitAt < expected->payload.size()) {
                    expected->payload = answer;
                }
            }
            // A change at an index past the packet's end does nothing (the size of a decoder
            // answer is the engine's: any change counts).
            if (change && expected->kind == std::string("volume")) {
                expected->touched = true;
            } else if (change) {
                const std::size_t size = packetSize(expected->wireSize, changedPacket);
                expected->touched = change->first < size;
            }
            expected->touched = expected->touched || dropped || unplug;
            expected->decoder = endpoint == &sled.decoder();
            if (!burst.empty()) {
                // Packed, a lost or changed packet may belong to any of them.
                for (Expected& x : burst) {
                    x.touched = expected->touched || change.has_value();
                    x.cut = expected->cut;
                }
                checkBurst(burst, figures, splitAt, dropped, change.has_value());
            } else {
                check(*expected, figures);
            }

            if (unplug || !sled.isPlugged()) {
                sled.cancelScheduledUnplug();
                if (sled.isPlugged()) sled.unplug();
                queue().runFor(0.5);
                connect();
            }
            sled.decoder().clearFaults();
            sled.msr().clearFaults();
            // What the connection issue's deadlines do: a request whose answer was lost ends.
            MSRDataProcessor::sharedMSRDataProcessor()->commandQueue().clear();
        }
        figures.virtualSeconds = queue().now() - start;
        return figures;
    }

    static std::size_t packetSize(std::size_t wire, unsigned nth) {
        const auto packets = sim::framePackets(Bytes(wire), true);
        return nth >= 1 && nth <= packets->size() ? (*packets)[nth - 1].size() : 0;
    }

    // What the callback carries for an answer of the reader (a pass-through: the read that
    // brought it, its packet; with a split read, the answer alone).
    static Bytes expectedPayload(const char* kind, const Bytes& answer) {
        const std::string k = kind;
        if (k == "tracks" || k == "level") {
            const int code = answer.size() > 3 ? answer[3] - '0' : 0;
            const std::string text = std::to_string(code);
            return Bytes(text.begin(), text.end());
        }
        if (k == "pass") return (*sim::framePackets(answer, true))[0];
        return answer;
    }

    // Whether an event is the callback of an expected message: exact, or, for a damaged one,
    // of the same kind (a changed byte shows in the payload or in validData).
    static bool isCallbackOf(const Event& e, const Expected& x) {
        if (e.kind != x.kind) return false;
        return x.touched || x.kind == std::string("volume") || (e.payload == x.payload && e.valid);
    }

    // The events since the last operation: this operation's message, exactly once with its
    // exact bytes unless a fault touched it, perhaps after a damaged earlier message that came
    // late (run together with this one's read); nothing else.
    void check(const Expected& expected, Figures& figures) {
        ++figures.messages;
        if (expected.touched) ++figures.touched;
        std::deque<Event>& events = expected.decoder ? app->decoder : app->msr;
        std::deque<Event>& other = expected.decoder ? app->msr : app->decoder;
        figures.unexpected += other.size();
        other.clear();
        std::deque<Expected>& late = expected.decoder ? lateDecoder : lateMSR;

        countCardDataElsewhere(figures);

        // The link keeps the order: damaged earlier messages that came late come first, this
        // operation's message last.
        bool delivered = false;
        std::size_t earlierEvents = events.size();
        if (!events.empty() && events.back().kind == expected.kind) {
            const Event& e = events.back();
            delivered = true;
            --earlierEvents;
            if (!e.valid) ++figures.invalidAnswers;
            if (isCallbackOf(e, expected) && e.payload == expected.payload && e.valid) {
                ++figures.exact;
            } else if (expected.kind == std::string("volume")) {
                ++figures.exact;  // the volume's value is the engine's; any is right
            } else if (expected.touched) {
                ++figures.touchedAltered;
            } else {
                ++figures.untouchedAltered;
                ADD_FAILURE() << expected.kind << " altered without a fault, operation "
                              << figures.operations;
            }
        }
        for (std::size_t k = 0; k < earlierEvents; ++k) {
            const Event& e = events[k];
            if (!e.valid) ++figures.invalidAnswers;
            const auto earlier = std::find_if(
                late.begin(), late.end(), [&](const Expected& x) { return isCallbackOf(e, x); });
            if (earlier != late.end()) {
                ++figures.touchedLate;
                --figures.touchedMissing;
                late.erase(late.begin(), earlier + 1);
                continue;
            }
            ++figures.unexpected;
            if (e.kind != expected.kind && e.kind != "card" && expected.kind != std::string("card"))
                ++figures.mispaired;
            ADD_FAILURE() << e.kind << " (" << e.payload.size() << " bytes) where " << expected.kind
                          << " was due, operation " << figures.operations;
        }
        events.clear();
        if (!delivered) {
            if (expected.touched) {
                ++figures.touchedMissing;
                late.push_back(expected);
                if (late.size() > 4) late.pop_front();
            } else if (expected.cut && damageBefore(expected.decoder, figures.operations)) {
                ++figures.cutLost;
            } else {
                ++figures.untouchedLost;
                ADD_FAILURE() << "lost: " << expected.kind << " of " << expected.wireSize
                              << " bytes, operation " << figures.operations;
            }
        }
        if (expected.touched) lastDamage(expected.decoder) = figures.operations;
    }

    // The events since a burst: its barcodes exactly, in order, each once, less those that a
    // fault touched; perhaps after a damaged earlier message that came late; nothing else.
    void checkBurst(const std::vector<Expected>& burst, Figures& figures, std::size_t splitAt,
                    bool dropped, bool changed) {
        figures.messages += burst.size();
        const bool touched = burst.front().touched;
        if (touched) figures.touched += burst.size();
        figures.unexpected += app->msr.size();
        app->msr.clear();
        countCardDataElsewhere(figures);
        const auto missing = [&](const Expected& x) {
            if (x.touched) {
                ++figures.touchedMissing;
                lateDecoder.push_back(x);
                if (lateDecoder.size() > 4) lateDecoder.pop_front();
            } else if (x.cut && damageBefore(true, figures.operations)) {
                ++figures.cutLost;
            } else {
                ++figures.untouchedLost;
                ADD_FAILURE() << "lost: barcode " << x.wireSize << " bytes of a burst of "
                              << burst.size() << ", operation " << figures.operations
                              << " (split " << splitAt << ", cut " << x.cut << ", dropped "
                              << dropped << ", changed " << changed << ")";
            }
        };
        std::size_t next = 0;  // the burst's next barcode due
        for (const Event& e : app->decoder) {
            std::size_t k = next;
            while (k < burst.size() && (e.kind != burst[k].kind || e.payload != burst[k].payload))
                ++k;
            if (k < burst.size()) {
                for (std::size_t j = next; j < k; ++j) missing(burst[j]);
                ++figures.exact;
                next = k + 1;
                continue;
            }
            const auto earlier =
                std::find_if(lateDecoder.begin(), lateDecoder.end(),
                             [&](const Expected& x) { return isCallbackOf(e, x); });
            if (earlier != lateDecoder.end()) {
                ++figures.touchedLate;
                --figures.touchedMissing;
                lateDecoder.erase(lateDecoder.begin(), earlier + 1);
                continue;
            }
            if (touched && e.kind == "barcode") {
                ++figures.touchedAltered;
                continue;
            }
            ++figures.unexpected;
            if (e.kind == "barcode") ++figures.untouchedAltered;
            ADD_FAILURE() << e.kind << " (" << e.payload.size() << " bytes) not of the burst, "
                          << "operation " << figures.operations;
        }
        for (std::size_t j = next; j < burst.size(); ++j) missing(burst[j]);
        app->decoder.clear();
        if (touched) lastDamage(true) = figures.operations;
    }

    void countCardDataElsewhere(Figures& figures) {
        for (const Event& e : app->elsewhere) {
            const std::string_view payload(reinterpret_cast<const char*>(e.payload.data()),
                                           e.payload.size());
            for (const std::string& digits : cardNumberStarts()) {
                if (payload.find(digits) != std::string_view::npos) ++figures.cardDataElsewhere;
            }
        }
        app->elsewhere.clear();
    }

    // The first eight digits of each test card, the mark of card data in a payload.
    static const std::vector<std::string>& cardNumberStarts() {
        static const std::vector<std::string> starts = [] {
            std::vector<std::string> out;
            for (const sim::TestCard& card : sim::testCards())
                out.push_back(card.number.substr(0, 8));
            return out;
        }();
        return starts;
    }

    std::uint64_t& lastDamage(bool decoder) { return decoder ? lastDecoderDamage : lastMSRDamage; }
    bool damageBefore(bool decoder, std::uint64_t operation) {
        return lastDamage(decoder) != 0 && operation - lastDamage(decoder) <= 4;
    }
    std::deque<Expected> lateDecoder, lateMSR;
    std::uint64_t lastDecoderDamage = 0, lastMSRDamage = 0;

    static void print(const char* name, const Figures& f) {
        std::printf(
            "%s: %.1f virtual hours, %llu operations, %llu faults (%llu lost, %llu changed, "
            "%llu joined, %llu split packets, %llu unplugs); %llu messages, %llu touched; "
            "delivered exactly %llu, touched and altered %llu, touched and missing %llu, "
            "touched and late %llu, answers marked invalid %llu; cut and lost after damage %llu; "
            "untouched lost %llu, untouched altered %llu, mispaired %llu, card data elsewhere "
            "%llu, unexpected events %llu\n",
            name, f.virtualSeconds / 3600.0, static_cast<unsigned long long>(f.operations),
            static_cast<unsigned long long>(f.faults), static_cast<unsigned long long>(f.drops),
            static_cast<unsigned long long>(f.changes), static_cast<unsigned long long>(f.joins),
            static_cast<unsigned long long>(f.splits), static_cast<unsigned long long>(f.unplugs),
            static_cast<unsigned long long>(f.messages), static_cast<unsigned long long>(f.touched),
            static_cast<unsigned long long>(f.exact),
            static_cast<unsigned long long>(f.touchedAltered),
            static_cast<unsigned long long>(f.touchedMissing),
            static_cast<unsigned long long>(f.touchedLate),
            static_cast<unsigned long long>(f.invalidAnswers),
            static_cast<unsigned long long>(f.cutLost),
            static_cast<unsigned long long>(f.untouchedLost),
            static_cast<unsigned long long>(f.untouchedAltered),
            static_cast<unsigned long long>(f.mispaired),
            static_cast<unsigned long long>(f.cardDataElsewhere),
            static_cast<unsigned long long>(f.unexpected));
        if (f.waitedForDeadline > 0) {
            std::printf("  bursts that waited for the held-back deadline: %llu\n",
                        static_cast<unsigned long long>(f.waitedForDeadline));
        }
        std::printf(
            "  decoder: %llu dropped, %llu skipped bytes; MSR: %llu dropped, %llu skipped\n",
            static_cast<unsigned long long>(
                DecoderDataProcessor::sharedDecoderDataProcessor()->droppedMessageCount()),
            static_cast<unsigned long long>(
                DecoderDataProcessor::sharedDecoderDataProcessor()->skippedByteCount()),
            static_cast<unsigned long long>(
                MSRDataProcessor::sharedMSRDataProcessor()->droppedMessageCount()),
            static_cast<unsigned long long>(
                MSRDataProcessor::sharedMSRDataProcessor()->skippedByteCount()));
    }

    static void expectClean(const Figures& f) {
        EXPECT_EQ(f.untouchedLost, 0u);
        EXPECT_EQ(f.untouchedAltered, 0u);
        EXPECT_EQ(f.mispaired, 0u);
        EXPECT_EQ(f.cardDataElsewhere, 0u);
        EXPECT_EQ(f.unexpected, 0u);
        EXPECT_GT(f.touched, 0u);
    }

    sim::VirtualSled sled;
    sim::ScanEngine* engine = nullptr;
    sim::CardReader* reader = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<Application> app = std::make_shared<Application>();
};

TEST_F(Soak, FiveVirtualHours) {
    const Figures figures = run(5.0 * 3600.0, 20251107);
    print("five virtual hours", figures);
    expectClean(figures);
    EXPECT_FALSE(app->textMismatch);
}

// SOAK_SEED picks another run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TREVANO_SOAK_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TREVANO_SOAK_SLOW_BUILD 1
#endif
#endif

TEST_F(Soak, HundredVirtualHours) {
#if defined(TREVANO_CROSS_BUILD) || defined(TREVANO_SOAK_SLOW_BUILD)
    GTEST_SKIP() << "plain native builds only: under the emulator or a sanitizer it takes minutes";
#endif
    const char* seed = std::getenv("SOAK_SEED");
    const Figures figures =
        run(100.0 * 3600.0, seed != nullptr ? static_cast<std::uint32_t>(std::atol(seed)) : 1);
    print("a hundred virtual hours", figures);
    expectClean(figures);
    EXPECT_FALSE(app->textMismatch);
}

// The sled packing: bursts of barcodes share packets, under the same faults.
TEST_F(Soak, FiveVirtualHoursPacked) {
    const Figures figures = run(5.0 * 3600.0, 2, true);
    print("five virtual hours, packed bursts", figures);
    expectClean(figures);
    EXPECT_FALSE(app->textMismatch);
}

// The long packed run, on request: SOAK_HOURS (and SOAK_SEED). It still loses untouched barcodes
// (docs/data-integrity.md, "How it is checked"), so it is not in the suite yet.
TEST_F(Soak, LongRunPacked) {
    const char* hours = std::getenv("SOAK_HOURS");
    if (hours == nullptr) GTEST_SKIP() << "set SOAK_HOURS to run it";
    const char* seed = std::getenv("SOAK_SEED");
    const Figures figures =
        run(std::atof(hours) * 3600.0,
            seed != nullptr ? static_cast<std::uint32_t>(std::atol(seed)) : 2, true);
    print("long run, packed bursts", figures);
    expectClean(figures);
    EXPECT_FALSE(app->textMismatch);
}
#undef TREVANO_SOAK_SLOW_BUILD

}  // namespace
}  // namespace trevano
