/*
 * Feeds hand-written reads to the power-management answer processor and checks which callbacks
 * come out. A read goes in as hex text, `unhex` turns it into bytes, `processesData` splits it
 * into packets and calls the delegates in the list, and a recorder turns each callback into a
 * short string to compare. The processor is one shared object whose HID setting record outlives a
 * test, so the fixture resets that record before each one. Tests that need another listener, or a
 * particular calling order, change the fixture's delegate list themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PMRecorder.h"
#include "processors/PMDataProcessor.h"

namespace trevano {
namespace {

using testing::hex;
using testing::PMRecorder;
using testing::unhex;

class PMDataProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that feed an A1 answer overwrite this record in the shared processor; without the
        // reset the next test would start from their values.
        pm.settinginfo() = SLED_HID_SETTING{};
        add(recorder);
    }
    // A delegate whose last owner lets go is skipped from then on, so whoever calls this must keep
    // the `shared_ptr` for as long as callbacks are expected.
    void add(const DelegatePointer& d) {
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(d));
    }
    // Returns only what this read caused, since the recorder is emptied first. Other delegates a
    // test has added are not emptied and keep what they gathered.
    std::vector<std::string> feed(const std::string& read) {
        recorder->events.clear();
        pm.processesData(unhex(read), delegates);
        return recorder->events;
    }

    PMDataProcessor& pm = *PMDataProcessor::sharedPMDataProcessor();
    std::shared_ptr<PMRecorder> recorder = std::make_shared<PMRecorder>();
    DelegateList delegates;
};

using Events = std::vector<std::string>;

TEST_F(PMDataProcessorTest, SharedInstanceIsOne) {
    EXPECT_EQ(PMDataProcessor::sharedPMDataProcessor(), &pm);
}

// One packet per row: what each answer code gives, value mapping included.
TEST_F(PMDataProcessorTest, AnswerCodes) {
    struct Case {
        const char* read;
        Events events;
    };
    // A count byte gives the bytes after it, so `04 03 02 6D 8A` is one packet of five. Its value
    // is big-endian: 0x026D is 621, and 621 / 155 gives 4.0065 V. In the 41 rows, 01 2C is 300
    // tenths of a degree and 0F A0 is 4000 mV. Check bytes play no part: `04 03 FF FF 00` does not
    // sum to zero and still gives a voltage. A byte left after the packet, such as EB in `03 11 00
    // 01 EB`, is taken as the next count and ends the read.
    const std::vector<Case> cases{
        {"04 01 02 02 F7", {"charge:NotCharging"}},
        {"04 01 02 00 F9", {"charge:ChargeComplete"}},
        {"04 01 02 01 F8", {"charge:Undefined"}},
        {"04 01 00 00 FB", {"charge:Charging"}},
        {"04 01 00 02 F9", {"charge:Charging"}},
        {"04 01 00 01 FA", {"charge:Undefined"}},
        {"04 01 03 00 F8", {"charge:Undefined"}},
        {"04 03 02 6D 8A", {"voltage:4.0065"}},
        {"04 03 FF FF 00", {"voltage:422.8065"}},
        {"02 10 06", {"firmware:02 10 06"}},
        {"04 10 02 00 EA", {"firmware:04 10 02 00 EA"}},
        {"03 11 00 01 EB", {"hid:ActiveUnlock"}},
        {"03 11 00 00 EC", {"hid:UnactiveUnlock"}},
        {"03 11 01 01 EA", {"hid:ActiveLock"}},
        {"03 11 01 00 EB", {"hid:UnactiveLock"}},
        {"03 11 02 00 EA", {}},
        {"03 11 00 02 EA", {}},
        {"02 12 01", {"scanKey:Pressing"}},
        {"02 12 00", {"scanKey:Released"}},
        {"02 12 02", {}},
        {"02 16 00", {"triggerKey:ChangeFailed"}},
        {"02 16 01", {"triggerKey:ChangeSuccessful"}},
        {"02 16 05", {"triggerKey:Unsupported"}},
        {"02 19 01", {"msrHID:true"}},
        {"02 19 00", {"msrHID:false"}},
        {"02 19 07", {}},
        {"03 36 01 01", {"led:true,Alternate"}},
        {"03 36 00 00", {"led:false,Default"}},
        {"03 36 07 07", {"led:false,Default"}},  // neither is set: the record's initial values
        {"02 40 01", {"batteryType:1"}},
        {"02 40 00", {"batteryType:0"}},
        {"02 40 02", {}},
        {"0C 41 01 00 50 0B B8 0F A0 01 2C 0F A0 00", {"detail:true,80,3000,4000,30.0,4.000"}},
        {"0C 41 09 FF FF 00 00 00 00 FF FF 00 01 00", {"detail:false,65535,0,0,6553.5,0.001"}},
        {"02 42 00", {"auth:true"}},
        {"02 42 01", {"auth:false"}},
        {"02 42 02", {}},
        {"04 46 01 00 01 00", {"charging:true,false,true"}},
        {"04 46 05 01 09 00", {"charging:false,true,false"}},
        {"02 A4 00", {"hidDetail:setting failed"}},
        {"02 A4 01", {"hidDetail:setting successed"}},
        {"02 A4 02", {"hidDetail:"}},
        // Codes without an answer row.
        {"04 06 00 00 F6", {}},
        {"02 00 FE", {}},
        {"02 FF 00", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(feed(c.read), c.events) << c.read;
}

// A packet one byte shorter than its code's minimum is ignored; at the minimum it is handled.
TEST_F(PMDataProcessorTest, MinimumLengths) {
    struct Case {
        // The minimum counts the whole packet, count byte and code included.
        std::uint8_t code;
        std::size_t minimum;
        std::uint8_t fill;  // a data byte that maps to a value
    };
    for (const Case& c :
         {Case{0x01, 5, 0x00}, Case{0x03, 4, 0x01}, Case{0x10, 3, 0x02}, Case{0x11, 4, 0x00},
          Case{0x12, 3, 0x01}, Case{0x16, 3, 0x01}, Case{0x19, 3, 0x01}, Case{0x36, 4, 0x01},
          Case{0x40, 3, 0x01}, Case{0x41, 13, 0x01}, Case{0x42, 3, 0x00}, Case{0x46, 5, 0x01},
          Case{0xA1, 18, 0x01}, Case{0xA4, 3, 0x01}, Case{0xB7, 70, 0x01}}) {
        for (std::size_t length : {c.minimum - 1, c.minimum}) {
            Bytes packet;
            packet.reserve(length);
            // The count byte matches the real length in both rounds, so the short packet is still
            // well formed and only the code's own minimum can reject it.
            packet.push_back(static_cast<std::uint8_t>(length - 1));
            packet.push_back(c.code);
            packet.resize(length, c.fill);
            recorder->events.clear();
            pm.processesData(packet, delegates);
            EXPECT_EQ(recorder->events.size(), length == c.minimum ? 1u : 0u)
                << "code " << int{c.code} << " length " << length;
        }
    }
}

TEST_F(PMDataProcessorTest, SplittingAReadByCountBytes) {
    struct Case {
        const char* read;
        Events events;
    };
    // In the row with 09, that count needs ten bytes and only eight remain. The splitter does not
    // search on for the intact `02 12 00` at the end, so a wrong count costs the rest of the read.
    const std::vector<Case> cases{
        // The first packet is too short for a voltage; the second is a charge status.
        {"02 03 FB 04 01 02 02 F7", {"charge:NotCharging"}},
        {"02 12 01 02 12 00 04 03 02 6D 8A",
         {"scanKey:Pressing", "scanKey:Released", "voltage:4.0065"}},
        // A packet that runs past the end ends the read, even when bytes remain.
        {"05 03 02 6D 8A", {}},
        {"02 12 01 09 03 02 6D 8A 02 12 00", {"scanKey:Pressing"}},
        // Zero-length and one-byte packets are skipped.
        {"00 00 01 12 02 12 01", {"scanKey:Pressing"}},
        {"", {}},
        {"00", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(feed(c.read), c.events) << c.read;
}

// The packet length is the count plus one, here 255 + 1 = 256, which must be computed wider than a
// byte or it would wrap to 0.
TEST_F(PMDataProcessorTest, CountByteFFAnnouncesA256BytePacket) {
    Bytes read(256, 0x00);
    read[0] = 0xFF;
    read[1] = 0x10;
    read[2] = 0x02;
    pm.processesData(read, delegates);
    ASSERT_EQ(recorder->events.size(), 1u);
    // Each byte prints as two digits with a space between bytes, so 256 bytes take 256 * 3 - 1 =
    // 767 characters: the whole packet is passed on, count byte included.
    EXPECT_EQ(recorder->events[0].size(), std::string("firmware:").size() + 256 * 3 - 1);
    recorder->events.clear();
    read.pop_back();  // one byte short
    pm.processesData(read, delegates);
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(PMDataProcessorTest, HIDSettingAnswerReplacesTheRecordBeforeAnyDelegateHearsOfIt) {
    class Reader : public TrevanoDelegate<Reader> {
    public:
        void responseHIDTimeout(long) override {
            // Reads the processor's record from inside the callback, which shows whether it was
            // stored before or after the call.
            seen = PMDataProcessor::sharedPMDataProcessor()->settinginfo().bytes();
        }
        Bytes seen;
    };
    auto reader = std::make_shared<Reader>();
    // Put first in the list, so no earlier delegate's callback could have given the record time to
    // change.
    delegates.insert(delegates.begin(), std::make_shared<WeakZeroingDelegateNode>(reader));

    // The timeout is little-endian at offsets 9 and 10: 2C 01 is 0x012C, or 300.
    const std::string record = "53 49 47 4E 41 54 55 52 01 2C 01 01 14 5A 1E 37";
    EXPECT_EQ(feed("11 A1 " + record), Events{"hidTimeout:300"});
    EXPECT_EQ(hex(reader->seen), record);
    EXPECT_EQ(hex(pm.settinginfo().bytes()), record);

    // A 17-byte answer is too short and changes nothing.
    EXPECT_EQ(feed("10 A1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), Events{});
    EXPECT_EQ(hex(pm.settinginfo().bytes()), record);
}

TEST_F(PMDataProcessorTest, HIDSettingAnswerIsStoredWithNoListener) {
    delegates.clear();
    pm.processesData(unhex("11 A1 01 02 03 04 05 06 07 08 00 FF FF 00 00 00 00 00"), delegates);
    // FF FF must come out as 65535, so the timeout is read as unsigned.
    EXPECT_EQ(pm.settinginfo().scanTimeout(), 65535);
    EXPECT_EQ(pm.settinginfo().settingSignature[7], 0x08);
}

TEST_F(PMDataProcessorTest, ManufacturingBlockIsReadInPlaceAndEachDelegateHasItsOwn) {
    class Scribbler : public TrevanoDelegate<Scribbler> {
    public:
        // Zeroes the block it is handed by reference. It runs before the recorder, so a block
        // shared between delegates would reach the recorder empty.
        void pmMfgBlockData(MfgBlockData& block) override { std::memset(&block, 0, sizeof block); }
    };
    auto scribbler = std::make_shared<Scribbler>();
    delegates.insert(delegates.begin(), std::make_shared<WeakZeroingDelegateNode>(scribbler));

    Bytes read{0x45, 0xB7};
    // Each byte is its offset in the block plus one, so a field's first value tells where it lies:
    // `partNumber` starts with 5, hence at offset 4, and `serialNumber` with 43, hence at offset
    // 42.
    for (int i = 0; i < 68; ++i) read.push_back(static_cast<std::uint8_t>(i + 1));
    pm.processesData(read, delegates);
    ASSERT_EQ(recorder->events.size(), 1u);
    const MfgBlockData& b = recorder->lastBlock;
    EXPECT_EQ(b.mfgSignature[0], 1);
    EXPECT_EQ(b.partNumber[0], 5);
    EXPECT_EQ(b.configurationNumber[0], 23);
    EXPECT_EQ(b.serialNumber[0], 43);
    EXPECT_EQ(b.finalAssemblyDate[0], 53);
    EXPECT_EQ(b.odmTrackingNumber[7], 68);
}

TEST_F(PMDataProcessorTest, DelegatesThatAreGoneOrDoNotListenAreSkipped) {
    class OnlyScanKey : public TrevanoDelegate<OnlyScanKey> {
    public:
        void scanKeyAction(ScanKeyState) override { ++presses; }
        int presses = 0;
    };
    auto quiet = std::make_shared<OnlyScanKey>();
    auto gone = std::make_shared<PMRecorder>();
    add(quiet);
    add(gone);
    // Leaves a node in the middle of the list with no delegate behind it. `second` comes after it,
    // so the walk has to go on past the gap.
    gone.reset();
    auto second = std::make_shared<PMRecorder>();
    add(second);

    feed("04 03 02 6D 8A 02 12 01");
    EXPECT_EQ(recorder->events, (Events{"voltage:4.0065", "scanKey:Pressing"}));
    EXPECT_EQ(second->events, recorder->events);
    EXPECT_EQ(quiet->presses, 1);
}

TEST_F(PMDataProcessorTest, RequestForThePhoneBatteryLevel) {
    EXPECT_TRUE(PMDataProcessor::requestiDeviceVoltage(unhex("04 06 00 00 F6")));
    // Only the code and the two bytes after it decide; the count byte may be anything, but fewer
    // than four bytes is no request.
    EXPECT_TRUE(PMDataProcessor::requestiDeviceVoltage(unhex("99 06 00 00")));
    EXPECT_FALSE(PMDataProcessor::requestiDeviceVoltage(unhex("04 06 01 00 F5")));
    EXPECT_FALSE(PMDataProcessor::requestiDeviceVoltage(unhex("04 06 00")));
    EXPECT_FALSE(PMDataProcessor::requestiDeviceVoltage({}));
    // Handling the request is the backend's; the processor gives no callback for it.
    EXPECT_EQ(feed("04 06 00 00 F6"), Events{});
}

// A read handed over from inside a callback has bytes of its own: the bytes the outer callback
// holds, and the packets after it in the outer read, are as they came.
class HandsOverARead : public PMRecorder {
public:
    void upFirmware(const Bytes& data) override {
        PMRecorder::upFirmware(data);
        // The flag is set before the nested read is handed over, because that read calls this
        // method again; otherwise the calls would never end.
        if (std::exchange(handedOver, true)) return;
        // A copy, since `data` is a reference and would change along with any buffer the nested
        // read overwrote.
        const Bytes before = data;
        PMDataProcessor::sharedPMDataProcessor()->processesData(unhex("03 10 07 08"), *delegates);
        heldAfter = data == before;
    }
    bool handedOver = false;
    bool heldAfter = false;
    // Not owned; must be set before the first read and point to the list that is being served.
    DelegateList* delegates = nullptr;
};

TEST_F(PMDataProcessorTest, AReadHandedOverFromACallbackKeepsTheOuterBytes) {
    delegates.clear();
    const auto handing = std::make_shared<HandsOverARead>();
    handing->delegates = &delegates;
    add(handing);
    pm.processesData(unhex("02 10 06 02 10 05"), delegates);
    EXPECT_TRUE(handing->heldAfter);
    // The nested read is handled completely before the outer one goes on to its second packet, so
    // its event falls between the two.
    EXPECT_EQ(handing->events,
              (Events{"firmware:02 10 06", "firmware:03 10 07 08", "firmware:02 10 05"}));
}

}  // namespace
}  // namespace trevano
