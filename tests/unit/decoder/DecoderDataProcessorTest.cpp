#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BytesText.h"
#include "DecoderRecorder.h"
#include "ReferenceItems.h"
#include "SledStream.h"
#include "commands/DecoderTools.h"
#include "processors/DecoderDataProcessor.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano {
namespace {

using testing::bytesOf;

using testing::DecoderRecorder;
using Events = std::vector<std::string>;

// A barcode in the message-header frame; `length` is the declared length field.
std::string frame(const std::string& data, const std::string& length) {
    return std::string("\x16\xFE") + "\x01\x02\x03\x04" + "\r" + "MSGGET" + length + "abc" +
           "\x1D" + data;
}
std::string frame(const std::string& data) {
    char length[8];
    std::snprintf(length, sizeof length, "%04zu", data.size());
    return frame(data, length);
}

class DecoderDataProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataProcessor::setFirmwareRevisionSource([] { return std::string("1.6.2"); });
        delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(recorder));
    }
    void TearDown() override { DataProcessor::setFirmwareRevisionSource(nullptr); }

    // One message, sent as one single-packet read.
    Events send(const std::string& message) {
        processor.processesData(test::packTogether({bytesOf(message)}), delegates);
        return recorder->take();
    }

    DecoderDataProcessor processor;
    std::shared_ptr<DecoderRecorder> recorder = std::make_shared<DecoderRecorder>();
    DelegateList delegates;
};

