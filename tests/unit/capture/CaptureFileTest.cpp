// Capture files: what the writer writes the reader reads back, and anything damaged or foreign is
// refused with a line saying where, never read past its end.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/CaptureFormat.h"
#include "capture/CaptureReader.h"
#include "capture/PcapngWriter.h"

namespace trevano::capture {
namespace {

// Collects the written bytes in the caller's buffer and can play a full disk. It keeps only a
// reference, so the buffer must outlive the writer that owns the sink.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(Bytes& out, std::size_t failAfter = SIZE_MAX)
        : out_(out), failAfter_(failAfter) {}
    // All or nothing: a write that would pass the limit adds no bytes, so the buffer never holds
    // part of a refused write. The error pointer is written through unchecked and must not be null
    // on that path.
    bool write(std::span<const std::uint8_t> bytes, std::string* error) override {
        ++calls;
        if (out_.size() + bytes.size() > failAfter_) {
            *error = "cannot write: No space left on device";
            return false;
        }
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool close(std::string*) override { return true; }
    // Counts refused writes too, but not close(), so a test can tell whether the writer came back
    // to the sink after a failure.
    int calls = 0;

private:
    Bytes& out_;
    std::size_t failAfter_;
};

// One record as handed to the writer, with its time in seconds, kept so that the reader's result
// can be compared field by field.
struct Written {
    RecordHeader header;
    Bytes payload;
    double time;
};

host::AccessoryInfo sled() {
    host::AccessoryInfo info;
    info.name = "Trevano Sled";
    info.manufacturer = "Trevano Devices";
    info.modelNumber = "SL100";
    info.serialNumber = "TRV0001234";
    info.firmwareRevision = "1.6.2";
    info.hardwareRevision = "2.0";
    info.protocolStrings = {"com.trevano.scansled.protocol.decoder",
                            "com.trevano.scansled.protocol.msr"};
    return info;
}

// Covers the shapes a record can take here: an identity as payload, empty payloads, data in both
// directions, zero bytes inside data and two flags combined. The time 2.000001 shows that single
// microseconds survive.
std::vector<Written> sampleRecords() {
    RecordHeader plug{RecordKind::Plug, Channel::None, Direction::None, flags::kAtStart, 61, 7};
    RecordHeader opened{RecordKind::ChannelOpened, Channel::MSR, Direction::None, 0, 61, 7};
    RecordHeader read{RecordKind::Data, Channel::MSR, Direction::SledToPhone, 0, 61, 7};
    RecordHeader wrote{RecordKind::Data,
                       Channel::MSR,
                       Direction::PhoneToSled,
                       flags::kAwaitsAnswer | flags::kEndsMessage,
                       35,
                       7};
    RecordHeader stopped{RecordKind::CaptureStopped, Channel::None, Direction::None, 0, 61, 0};
    return {{plug, encodeIdentity(sled()), 0.0},
            {opened, {}, 0.5},
            {read, {0x11, 0x00, 0x02, 'h', 'i'}, 1.25},
            {wrote, {0x1B, 'N', 0x00, 0x55}, 2.000001},
            {stopped, {}, 3.0}};
}

// The order is fixed by the format: section header first, then the interfaces, then the packets
// that refer to them. The offsets used by the damage test rely on this layout.
Bytes writeSample() {
    Bytes file;
    PcapngWriter writer(std::make_unique<MemorySink>(file));
    EXPECT_TRUE(writer.sectionHeader("a test capture", "trevano tests"));
    // Interfaces have no number of their own in the file; they are counted in order of appearance,
    // and packets name them by that count. Changing this order would attach records to the wrong
    // one.
    for (const char* name : {"decoder", "msr", "pm", "sled"}) {
        EXPECT_TRUE(writer.interfaceDescription(kLinkType, name, name));
    }
    for (const Written& w : sampleRecords()) {
        // Seconds become whole microseconds. The added 0.5 rounds to the nearest, since 2.000001 *
        // 1e6 may come out just under 2000001 and the cast would cut it to 2000000.
        EXPECT_TRUE(writer.enhancedPacket(interfaceFor(w.header.channel),
                                          static_cast<std::uint64_t>(w.time * 1e6 + 0.5),
                                          encodeRecord(w.header, w.payload), std::nullopt));
    }
    EXPECT_TRUE(writer.close());
    return file;
}

TEST(CaptureFileTest, WhatIsWrittenReadsBack) {
    const Bytes file = writeSample();
    std::string error;
    const std::optional<CaptureFile> read = readCapture(file, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->comment, "a test capture");
    const std::vector<Written> written = sampleRecords();
    ASSERT_EQ(read->records.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const CaptureRecord& r = read->records[i];
        const RecordHeader& h = written[i].header;
        EXPECT_NEAR(r.time, written[i].time, 1e-9) << i;
        EXPECT_EQ(r.header.kind, h.kind) << i;
        EXPECT_EQ(r.header.channel, h.channel) << i;
        EXPECT_EQ(r.header.direction, h.direction) << i;
        EXPECT_EQ(r.header.flags, h.flags) << i;
        EXPECT_EQ(r.header.request, h.request) << i;
        EXPECT_EQ(r.header.accessory, h.accessory) << i;
        // A plug record's payload is an encoded identity, which is checked in its decoded form
        // after the loop.
        if (h.kind != RecordKind::Plug) {
            EXPECT_EQ(r.payload, written[i].payload) << i;
        }
    }
    const host::AccessoryInfo& identity = read->records[0].identity;
    EXPECT_EQ(identity.name, "Trevano Sled");
    EXPECT_EQ(identity.firmwareRevision, "1.6.2");
    EXPECT_EQ(identity.protocolStrings, sled().protocolStrings);
}

TEST(CaptureFileTest, AFileCutAnywhereIsRefusedOrReadUpToItsLastWholeBlock) {
    const Bytes file = writeSample();
    // Tries each length from 0 to one byte short of the whole file.
    for (std::size_t size = 0; size < file.size(); ++size) {
        std::string error;
        const std::optional<CaptureFile> read = readCapture(std::span(file).first(size), &error);
        if (read) {
            // A cut exactly between two blocks can leave a valid shorter file: just before the
            // last packet, four of the five records remain. Reading all five from a cut file would
            // mean the loss went unnoticed.
            EXPECT_LT(read->records.size(), sampleRecords().size()) << size;
        } else {
            EXPECT_FALSE(error.empty()) << size;
        }
    }
}

// Offsets in the sample: the section header is 28 + options, then four interfaces, then packets.
std::size_t blockAt(const Bytes& file, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) {
        std::uint32_t length;
        // Each block stores its total length 4 bytes in, so adding it leads to the next block. The
        // index must lie within the file, as nothing here checks the end.
        std::memcpy(&length, file.data() + at + 4, 4);
        at += length;
    }
    return at;
}

TEST(CaptureFileTest, DamagedOrForeignFilesAreRefusedWithTheReason) {
    const Bytes good = writeSample();
    const std::size_t firstInterface = blockAt(good, 1);
    // Block 0 is the section header and blocks 1 to 4 are the interfaces, so the first packet is
    // block 5.
    const std::size_t firstPacket = blockAt(good, 5);
    const std::size_t plugRecord = firstPacket + 28;  // the block's header and packet fields
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    const auto put32 = [](Bytes& f, std::size_t at, std::uint32_t v) {
        std::memcpy(&f[at], &v, 4);
    };
    // Each case damages one field and expects the check for that field to answer. The values are
    // chosen to get there: 0x7FFFFFF0 is a multiple of 4, so it passes the check that refuses 30
    // and fails on size. The closing length is reached as the 4 bytes before block 2, which end
    // block 1.
    const Case cases[] = {
        {"empty", [](Bytes& f) { f.clear(); }, "the file is empty"},
        {"not pcapng", [](Bytes& f) { f[0] = 'G'; }, "does not begin with a section header"},
        {"bad byte-order magic", [](Bytes& f) { f[8] = 0; }, "no byte-order magic"},
        {"pcapng version 2", [](Bytes& f) { f[12] = 2; }, "pcapng version 2"},
        {"another link type", [&](Bytes& f) { f[firstInterface + 8] = 1; }, "link type 1"},
        {"a length not a multiple of 4", [&](Bytes& f) { put32(f, firstInterface + 4, 30); },
         "a block length of 30"},
        {"a huge block", [&](Bytes& f) { put32(f, firstInterface + 4, 0x7FFFFFF0); },
         "more than a capture holds"},
        {"closing length differs", [&](Bytes& f) { put32(f, blockAt(f, 2) - 4, 1234); },
         "closing length 1234"},
        {"an undescribed interface", [&](Bytes& f) { put32(f, firstPacket + 8, 9); },
         "interface 9, which is not described"},
        {"a packet longer than its block", [&](Bytes& f) { put32(f, firstPacket + 20, 5000); },
         "a packet of 5000 bytes"},
        {"a newer record", [&](Bytes& f) { f[plugRecord] = 2; }, "version 2"},
        {"a record header longer than the record", [&](Bytes& f) { f[plugRecord + 1] = 250; },
         "a record header of 250 bytes"},
        {"an unknown record kind", [&](Bytes& f) { f[plugRecord + 2] = 9; }, "unknown kind 9"},
        {"an identity field cut short", [&](Bytes& f) { f[plugRecord + 12 + 1] = 0xFF; },
         "identity field"},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the offsets taken from the good file hold and no
        // damage adds up.
        Bytes file = good;
        c.damage(file);
        std::string error;
        EXPECT_FALSE(readCapture(file, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the message begins with the place of the damage.
        EXPECT_EQ(error.rfind("malformed at byte ", 0), 0u) << c.name << ": " << error;
    }
}

TEST(CaptureFileTest, AFailedWriteIsReportedAndNothingIsWrittenAfterIt) {
    Bytes file;
    // The limit leaves room for the section header but not for the 300-byte record that follows.
    auto sink = std::make_unique<MemorySink>(file, 200);
    // The writer takes ownership of the sink, so a plain pointer is kept to read its counter; it
    // is valid while the writer lives.
    MemorySink* seen = sink.get();
    PcapngWriter writer(std::move(sink));
    ASSERT_TRUE(writer.sectionHeader("", ""));
    const Bytes record = encodeRecord(RecordHeader{}, Bytes(300, 'x'));
    EXPECT_FALSE(writer.enhancedPacket(0, 0, record, std::nullopt));
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.error(), "cannot write: No space left on device");
    const int calls = seen->calls;
    // This record is empty, so its size is no reason to refuse it: the writer must remember the
    // earlier failure. The unchanged call count shows that neither this packet nor close() tried
    // another write.
    EXPECT_FALSE(writer.enhancedPacket(0, 1, encodeRecord(RecordHeader{}, {}), std::nullopt));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(seen->calls, calls);
}

}  // namespace
}  // namespace trevano::capture
