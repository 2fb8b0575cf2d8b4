// The processors take their messages in place (cutRead, loadChunk) instead of through chunk
// copies and message objects; what they get, and the state the assembly is left in, must be what
// the chunk interface gives, read for read, whatever the link did to the bytes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CollectingProcessor.h"
#include "processors/DataProcessor.h"
#include "support/SledStream.h"
#include "trevano/host/Log.h"

namespace trevano::test {
namespace {

constexpr std::string_view kTexts[] = {"MSR_ACK", "MSR_NAK"};

// The chunk interface: every chunk copied, every message an object in the list.
class ByChunks : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        for (const Bytes& chunk : getMessageChunksFromData(data)) {
            loadIncomingMessagesFromDataChunk(chunk);
            while (isCompleteMessageAvaiable()) handle(getAndRemoveNextMessage()->messageData());
        }
    }
    void handle(const Bytes& message) {
        messages.push_back(message);
        if (onMessage) onMessage(*this);
    }
    std::vector<Bytes> messages;
    std::function<void(DataProcessor&)> onMessage;
    bool texts = false;

protected:
    std::span<const std::string_view> unframedTexts() const override {
        return texts ? std::span<const std::string_view>(kTexts)
                     : std::span<const std::string_view>{};
    }
};

// In place, as the decoder and MSR processors read.
class InPlace : public DataProcessor {
public:
    void processesData(const Bytes& data, const DelegateList& /*delegates*/) override {
        ReadScope scope(*this);
        ReadBuffers& buffers = scope.buffers();
        cutRead(data, buffers);
        const auto handle = [&](std::span<const std::uint8_t> message) {
            messages.emplace_back(message.begin(), message.end());
            if (onMessage) onMessage(*this);
        };
        for (std::size_t i = 0; i < buffers.chunks.size();) {
            i += loadChunk(buffers, i, handle);
            while (isCompleteMessageAvaiable()) handle(getAndRemoveNextMessage()->messageData());
        }
    }
    std::vector<Bytes> messages;
    std::function<void(DataProcessor&)> onMessage;
    bool texts = false;

protected:
    std::span<const std::string_view> unframedTexts() const override {
        return texts ? std::span<const std::string_view>(kTexts)
                     : std::span<const std::string_view>{};
    }
};

void expectSameState(const DataProcessor& a, const DataProcessor& b, std::size_t read) {
    ASSERT_EQ(a.messageByteCount(), b.messageByteCount()) << "read " << read;
    ASSERT_EQ(a.messageReadByteCount(), b.messageReadByteCount()) << "read " << read;
    ASSERT_EQ(a.partialMessage(), b.partialMessage()) << "read " << read;
    ASSERT_EQ(a.incomingMessage().size(), b.incomingMessage().size()) << "read " << read;
    ASSERT_EQ(a.droppedMessageCount(), b.droppedMessageCount()) << "read " << read;
    ASSERT_EQ(a.skippedByteCount(), b.skippedByteCount()) << "read " << read;
}

// Messages of every size class, some packed together, bare texts between them; reads lost,
// changed, split and joined.
TEST(InPlaceAssembly, GivesWhatTheChunkInterfaceGivesUnderLinkFaults) {
    for (const bool texts : {false, true}) {
        ScopedFirmwareRevision revision("1.6.2");
        SledStream sled(texts ? 7 : 5);
        ByChunks chunks;
        InPlace inPlace;
        chunks.texts = inPlace.texts = texts;
        std::size_t reads = 0;
        std::size_t same = 0;  // messages already compared: both lists only grow
        Bytes carried;         // a read joined to the next
        for (int exchange = 0; exchange < 4000; ++exchange) {
            std::vector<Bytes> sent;
            if (texts && sled.chance(0.15)) {
                sent.push_back(sled.chance(0.5) ? bytesOf("MSR_ACK") : bytesOf("MSR_NAK"));
            } else if (sled.chance(0.2)) {
                std::vector<Bytes> small;
                for (std::uint32_t n = 2 + sled.next(4); n > 0; --n) {
                    small.push_back(sled.payload(sled.next(30)));
                }
                sent.push_back(packTogether(small));
            } else {
                for (const Bytes& read : sled.groupIntoReads(packetize(
                         sled.payload(sled.chance(0.05) ? kMaxSledMessage : sled.messageSize())))) {
                    sent.push_back(read);
                }
            }
            for (Bytes& read : sent) {
                if (sled.chance(0.02)) continue;  // lost
                if (sled.chance(0.03)) {
                    read[sled.next(static_cast<std::uint32_t>(read.size()))] =
                        static_cast<std::uint8_t>(sled.next(256));
                }
                read.insert(read.begin(), carried.begin(), carried.end());
                carried.clear();
                if (sled.chance(0.03)) {  // joined to the next read
                    carried = read;
                    continue;
                }
                std::vector<Bytes> pieces{read};
                if (read.size() > 1 && sled.chance(0.05)) {  // split at a random byte
                    const auto at = static_cast<std::ptrdiff_t>(
                        1 + sled.next(static_cast<std::uint32_t>(read.size() - 1)));
                    pieces = {Bytes(read.begin(), read.begin() + at),
                              Bytes(read.begin() + at, read.end())};
                }
                for (const Bytes& piece : pieces) {
                    chunks.processesData(piece, {});
                    inPlace.processesData(piece, {});
                    ++reads;
                    ASSERT_EQ(inPlace.messages.size(), chunks.messages.size()) << "read " << reads;
                    for (; same < chunks.messages.size(); ++same) {
                        ASSERT_EQ(inPlace.messages[same], chunks.messages[same])
                            << "read " << reads << ", message " << same;
                    }
                    expectSameState(inPlace, chunks, reads);
                }
            }
        }
        EXPECT_GT(chunks.messages.size(), 3000u);
    }
}