TEST_F(DecoderDataProcessorTest, EveryAnswerAndItsReading) {
    const std::string ack = "\x06";
    const char high =
        static_cast<char>(DecoderTools::lookUpSymbologyCode(SymbologyQRCodeAndMicroQRCode));
    struct Case {
        std::string message;
        Events events;
    };
    const std::vector<Case> cases = {
        {"REV_DR 4.05" + ack, {"revision:REV_DR 4.05"}},
        {"REV_SD2.1" + ack, {"driver:REV_SD2.1"}},
        {"REV_WA1.2.3" + ack, {"software:REV_WA1.2.3"}},
        {"USBSRN0042" + ack, {"engineSerial:USBSRN0042"}},
        {"BEPBEP1" + ack, {"goodReadBeep:1"}},
        {"BEPTRG0" + ack, {"triggerClick:0"}},
        {"BEPPWR1" + ack, {"powerUpBeep:1"}},
        {"BEPLVL3" + ack, {"volume:2"}},
        {"BEPLVL2" + ack, {"volume:1"}},
        {"BEPLVL1" + ack, {"volume:0"}},
        {"BEPLVL0" + ack, {"volume:3"}},
        {"BEPLVL7" + ack, {"volume:1"}},  // any other: medium
        {"BEPFQ11600" + ack, {"pitch:0"}},
        {"BEPFQ12700" + ack, {"pitch:1"}},
        {"BEPFQ14200" + ack, {"pitch:2"}},
        {"BEPFQ19999" + ack, {"pitch:1"}},
        {"BEPFQ2800" + ack, {"errorPitch:0"}},
        {"BEPFQ2250" + ack, {"errorPitch:1"}},
        {"BEPFQ24200" + ack, {"errorPitch:2"}},
        {"BEPFQ21" + ack, {"errorPitch:1"}},
        {"BEPBIP1" + ack, {"duration:0"}},
        {"BEPBIP0" + ack, {"duration:1"}},
        {"BEPRPT37" + ack, {"goodReadBeeps:3"}},  // first character only
        {"BEPERRx" + ack, {"errorBeeps:0"}},
        {"DLYGRD00500" + ack, {"delay:500"}},
        {"DLYGRD" + ack, {"delay:0"}},  // no digits read as 0
        {"PAPHHS" + ack, {"manualTrigger:PAPHHS"}},
        {"SERNUM12AB34" + ack, {"serial:12AB34"}},
        {"TRGSTO-0300000" + ack, {"triggerTimeout:-300000"}},
        {"SCNAIM2" + ack, {"aimer:1"}},
        {"SCNAIM1" + ack, {"aimer:0"}},
        {"PRFENA1" + ack, {"preferred:1"}},
        {"PRFCOD" + std::string(1, high) + ack, {"high:44"}},
        {"PRFBLK#" + ack, {"low:55"}},  // no symbology's code
        {"PRFPTO 0400xyz" + ack, {"preferredTimeout:400"}},
        {"DECWIN0" + ack, {"centering:0"}},
        {"DECTOP040" + ack, {"top:40"}},
        {"DECBOT+75" + ack, {"bottom:75"}},
        {"DECLFT040" + ack, {"left:40"}},
        {"DECRGT99999999999" + ack, {"right:2147483647"}},  // saturates
        // The revision mnemonic ends with a space.
        {"REV_DRx4.05" + ack, {}},
        // No ACK, no answer.
        {"BEPLVL3", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(send(c.message), c.events) << c.message;
}

// Short answers: too short for their reading, they are dropped.
TEST_F(DecoderDataProcessorTest, AnswersTooShortForTheirReadingAreDropped) {
    for (const char* mnemonic :
         {"BEPBEP", "BEPTRG", "BEPPWR", "BEPLVL", "BEPFQ2", "BEPBIP", "BEPRPT", "BEPERR", "SCNAIM",
          "PRFENA", "PRFCOD", "PRFBLK", "DECWIN"}) {
        EXPECT_EQ(send(std::string(mnemonic) + "\x06"), Events{}) << mnemonic;
    }
    EXPECT_EQ(send("BEPFQ1160\x06"), Events{});
    EXPECT_EQ(send("BEPFQ11600\x06"), Events{"pitch:0"});
}

// Items of kinds without a callback, such as those of a mnemonic added with another
// protocol's kind, give none.
TEST_F(DecoderDataProcessorTest, KindsWithoutACallbackGiveNone) {
    for (int k : {-1, 0, 3, 32, 61, 62, 100000}) {
        DecoderDataProcessor::deliverItem({static_cast<RequestType>(k), bytesOf("BEPBEP1"), 6},
                                          delegates);
    }
    EXPECT_EQ(recorder->take(), Events{});
    // A mnemonic length past the end leaves an empty value.
    DecoderDataProcessor::deliverItem({RequestTypeDecoderDelayInMiliseconds, bytesOf("DLY"), 6},
                                      delegates);
    EXPECT_EQ(recorder->take(), Events{"delay:0"});
}

TEST_F(DecoderDataProcessorTest, ItemsComeInTableOrderAndJoinsAreSearchedAgain) {
    // An earlier table entry is found first, whatever the order in the message.
    EXPECT_EQ(send("DLYGRD00500\x06"
                   "BEPBEP1\x06"),
              (Events{"goodReadBeep:1", "delay:500"}));
    // Cutting out the revision answer joins "BEP" and "BEP1" into a beeper answer.
    EXPECT_EQ(send("BEPREV_WA9\x06"
                   "BEP1\x06"),
              (Events{"software:REV_WA9", "goodReadBeep:1"}));
    // An answer ended by NAK is ended by the next ACK instead, which swallows the later answer.
    EXPECT_EQ(send("BEPTRG1\x15"
                   "BEPLVL3\x06"),
              Events{"triggerClick:1"});
    // Only the first occurrence of a mnemonic counts; with no ACK after it, the next entry.
    EXPECT_EQ(send("BEPTRG1\x06"
                   "BEPBEP"),
              Events{"triggerClick:1"});
}

TEST_F(DecoderDataProcessorTest, Barcodes) {
    EXPECT_EQ(send(frame("12345")), (Events{"barcode:12345", "raw:12345"}));
    EXPECT_EQ(send(std::string("BEPBEP0\x06") + frame("12345")),
              (Events{"barcode:12345", "raw:12345", "goodReadBeep:0"}));
    // Frames one after the other, and a frame inside answers.
    EXPECT_EQ(send(frame("A") + frame("B")), (Events{"barcode:A", "raw:A", "barcode:B", "raw:B"}));
    EXPECT_EQ(send("DECTOP0" + frame("X") + "10\x06"), (Events{"barcode:X", "raw:X", "top:10"}));
    // An empty barcode.
    EXPECT_EQ(send(frame("", "0000") + "!"), (Events{"barcode:", "raw:"}));
    // Data that holds mnemonics and ACKs is data.
    EXPECT_EQ(send(frame("BEPBEP1\x06")), (Events{"barcode:BEPBEP1\x06", "raw:BEPBEP1\x06"}));
    // Without the header the decoder sends the bare data: nothing is recognised.
    EXPECT_EQ(send("12345678901234567890123"), Events{});
}

// Takes the barcode callbacks and one answer, so that their order across callbacks shows.
class BarcodeListener : public TrevanoDelegate<BarcodeListener> {
public:
    void decoderDataReceived(const std::string& v) override { events.push_back("data:" + v); }
    void decoderRawDataReceived(const Bytes& v) override {
        events.push_back("raw:" + std::string(v.begin(), v.end()));
    }
    void decoderBeeperForGoodReadStatus(bool v) override {
        events.push_back(std::string("goodReadBeep:") + (v ? "1" : "0"));
    }
    void decoderBarcodeReceived(const Barcode& b) override {
        events.push_back("barcode:" + b.text + "/" + std::to_string(b.symbology));
        barcodes.push_back(b);
    }
    Events events;
    std::vector<Barcode> barcodes;
};

std::string frameWithCode(const std::string& data, char code) {
    std::string f = frame(data);
    f[17] = code;  // the byte after the four length digits
    return f;
}

TEST_F(DecoderDataProcessorTest, BarcodeRecordsFollowTheirBarcodesWithTheTimeOfTheRead) {
    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock(1000.0);
    auto listener = std::make_shared<BarcodeListener>();
    const DelegateList list{std::make_shared<WeakZeroingDelegateNode>(listener)};
    const double start = queue.now();

    // Two frames and an answer in one read: each barcode's record right after its raw data, all
    // with the time of the read.
    processor.processesData(
        test::packTogether(
            {bytesOf(frameWithCode("A", 'R') + frameWithCode("B\xC3\xA9", 'r') + "BEPBEP1\x06")}),
        list);
    EXPECT_EQ(listener->events,
              (Events{"data:A", "raw:A", "barcode:A/" + std::to_string(SymbologyEAN13),
                      "data:B\xC3\xA9", "raw:B\xC3\xA9",
                      "barcode:B\xC3\xA9/" + std::to_string(SymbologyQRCodeAndMicroQRCode),
                      "goodReadBeep:1"}));
    ASSERT_EQ(listener->barcodes.size(), 2U);
    EXPECT_EQ(listener->barcodes[1].data, bytesOf("B\xC3\xA9"));
    EXPECT_EQ(listener->barcodes[1].symbologyCode, 'r');
    EXPECT_EQ(listener->barcodes[0].arrivalTime, start);
    EXPECT_EQ(listener->barcodes[1].arrivalTime, start);

    // A frame that only forms once an answer inside it is cut out, and a frame behind an answer,
    // have their codes too.
    listener->barcodes.clear();
    std::string joined = frameWithCode("X", 'U');
    joined.insert(10, "BEPBEP1\x06");  // "MSG" BEPBEP1 ACK "GET"
    processor.processesData(
        test::packTogether({bytesOf(joined), bytesOf("BEPBEP1\x06" + frameWithCode("Y", 'n'))}), list);
    ASSERT_EQ(listener->barcodes.size(), 2U);
    EXPECT_EQ(listener->barcodes[0].symbology, SymbologyEAN8);
    EXPECT_EQ(listener->barcodes[1].symbology, SymbologyPDF417);

    // A barcode over two reads has the time of the read that completed it.
    listener->barcodes.clear();
    const std::vector<Bytes> packets =
        test::packetize(bytesOf(frameWithCode(std::string(600, 'x'), '\x7F')));
    ASSERT_EQ(packets.size(), 2U);
    processor.processesData(packets[0], list);
    queue.sleepFor(2.5);
    processor.processesData(packets[1], list);
    ASSERT_EQ(listener->barcodes.size(), 1U);
    EXPECT_EQ(listener->barcodes[0].arrivalTime, start + 2.5);
    EXPECT_EQ(listener->barcodes[0].symbology, SymbologyUndefined);  // 0x7F is no code
    EXPECT_EQ(listener->barcodes[0].data.size(), 600U);

    // A dropped frame gives no record; answers alone give none.
    listener->barcodes.clear();
    processor.processesData(test::packTogether({bytesOf(frame("1234", "0005"))}), list);
    processor.processesData(test::packTogether({bytesOf("BEPBEP0\x06")}), list);
    EXPECT_TRUE(listener->barcodes.empty());
}

// The texts and records that callbacks get are kept from read to read; a read handed over from
// inside a callback has its own, so the outer callback's text and record stay as they came,
// and the outer read's later barcodes come whole.
class HandsOverARead : public BarcodeListener {
public:
    void decoderDataReceived(const std::string& v) override {
        BarcodeListener::decoderDataReceived(v);
        if (std::exchange(handedOver, true)) return;
        const std::string before = v;
        processor->processesData(test::packTogether({bytesOf(frame(std::string(40, 'i')))}),
                                 *delegates);
        textHeld = v == before;
    }
    void decoderBarcodeReceived(const Barcode& b) override {
        BarcodeListener::decoderBarcodeReceived(b);
        if (std::exchange(recordHandedOver, true)) return;
        const Barcode before = b;
        processor->processesData(test::packTogether({bytesOf(frame(std::string(30, 'j')))}),
                                 *delegates);
        recordHeld = b.text == before.text && b.data == before.data;
    }
    DecoderDataProcessor* processor = nullptr;
    const DelegateList* delegates = nullptr;
    bool handedOver = false, recordHandedOver = false, textHeld = false, recordHeld = false;
};

TEST_F(DecoderDataProcessorTest, AReadHandedOverFromACallbackKeepsTheOuterTextsAndRecords) {
    auto listener = std::make_shared<HandsOverARead>();
    const DelegateList list{std::make_shared<WeakZeroingDelegateNode>(listener)};
    listener->processor = &processor;
    listener->delegates = &list;
    const std::string outer(20, 'o');
    const std::string later(25, 'l');
    processor.processesData(test::packTogether({bytesOf(frame(outer) + frame(later))}), list);
    EXPECT_TRUE(listener->textHeld);
    EXPECT_TRUE(listener->recordHeld);
    const std::string inner(40, 'i');
    const std::string second(30, 'j');
    const std::string code = "/" + std::to_string(DecoderTools::symbologyOfBarcodeCode('a'));
    // The inner read's record is the first record: the second read is handed over from it.
    EXPECT_EQ(listener->events,
              (Events{"data:" + outer, "data:" + inner, "raw:" + inner, "barcode:" + inner + code,
                      "data:" + second, "raw:" + second, "barcode:" + second + code, "raw:" + outer,
                      "barcode:" + outer + code, "data:" + later, "raw:" + later,
                      "barcode:" + later + code}));
}

TEST_F(DecoderDataProcessorTest, BadBarcodeLengthsDropTheWholeMessage) {
    EXPECT_EQ(send("BEPBEP1\x06" + frame("1234", "0005")), Events{});
    EXPECT_EQ(send(frame("12345", "-001") + "BEPBEP1\x06"), Events{});
    EXPECT_EQ(send(frame("12345", "9999")), Events{});
    // A second, short frame drops the first one too.
    EXPECT_EQ(send(frame("AB") + frame("C", "0002")), Events{});
    // The four length characters are read as an integer: leading blanks and a sign are fine.
    EXPECT_EQ(send(frame("123", " +3x")), (Events{"barcode:123", "raw:123"}));
    // Not a frame at all (wrong marker byte): an answer behind it is still found.
    std::string notFrame = frame("12345");
    notFrame[1] = '\x01';
    EXPECT_EQ(send(notFrame + "BEPPWR1\x06"), Events{"powerUpBeep:1"});
}

TEST_F(DecoderDataProcessorTest, NonAsciiBarcodesGiveValidTextAndTheExactBytes) {
    const std::string data =
        "A\xC3\xA9"
        "B\xFF\x80"
        "C\xE2\x82";  // é kept, the rest replaced
    EXPECT_EQ(send(frame(data)), (Events{"barcode:A\xC3\xA9"
                                         "B\xEF\xBF\xBD\xEF\xBF\xBD"
                                         "C\xEF\xBF\xBD\xEF\xBF\xBD",
                                         "raw:" + data}));
    const std::string nul("N\0L", 3);
    EXPECT_EQ(send(frame(nul)), (Events{"barcode:" + nul, "raw:" + nul}));
}

TEST_F(DecoderDataProcessorTest, PassThroughAnswers) {
    const std::string answer = "KBDSTY0\x06;REV_WA1.2.3\x06;";
    // Flag clear: swallowed, and no revision either.
    EXPECT_EQ(send(answer), Events{});
    processor.setPassThroughBreturn(true);
    EXPECT_EQ(send(answer), Events{"passThrough:REV_WA1.2.3\x06;"});
    EXPECT_FALSE(processor.PassThroughReturn());
    EXPECT_EQ(send(answer), Events{});

    // The header answer added behind a factory default is taken out again.
    processor.setPassThroughBreturn(true);
    EXPECT_EQ(send("KBDSTY0\x06;DEFALT\x06;DECHDR1\x06"), Events{"passThrough:DEFALT\x06"});
    processor.setPassThroughBreturn(true);
    EXPECT_EQ(send("KBDSTY0\x06;DEFALT\x06;DECHDR1\x06;BEPLVL3\x06"),
              Events{"passThrough:DEFALT\x06;BEPLVL3\x06"});
    // The marker's neighbouring ';' goes with it, on whichever side it is.
    processor.setPassThroughBreturn(true);
    EXPECT_EQ(send("BEPLVL3\x06;KBDSTY0\x06"), Events{"passThrough:BEPLVL3\x06"});
    processor.setPassThroughBreturn(true);
    EXPECT_EQ(send("KBDSTY0\x06;"), Events{"passThrough:;"});
    // Without a ';' it is no pass-through answer.
    processor.setPassThroughBreturn(true);
    EXPECT_EQ(send("KBDSTY0\x06"
                   "BEPLVL3\x06"),
              Events{"volume:2"});
    EXPECT_TRUE(processor.PassThroughReturn());
}

TEST_F(DecoderDataProcessorTest, PassThroughFlagStaysSetWithoutAReceiver) {
    class Barcodes : public TrevanoDelegate<Barcodes> {
    public:
        void decoderDataReceived(const std::string&) override {}
    };
    auto other = std::make_shared<Barcodes>();
    DelegateList onlyBarcodes{std::make_shared<WeakZeroingDelegateNode>(other)};
    processor.setPassThroughBreturn(true);
    processor.processesData(test::packTogether({bytesOf("KBDSTY0\x06;X\x06")}), onlyBarcodes);
    EXPECT_TRUE(processor.PassThroughReturn());
}

// A pass-through answer is one message: what follows it in the same read is not lost.
TEST_F(DecoderDataProcessorTest, MessagesAfterAPassThroughAnswerAreRead) {
    processor.setPassThroughBreturn(true);
    processor.processesData(test::packTogether({bytesOf("KBDSTY0\x06;BEPLVL1\x06;"),
                                                bytesOf(frame("987")), bytesOf("BEPBEP1\x06")}),
                            delegates);
    EXPECT_EQ(recorder->take(),
              (Events{"passThrough:BEPLVL1\x06;", "barcode:987", "raw:987", "goodReadBeep:1"}));
    EXPECT_TRUE(processor.incomingMessage().empty());
}

TEST_F(DecoderDataProcessorTest, AReadWithNoDelegateChangesNothing) {
    // The first packet of a two-packet message, with nobody listening.
    const std::vector<Bytes> packets = test::packetize(bytesOf(frame(std::string(600, 'x'))));
    ASSERT_EQ(packets.size(), 2u);
    processor.processesData(packets[0], {});
    EXPECT_TRUE(processor.incomingMessage().empty());
    EXPECT_FALSE(processor.partialMessage());
    processor.processesData(packets[1], delegates);
    EXPECT_EQ(recorder->take(), Events{});
    // The whole message, with a listener, arrives.
    for (const Bytes& packet : packets) processor.processesData(packet, delegates);
    EXPECT_EQ(recorder->take().size(), 2u);
}

TEST_F(DecoderDataProcessorTest, EachReadIsLogged) {
    host::LogCapture log;
    delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(recorder));
    send("BEPLVL3\x06");
    ASSERT_EQ(log.count("array list:"), 1u);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "array list:(<WeakZeroingDelegateNode: %p>, <WeakZeroingDelegateNode: %p>) 2",
                  static_cast<const void*>(delegates[0].get()),
                  static_cast<const void*>(delegates[1].get()));
    EXPECT_EQ(log.lines()[0], expected);
    processor.processesData(bytesOf("x"), {});
    EXPECT_EQ(log.count("array list:"), 1u);
}

