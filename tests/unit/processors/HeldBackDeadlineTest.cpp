// Bytes held back for a read that may never come wait at most the assembly's deadline: then a
// whole message among them is delivered, and the rest dropped and counted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CollectingProcessor.h"
#include "TestEnvironment.h"
#include "processors/DataProcessor.h"
#include "sim/Framing.h"

namespace trevano::test {
namespace {

Bytes lettersOf(std::size_t size, char first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i % 20);
    return bytes;
}

class HeldBackDeadlineTest : public testing::HostTest {
protected:
    std::vector<Bytes> delivered() const {
        std::vector<Bytes> all;
        for (const auto& message : processor.messages) all.push_back(message->messageData());
        return all;
    }
    ScopedFirmwareRevision revision{"1.6.2"};
    CollectingProcessor processor;
};

TEST_F(HeldBackDeadlineTest, WhatWaitsIsDeliveredOrDroppedAtTheDeadline) {
    const Bytes five = lettersOf(5, 'a');
    const Bytes ten = lettersOf(10, 'k');
    const Bytes long600 = lettersOf(600, 'A');
    struct Case {
        const char* name;
        Bytes read;
        std::vector<Bytes> atOnce;
        std::vector<Bytes> atDeadline;  // delivered by then, in all
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {"a first packet whose next never comes",
         (*sim::framePackets(long600, true))[0], {}, {}, 1},
        // The tail is what a length made shorter leaves: taken for damage.
        {"a message, then a packed start cut inside its header",
         cat({startOf(0x11, 5), five, Bytes{0x00}}), {}, {}, 1},
        {"a message, then a packed start whose packet never comes",
         cat({startOf(0x11, 10), ten, startOf(0x12, 116)}), {ten}, {ten}, 1},
        // Read as well as one cut a byte after its end: told once the wait ends.
        {"a packet that ends right after a packed header, joined to the next",
         cat({startOf(0x11, 10), ten, startOf(0x12, 116), Bytes{0x22}, lettersOf(116, 'A')}),
         {ten}, {ten, lettersOf(116, 'A')}, 0},
    };
    for (const Case& c : cases) {
        processor.resetAssembly();
        processor.messages.clear();
        const std::uint64_t droppedBefore = processor.droppedMessageCount();
        processor.processRead(c.read, {});
        EXPECT_EQ(delivered(), c.atOnce) << c.name;
        queue().runFor(DataProcessor::kHeldBackDeadline - 0.01);
        EXPECT_EQ(delivered(), c.atOnce) << c.name;
        queue().runFor(0.02);
        EXPECT_EQ(delivered(), c.atDeadline) << c.name;
        EXPECT_EQ(processor.droppedMessageCount() - droppedBefore, c.dropped) << c.name;
        EXPECT_TRUE(processor.heldBackBytesForTest().empty()) << c.name;
    }
}

// The rest in time: the deadline finds nothing to do, and a later hold gets its own deadline.
TEST_F(HeldBackDeadlineTest, TheRestInTimeEndsTheWait) {
    const Bytes long600 = lettersOf(600, 'A');
    const std::vector<Bytes> packets = *sim::framePackets(long600, true);
    processor.processRead(packets[0], {});
    queue().runFor(DataProcessor::kHeldBackDeadline / 2);
    processor.processRead(packets[1], {});
    queue().runFor(DataProcessor::kHeldBackDeadline);
    EXPECT_EQ(delivered(), std::vector<Bytes>{long600});
    EXPECT_EQ(processor.droppedMessageCount(), 0u);

    processor.processRead(packets[0], {});
    queue().runFor(DataProcessor::kHeldBackDeadline - 0.01);
    EXPECT_EQ(processor.droppedMessageCount(), 0u);
    queue().runFor(0.02);
    EXPECT_EQ(processor.droppedMessageCount(), 1u);
}

}  // namespace
}  // namespace trevano::test