// A message's handling may close the channel (the assembly is reset) or hand over another read,
// while the read in hand points into bytes the stream keeps (its first packet was cut by the read
// before): the rest of it is still read from those bytes.
TEST(InPlaceAssembly, AResetOrAReadHandedOverDuringHandlingLeavesTheReadInHandWhole) {
    ScopedFirmwareRevision revision("1.6.2");
    const Bytes all = packTogether({bytesOf("one"), bytesOf("two"), bytesOf("three")});
    const Bytes start(all.begin(), all.begin() + 2);
    const Bytes rest(all.begin() + 2, all.end());
    // A whole message and the start of a longer one, which the stream keeps (over what the read
    // in hand was cut from, were that not set aside).
    Bytes handedOver = packTogether({bytesOf("four"), Bytes(64, 'z')});
    handedOver.resize(handedOver.size() - 40);
    for (const bool reset : {true, false}) {
        const auto actOnce = [&] {
            return [&, done = false](DataProcessor& p) mutable {
                if (std::exchange(done, true)) return;
                if (reset) {
                    p.resetAssembly();
                } else {
                    p.processesData(handedOver, {});
                }
            };
        };
        ByChunks chunks;
        InPlace inPlace;
        chunks.onMessage = actOnce();
        inPlace.onMessage = actOnce();
        for (const Bytes* read : {&start, &rest}) {
            chunks.processesData(*read, {});
            inPlace.processesData(*read, {});
        }
        EXPECT_EQ(inPlace.messages, chunks.messages) << "reset " << reset;
        EXPECT_EQ(inPlace.messages.size(), reset ? 3u : 4u) << "reset " << reset;
        expectSameState(inPlace, chunks, 0);
    }
}

// Whole messages cut by the stream while the list already holds something from elsewhere (a
// chunk loaded by hand that left its message in progress, or an incomplete message put in the
// list): they go through the list in turn, and what is dropped, logged and handed on is what the
// loader gives packet by packet.
TEST(InPlaceAssembly, CheckedMessagesBehindOthersGoThroughTheListAsTheLoaderTakesThem) {
    ScopedFirmwareRevision revision("1.6.2");
    const std::vector<Bytes> longer = packetize(Bytes(1200, 'x'));  // three packets
    Bytes read;  // one message of one packet, one of two, one of one
    for (const Bytes& message : {bytesOf("one"), Bytes(900, 'y'), bytesOf("three")}) {
        for (const Bytes& packet : packetize(message))
            read.insert(read.end(), packet.begin(), packet.end());
    }
    const std::vector<std::function<void(DataProcessor&)>> before = {
        [&](DataProcessor& p) { p.loadIncomingMessagesFromDataChunk(longer[0]); },
        [&](DataProcessor& p) {
            p.loadIncomingMessagesFromDataChunk(longer[0]);
            p.loadIncomingMessagesFromDataChunk(longer[1]);
        },
        [](DataProcessor& p) {
            p.addIncomingMessage(std::make_unique<IncomingMessage>(10, bytesOf("half")));
        },
    };
    for (std::size_t c = 0; c < before.size(); ++c) {
        ByChunks chunks;
        InPlace inPlace;
        std::vector<std::vector<std::string>> logs;
        for (DataProcessor* p :
             {static_cast<DataProcessor*>(&chunks), static_cast<DataProcessor*>(&inPlace)}) {
            const host::LogCapture log;
            before[c](*p);
            p->processesData(read, {});
            logs.push_back(log.lines());
        }
        EXPECT_EQ(inPlace.messages, chunks.messages) << "case " << c;
        EXPECT_EQ(inPlace.messages.size(), 3u) << "case " << c;
        EXPECT_EQ(logs[1], logs[0]) << "case " << c;
        EXPECT_FALSE(logs[0].empty()) << "case " << c;  // what was in hand was dropped
        expectSameState(inPlace, chunks, c);
    }
}

}  // namespace
}  // namespace trevano::test