TEST(DecoderDataProcessorPartsTest, TableHasDataAndSharedInstance) {
    DecoderDataProcessor processor;
    const auto& table = processor.CommandName_TypeQueue();
    ASSERT_EQ(table.size(), 27u);
    EXPECT_EQ(table.front().ns, "REV_DR ");
    EXPECT_EQ(table.front().rt, RequestTypeDecoderRevision);
    EXPECT_EQ(table[24].ns, "PAPHH");
    EXPECT_EQ(table.back().ns, "USBSRN");
    EXPECT_EQ(table.back().rt, RequestTypeEngineSerialNumber);

    using R = DecoderDataProcessor::Range;
    const Bytes data = bytesOf("abcabc");
    EXPECT_EQ(DecoderDataProcessor::HasData(&data, bytesOf("ca")), (R{2, 2}));
    EXPECT_EQ(DecoderDataProcessor::HasData(&data, bytesOf("abc")), (R{0, 3}));
    EXPECT_EQ(DecoderDataProcessor::HasData(&data, bytesOf("abd")), R{});
    EXPECT_EQ(DecoderDataProcessor::HasData(&data, {}), R{});
    EXPECT_EQ(DecoderDataProcessor::HasData(nullptr, bytesOf("a")), R{});

    EXPECT_EQ(DecoderDataProcessor::sharedDecoderDataProcessor(),
              DecoderDataProcessor::sharedDecoderDataProcessor());
}

