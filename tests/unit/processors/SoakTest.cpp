#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CollectingProcessor.h"
#include "processors/DataProcessor.h"
#include "support/SledStream.h"

namespace trevano::test {
namespace {

// Takes one request record for every message it handles, as the MSR processor does.
class AnsweringProcessor : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        for (const Bytes& chunk : getMessageChunksFromData(data)) {
            loadIncomingMessagesFromDataChunk(chunk);
            while (isCompleteMessageAvaiable()) {
                getAndRemoveNextCommand();
                delivered.push_back(std::move(getAndRemoveNextMessage()->messageData()));
            }
        }
    }
    std::vector<Bytes> delivered;
};

struct SoakFigures {
    std::size_t reads = 0;
    std::size_t exchanges = 0;
    std::size_t cleanExchanges = 0;
    std::size_t timeouts = 0;
    std::size_t maxMessages = 0;
    std::size_t maxQueue = 0;
};

// Whether a message of a faulty exchange came through as sent, or with the bytes that the faults
// changed (one per corrupted read; the framing carries no check value, so a changed payload
// byte shows).
bool deliveredAsSent(const Bytes& delivered, const Bytes& sent, bool faulty) {
    if (delivered == sent) return true;
    if (!faulty || delivered.size() != sent.size()) return false;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) differences += delivered[i] != sent[i];
    return differences <= 4;
}

// The bytes that reached the processor lately, with the places a fault changed.
struct Received {
    Bytes bytes;
    Bytes changed;  // 1 where a fault changed the byte (bytes, not bits: trimmed by a memmove)

    void add(const Bytes& piece, std::size_t changedAt) {
        const std::size_t base = bytes.size();
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        changed.resize(bytes.size(), 0);
        if (changedAt < piece.size()) changed[base + changedAt] = 1;
        if (bytes.size() > 40000) {  // a few exchanges are enough
            bytes.erase(bytes.begin(), bytes.begin() + 20000);
            changed.erase(changed.begin(), changed.begin() + 20000);
        }
    }
    // Whether a message is framed, in the bytes as they arrived, by a start header whose bytes a
    // fault changed: a changed length that lands on another packet's boundary frames a message
    // the sled never sent, and nothing in the framing can tell.
    bool framedByAChangedHeader(const Bytes& message) const {
        if (bytes.size() < message.size() + 3) return false;
        for (std::size_t at = 3; at + message.size() <= bytes.size(); ++at) {
            const std::size_t length = (std::size_t{bytes[at - 2]} << 8) | bytes[at - 1];
            if (length != message.size() || (bytes[at - 3] >> 4) != 1) continue;
            if (!changed[at - 3] && !changed[at - 2] && !changed[at - 1]) continue;
            if (std::equal(message.begin(), message.end(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
                return true;
            }
        }
        return false;
    }
};

// Runs of 50k reads of answers, 2% lost, 2% corrupted, 0.5% split at a random byte; every 20k
// reads the firmware switches between the current and the older framing. Every exchange without
// a fault must deliver exactly what was sent, whatever faults came before it. A message of a
// faulty exchange may be lost, or come later (once the next read shows where the damage ends),
// but only in order, at most once, and built from its own bytes (current framing only), unless
// a changed length framed other bytes (Received::framedByAChangedHeader); the messages those
// bytes held are then lost.
//
// Two runs of their own seeds, not one of 100k reads, so that ctest runs them side by side (the
// first is the first half of that run). The checks hold read by read and exchange by exchange;
// what a read depends on (the bytes kept from earlier reads, the faults just before it) is
// reached within a few exchanges, and each run switches the framing both ways (older at 20k
// reads, current again at 40k): four switches in all, as in the single run.
class SoakRuns : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SoakRuns, LossAndCorruptionKeepListAndQueueBounded) {
    std::string revision = "1.6.0";
    DataProcessor::setFirmwareRevisionSource([&revision] { return revision; });
    AnsweringProcessor processor;
    SledStream sled(GetParam());
    SoakFigures figures;
    constexpr std::size_t kReads = 50000;
    struct Sent {
        Bytes bytes;
        bool faulty;
    };
    std::vector<Sent> mayStillCome;  // of faulty exchanges, oldest first
    Received received;
    std::size_t framedByChangedLength = 0;

