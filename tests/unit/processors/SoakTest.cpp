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

// ~100k reads of answers, 2% lost, 2% corrupted, 0.5% split at a random byte; every 20k reads
// the firmware switches between the current and the older framing. Every exchange without a
// fault must deliver exactly what was sent, whatever faults came before it.
TEST(SoakTest, LossAndCorruptionKeepListAndQueueBounded) {
    std::string revision = "1.6.0";
    DataProcessor::setFirmwareRevisionSource([&revision] { return revision; });
    AnsweringProcessor processor;
    SledStream sled(20240611);
    SoakFigures figures;
    constexpr std::size_t kReads = 100000;

    while (figures.reads < kReads) {
        const bool older = (figures.reads / 20000) % 2 == 1;
        revision = older ? "1.1.9" : "1.6.0";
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
            if (sled.chance(0.02)) {  // one byte corrupted
                read[sled.next(static_cast<std::uint32_t>(read.size()))] =
                    static_cast<std::uint8_t>(sled.next(256));
                faulty = true;
            }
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
        if (!faulty) {
            ++figures.cleanExchanges;
            ASSERT_EQ(processor.delivered, sent) << "exchange " << figures.exchanges;
        }
        if (processor.delivered.empty() && processor.isCommandAvailable()) {
            // No answer: the caller's time-out retires the request (the base class cannot know).
            processor.getAndRemoveNextCommand();
            ++figures.timeouts;
        }
        ASSERT_FALSE(processor.isCommandAvailable()) << "exchange " << figures.exchanges;
    }
    DataProcessor::setFirmwareRevisionSource(nullptr);

    EXPECT_LE(figures.maxQueue, 1u);
    EXPECT_GT(figures.cleanExchanges, figures.exchanges * 8 / 10);
    EXPECT_GT(processor.droppedIncompleteMessageCount(), 0u);  // the mend was exercised
    RecordProperty("exchanges", static_cast<int>(figures.exchanges));
    RecordProperty("timeouts", static_cast<int>(figures.timeouts));
    RecordProperty("dropped", static_cast<int>(processor.droppedIncompleteMessageCount()));
}

// Arbitrary bytes in arbitrary state, both framings: nothing may read outside a chunk (the
// sanitizer build checks) and the list stays bounded when drained.
TEST(SoakTest, RandomChunksInRandomStateAreSafe) {
    std::string revision;
    DataProcessor::setFirmwareRevisionSource([&revision] { return revision; });
    CollectingProcessor processor;
    SledStream random(7);
    for (int i = 0; i < 50000; ++i) {
        revision = random.chance(0.5) ? "1.6.0" : "1.1.9";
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