// The processor's search against the plain one, on messages made of the pieces that matter:
// mnemonics, ACKs, pieces of frames, separators and noise, so that cuts make new occurrences.
TEST(DecoderDataProcessorPartsTest, SearchAgreesWithThePlainSearch) {
    DecoderDataProcessor processor;
    std::vector<std::pair<std::string, int>> table;
    for (const CommandName_Type& entry : processor.CommandName_TypeQueue()) {
        table.emplace_back(entry.ns, entry.rt);
    }
    const std::vector<std::string> pieces = {
        "BEP",  "BEPBEP", "LVL",   "BEPLVL",    "REV_",         "REV_DR ",  "DR ",    "DEC",
        "TOP",  "DECTOP", "PAPHH", "USBSRN",    "SRN",          "\x06",     "\x06",   "\x06",
        "1",    "23",     ";",     "\x15",      "MSGGET",       "\x16\xFE", "abcd",   "\r",
        "\x1D", "0003",   "0001",  frame("xy"), frame("Q\x06"), "PRFCOD",   "SERNUM", "x"};
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string message;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) message += pieces[random() % pieces.size()];
        std::vector<test::ReferenceItem> expected;
        if (!test::referenceItems(bytesOf(message), table, expected)) expected.clear();
        processor.ingoingCommandQueue().clear();
        processor.BuildCommandResponse(bytesOf(message));
        std::vector<test::ReferenceItem> got;
        for (const ComResTypeData& item : processor.ingoingCommandQueue()) {
            got.push_back({item.rt, item.nd});
        }
        ASSERT_EQ(got, expected) << round << ": " << message;
    }
}

}  // namespace
}  // namespace trevano