    while (figures.reads < kReads) {
        const bool older = (figures.reads / 20000) % 2 == 1;
        revision = older ? "1.1.9" : "1.6.0";
        DataProcessor::refreshFirmwareRevision();
        ++figures.exchanges;
        processor.addDataRequestToQueue(RequestTypeMSRSerialNumber);
        figures.maxQueue = std::max(figures.maxQueue, processor.commandQueue().size());

        std::vector<Bytes> sent;
        std::vector<Bytes> reads;
        if (older) {
            sent.push_back(sled.payload(sled.next(400)));
            reads.push_back(olderPacket(sent.back()));
        } else if (sled.chance(0.2)) {
            for (std::uint32_t n = 2 + sled.next(3); n > 0; --n)
                sent.push_back(sled.payload(1 + sled.next(40)));
            reads.push_back(packTogether(sent));
        } else {
            sent.push_back(sled.payload(sled.messageSize()));
            reads = sled.groupIntoReads(packetize(sent.back()));
        }

        bool faulty = false;
        processor.delivered.clear();
        for (Bytes& read : reads) {
            if (sled.chance(0.02)) {  // lost
                faulty = true;
                continue;
            }
            std::size_t changedAt = read.size();
            if (sled.chance(0.02)) {  // one byte corrupted
                changedAt = sled.next(static_cast<std::uint32_t>(read.size()));
                read[changedAt] = static_cast<std::uint8_t>(sled.next(256));
                faulty = true;
            }
            received.add(read, changedAt);
            std::vector<Bytes> pieces{read};
            if (read.size() > 1 && sled.chance(0.005)) {  // split at a random byte
                const std::size_t at = 1 + sled.next(static_cast<std::uint32_t>(read.size() - 1));
                pieces = {Bytes(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(at)),
                          Bytes(read.begin() + static_cast<std::ptrdiff_t>(at), read.end())};
                faulty = true;
            }
            for (const Bytes& piece : pieces) {
                processor.processesData(piece, {});
                ++figures.reads;
                figures.maxMessages =
                    std::max(figures.maxMessages, processor.incomingMessage().size());
                ASSERT_LE(processor.incomingMessage().size(), 1u) << "read " << figures.reads;
            }
        }
        if (older && faulty) {
            // Without a length field a split or joined read cannot be told from a packet.
            mayStillCome.clear();
            processor.getAndRemoveNextCommand();
            continue;
        }
        std::vector<Sent> candidates = std::move(mayStillCome);
        for (const Bytes& message : sent) candidates.push_back({message, faulty});
        std::size_t next = 0;
        for (const Bytes& delivered : processor.delivered) {
            // The first exact match, else the first near one.
            std::size_t match = next;
            while (match < candidates.size() && candidates[match].bytes != delivered) ++match;
            if (match == candidates.size()) {
                match = next;
                while (match < candidates.size() &&
                       !deliveredAsSent(delivered, candidates[match].bytes,
                                        candidates[match].faulty)) {
                    ++match;
                }
            }
            if (match == candidates.size() && !older &&
                received.framedByAChangedHeader(delivered)) {
                ++framedByChangedLength;
                while (next < candidates.size() && candidates[next].faulty) ++next;
                continue;
            }
            ASSERT_LT(match, candidates.size()) << "not sent, exchange " << figures.exchanges;
            for (; next < match; ++next) {
                ASSERT_TRUE(candidates[next].faulty) << "lost, exchange " << figures.exchanges;
            }
            ++next;
        }
        if (!faulty) {
            ++figures.cleanExchanges;
            ASSERT_EQ(next, candidates.size()) << "exchange " << figures.exchanges;
        } else {
            mayStillCome.assign(candidates.begin() + static_cast<std::ptrdiff_t>(next),
                                candidates.end());
        }
        if (processor.isCommandAvailable()) {
            // No answer: the caller's time-out retires the request (the base class cannot know).
            processor.getAndRemoveNextCommand();
            ++figures.timeouts;
        }
        ASSERT_FALSE(processor.isCommandAvailable()) << "exchange " << figures.exchanges;
    }
    DataProcessor::setFirmwareRevisionSource(nullptr);

    EXPECT_LE(figures.maxQueue, 1u);
    EXPECT_GT(figures.cleanExchanges, figures.exchanges * 8 / 10);
    EXPECT_GT(processor.droppedMessageCount(), 0u);  // the mend was exercised
    RecordProperty("exchanges", static_cast<int>(figures.exchanges));
    RecordProperty("timeouts", static_cast<int>(figures.timeouts));
    RecordProperty("dropped", static_cast<int>(processor.droppedMessageCount()));
    RecordProperty("framedByChangedLength", static_cast<int>(framedByChangedLength));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakRuns, ::testing::Values(20240611u, 20240612u));

// Arbitrary bytes in arbitrary state, both framings: nothing may read outside a chunk (the
// sanitizer build checks) and the list stays bounded when drained.
TEST(SoakTest, RandomChunksInRandomStateAreSafe) {
    std::string revision;
    DataProcessor::setFirmwareRevisionSource([&revision] { return revision; });
    CollectingProcessor processor;
    SledStream random(7);
    for (int i = 0; i < 50000; ++i) {
        revision = random.chance(0.5) ? "1.6.0" : "1.1.9";
        DataProcessor::refreshFirmwareRevision();
        if (random.chance(0.3)) {
            processor.setPartialMessage(random.chance(0.5));
            processor.setMessageByteCount(static_cast<std::uint16_t>(random.next(65536)));
            processor.setMessageReadByteCount(static_cast<std::uint16_t>(random.next(65536)));
        }
        Bytes chunk = random.payload(random.next(8) == 0 ? random.next(1500) : random.next(12));
        if (!chunk.empty() && random.chance(0.5))
            chunk[0] = static_cast<std::uint8_t>(0x10 | random.next(16));
        processor.loadIncomingMessagesFromDataChunk(chunk);
        while (processor.isCompleteMessageAvaiable()) processor.getAndRemoveNextMessage();
        processor.feed(chunk);
        processor.messages.clear();
        ASSERT_LE(processor.incomingMessage().size(), 1u);
    }
    DataProcessor::setFirmwareRevisionSource(nullptr);
}

}  // namespace
}  // namespace trevano::test
