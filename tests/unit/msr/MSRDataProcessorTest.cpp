#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MSRTestSupport.h"
#include "processors/MSRDataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using test::answer;
using test::bytesOf;
using test::framed;
using test::kSwipe12;
using test::kSwipe2;
using test::MSRRecorder;

class MSRDataProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { useFirmware("1.6.2"); }
    void TearDown() override { DataProcessor::setFirmwareRevisionSource(nullptr); }

    static void useFirmware(const std::string& revision) {
        DataProcessor::setFirmwareRevisionSource([revision] { return revision; });
    }
    void feed(const Bytes& read) { processor.processesData(read, delegates); }
    void feed(const std::string& read) { feed(bytesOf(read)); }
    void expect(std::vector<RequestType> records) {
        for (RequestType r : records) processor.addDataRequestToQueue(r);
    }
    std::vector<RequestType> queued() const {
        std::vector<RequestType> kinds;
        for (const DataRequestInfo& info : processor.commandQueue())
            kinds.push_back(info.requestType());
        return kinds;
    }

    MSRDataProcessor processor;
    std::shared_ptr<MSRRecorder> recorder = std::make_shared<MSRRecorder>();
    DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(recorder)};
    host::LogCapture log;
};

using Events = std::vector<std::string>;

TEST_F(MSRDataProcessorTest, BareAcknowledgement) {
    expect({RequestTypeMSRSerialNumber});
    feed("MSR_ACK");
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRSerialNumber});

    // A bare NAK is an answer of its own and takes the oldest record.
    processor.commandQueue().clear();
    expect({RequestTypeMSRGeneralSetting, RequestTypeMSRSerialNumber});
    feed("MSR_NAK");
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRSerialNumber});
    EXPECT_EQ(log.count("received MSR_NAK"), 1u);
    EXPECT_TRUE(log.contains("processesData [OS:"));
}

// The link may join an acknowledgement to a swipe: it is handled as if it came alone, and the
// swipe is delivered.
TEST_F(MSRDataProcessorTest, AcknowledgementJoinedToASwipeIsHandledAsABareOne) {
    for (const char* ack : {"MSR_ACK", "MSR_NAK"}) {
        recorder->events.clear();
        log.clear();
        Bytes read = bytesOf(ack);
        const Bytes swipe = framed(kSwipe2);
        read.insert(read.end(), swipe.begin(), swipe.end());
        expect({RequestTypeMSRGeneralSetting});
        feed(read);
        EXPECT_EQ(recorder->events, (Events{"text:" + kSwipe2, "bytes:" + kSwipe2})) << ack;
        // The acknowledgement answered the setting it follows.
        EXPECT_TRUE(queued().empty()) << ack;
        EXPECT_EQ(log.count("received MSR_NAK"), std::string(ack) == "MSR_NAK" ? 1u : 0u);
        log.clear();
    }
}

TEST_F(MSRDataProcessorTest, SettingAndCryptoAnswersAreOnlyLogged) {
    struct Case {
        RequestType kind;
        std::string text;
        const char* logged;  // nullptr: nothing
    };
    const Case cases[] = {
        {RequestTypeMSRGeneralSetting, "MSR_ACK", nullptr},
        {RequestTypeMSRGeneralSetting, "SR_ACK", nullptr},
        {RequestTypeMSRGeneralSetting, "MSR_NAK", "received MSR_NAK"},
        {RequestTypeMSRGeneralSetting, "SR_NAK", "received MSR_NAK"},
        {RequestTypeMSRGeneralSetting, "WHAT", "Recived unknow response from MSR: 4 bytes"},
        {RequestTypeEnableCrypto, "MSR_ACK", nullptr},
        {RequestTypeEnableCrypto, "MSR_NAK", "received MSR_NAK"},
        {RequestTypeEnableCrypto, "SR_ACK", "Recived unknow response from MSR: 6 bytes"},
        {RequestTypeEnableCrypto, "SR_NAK", "Recived unknow response from MSR: 6 bytes"},
    };
    for (const Case& c : cases) {
        log.clear();
        expect({c.kind});
        feed(framed(c.text));  // framed, so the bare-acknowledgement filter does not see it
        EXPECT_TRUE(queued().empty()) << c.text;
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u) << c.text;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.text;
        }
    }
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(MSRDataProcessorTest, DamagedTrackDataIsDroppedAndLogsOnlyItsLength) {
    // Track data that lost its final CR is no longer card data, but it is no answer either.
    const std::string track = ";4111111111111111=25121010000000000000?";
    expect({RequestTypeMSRGeneralSetting});
    feed(framed(track));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("Dropped card data damaged on the way (39 bytes)"));
    EXPECT_FALSE(log.contains("4111"));
    EXPECT_FALSE(log.contains("2512"));
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRGeneralSetting});
    EXPECT_EQ(processor.droppedMessageCount(), 1u);
}

// A read of many dropped messages logs one line for each kind of drop, with the counts, not
// one line for each message.
TEST_F(MSRDataProcessorTest, OneReadLogsOneSummaryLinePerKindOfDrop) {
    const std::string track = ";4111111111111111=25121010000000000000?";
    expect({RequestTypeMSRGeneralSetting, RequestTypeMSRGeneralSetting});
    const Bytes serial = answer('N', "MSR00012345");
    feed(framed({serial, bytesOf(track), serial, bytesOf(track), serial, bytesOf("WHAT"),
                 bytesOf("HUH?")}));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(processor.droppedMessageCount(), 2u);
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.count("Dropped 2 messages of card data damaged on the way (78 bytes)"), 1u);
    EXPECT_EQ(log.count("Recived unknow response from MSR: 2 responses, 8 bytes"), 1u);
    EXPECT_EQ(log.count("dropped 3 MSR answers that no request awaits"), 1u);
    EXPECT_FALSE(log.contains("4111"));

    // Each read has its own summary.
    log.clear();
    expect({RequestTypeMSRGeneralSetting});
    feed(framed({serial}));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("dropped an MSR answer that no request awaits"), 1u);
}

TEST_F(MSRDataProcessorTest, CardDataTest) {
    enum Outcome { Card, Damaged, Answer };
    struct Case {
        std::string message;
        Outcome outcome;
    };
    const Case cases[] = {
        {kSwipe2, Card},
        {kSwipe12, Card},
        {"%E?\r", Card},
        {";?\r", Card},
        {std::string("\x02\x00\xFF;?\r\x03", 7), Card},  // whatever lies between
        {"\x02\x03", Card},
        // One changed byte cannot hide both ends of card data.
        {";4111=2512?", Damaged},     // no CR
        {";4111=2512\r", Damaged},    // no end sentinel
        {"R;4111=2512?\r", Damaged},  // no start sentinel
        {"\x02\x03x", Damaged},
        {std::string("T17\x00\x08"
                     "abcdefgh\x03",
                     14),
         Damaged},  // no STX
        // An answer's head outweighs the ends; a foreign text is an answer.
        {"RV:1.0?\r", Answer},
        {"RV:1.0\x03", Answer},
        {"hello", Answer},
    };
    for (const Case& c : cases) {
        recorder->events.clear();
        processor.commandQueue().clear();
        expect({RequestTypeMSRFrimwareVersion});
        feed(framed(bytesOf(c.message)));
        switch (c.outcome) {
            case Card:
                EXPECT_EQ(recorder->events, (Events{"text:" + c.message, "bytes:" + c.message}));
                EXPECT_EQ(queued().size(), 1u) << "card data takes no record";
                break;
            case Damaged:
                EXPECT_TRUE(recorder->events.empty()) << c.message;
                EXPECT_EQ(queued().size(), 1u) << c.message;
                break;
            case Answer:
                ASSERT_EQ(recorder->events.size(), 1u) << c.message;
                EXPECT_EQ(recorder->events[0].rfind("firmware:", 0), 0u);
                EXPECT_TRUE(queued().empty());
                break;
        }
    }
}

TEST_F(MSRDataProcessorTest, EachDelegateHearsTextThenBytesBeforeTheNext) {
    auto second = std::make_shared<MSRRecorder>();
    auto swipesOnly = std::make_shared<test::SwipeOnlyRecorder>();
    auto gone = std::make_shared<MSRRecorder>();
    delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(gone));
    delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(swipesOnly));
    delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(second));
    gone.reset();
    feed(framed(kSwipe2));
    EXPECT_EQ(recorder->events, (Events{"text:" + kSwipe2, "bytes:" + kSwipe2}));
    EXPECT_EQ(second->events, recorder->events);
    EXPECT_EQ(swipesOnly->swipes, std::vector<std::string>{kSwipe2});
}

TEST_F(MSRDataProcessorTest, TwoSwipesInOneReadAreBothDeliveredAtOnce) {
    const std::string other = ";5555555555554444=26011010000000000000?\r";
    feed(framed({bytesOf(kSwipe2), bytesOf(other)}));
    EXPECT_EQ(recorder->events,
              (Events{"text:" + kSwipe2, "bytes:" + kSwipe2, "text:" + other, "bytes:" + other}));
    recorder->events.clear();
    // Nothing was left behind: the next answer is handled with its own read.
    expect({RequestTypeMSRFrimwareVersion});
    feed(framed(answer('V', "1.04")));
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].rfind("firmware:RV:1.04", 0), 0u);
}

TEST_F(MSRDataProcessorTest, AnswersCarryTheirCheckByteVerdict) {
    Bytes corrupted = answer('V', "1.04.2");
    corrupted.back() ^= 0x01;
    const Bytes good = answer('N', "MSR00012345");
    expect({RequestTypeMSRFrimwareVersion, RequestTypeMSRSerialNumber});
    feed(framed({corrupted, good}));
    EXPECT_EQ(recorder->events,
              (Events{"firmware:" + std::string(corrupted.begin(), corrupted.end()) + " (invalid)",
                      "serial:" + std::string(good.begin(), good.end())}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(MSRDataProcessorTest, SettingCodesAtIndexThree) {
    expect({RequestTypeMSRSecurityLevel, RequestTypeMSRTrackSelection, RequestTypeMSRTrackSelection,
            RequestTypeMSRSecurityLevel});
    feed(framed({answer('L', "3"), answer('t', "9"), answer('t', "x"), answer('L', "7")}));
    EXPECT_EQ(recorder->events, (Events{"level:3", "tracks:9", "tracks:10", "level:5"}));
}

// The short answer ends the read, and its request ends once as unanswered, so that nothing waits
// on it (a typed query would otherwise wait out its backstop).
TEST_F(MSRDataProcessorTest, TooShortAnswersEndTheRead) {
    std::vector<std::pair<RequestType, RequestUnansweredReason>> ended;
    const auto endToken = processor.setRequestEndHandler(
        [&](const DataRequestInfo& record, RequestUnansweredReason why) {
            ended.emplace_back(record.requestType(), why);
        });
    struct Case {
        RequestType kind;
        Bytes shortAnswer;
    };
    // Three bytes with a good check byte, and a two-character serial number.
    const Case cases[] = {
        {RequestTypeMSRSecurityLevel, {'R', 'L', 'R' ^ 'L'}},
        {RequestTypeMSRTrackSelection, {'R', 't', 'R' ^ 't'}},
        {RequestTypeMSRSerialNumber, {'A', 'B'}},
    };
    for (const Case& c : cases) {
        recorder->events.clear();
        ended.clear();
        processor.commandQueue().clear();
        expect({c.kind, RequestTypeMSRFrimwareVersion});
        feed(framed({c.shortAnswer, answer('V', "1.04")}));
        EXPECT_TRUE(recorder->events.empty()) << c.kind;
        EXPECT_EQ(ended, (std::vector<std::pair<RequestType, RequestUnansweredReason>>{
                             {c.kind, RequestUnansweredReasonAnswerUnusable}}));
        EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRFrimwareVersion});
        feed("MSR_NAK");  // any next read handles the answer that waited
        ASSERT_EQ(recorder->events.size(), 1u) << c.kind;
        EXPECT_EQ(recorder->events[0].rfind("firmware:", 0), 0u);
    }
}

TEST_F(MSRDataProcessorTest, ShortSerialNumberDoesNotEndTheReadWhenNobodyListensForIt) {
    auto swipes = std::make_shared<test::SwipeOnlyRecorder>();
    delegates = {std::make_shared<WeakZeroingDelegateNode>(swipes)};
    expect({RequestTypeMSRSerialNumber, RequestTypeMSRFrimwareVersion});
    feed(framed({bytesOf("AB"), answer('V', "1.04")}));
    // The read went on: the firmware answer took its record.
    EXPECT_TRUE(queued().empty());
}

TEST_F(MSRDataProcessorTest, PassThroughGetsTheWholeRead) {
    expect({RequestTypeMSRPassThrough});
    const Bytes read = framed({answer('Z', "raw")});
    feed(read);
    EXPECT_EQ(recorder->events, (Events{"pass:" + std::string(read.begin(), read.end())}));
}

// A swipe damaged on the way (here: its end sentinel changed) while answers are awaited is
// neither one of them nor takes a record: the pairing of the answers after it is unchanged.
TEST_F(MSRDataProcessorTest, DamagedSwipeWhileRequestsWaitTakesNoRecord) {
    for (const RequestType waiting : {RequestTypeMSRSerialNumber, RequestTypeMSRPassThrough}) {
        recorder->events.clear();
        processor.commandQueue().clear();
        expect({waiting, RequestTypeMSRFrimwareVersion});
        std::string damaged = kSwipe12;
        damaged[damaged.size() - 2] = '!';
        feed(framed(damaged));
        EXPECT_TRUE(recorder->events.empty()) << waiting;
        EXPECT_EQ(queued(), (std::vector<RequestType>{waiting, RequestTypeMSRFrimwareVersion}));
        const Bytes serial = answer('N', "MSR00012345");
        const Bytes read = framed(serial);
        feed(read);
        ASSERT_EQ(recorder->events.size(), 1u) << waiting;
        const std::string expected = waiting == RequestTypeMSRSerialNumber
                                         ? "serial:" + std::string(serial.begin(), serial.end())
                                         : "pass:" + std::string(read.begin(), read.end());
        EXPECT_EQ(recorder->events[0], expected);
    }
}

// A pass-through answer joined by the link to a swipe gets its own bytes, not the whole read.
TEST_F(MSRDataProcessorTest, PassThroughNeverGetsCardData) {
    const Bytes reply = answer('Z', "raw");
    struct Case {
        const char* name;
        Bytes read;
    };
    const Case cases[] = {
        {"swipe after the answer", framed({reply, bytesOf(kSwipe2)})},
        {"swipe before the answer", framed({bytesOf(kSwipe2), reply})},
        {"encrypted block after it",
         framed({reply, bytesOf(std::string("\x02T17\x00\x08xxxxxxxx\x03"))})},
    };
    for (const Case& c : cases) {
        recorder->events.clear();
        processor.commandQueue().clear();
        expect({RequestTypeMSRPassThrough});
        feed(c.read);
        ASSERT_FALSE(recorder->events.empty()) << c.name;
        for (const std::string& event : recorder->events) {
            if (event.rfind("pass:", 0) == 0) {
                EXPECT_EQ(event, "pass:" + std::string(reply.begin(), reply.end())) << c.name;
            }
        }
    }
    // The start of a swipe that waits for the next read counts too.
    recorder->events.clear();
    expect({RequestTypeMSRPassThrough});
    Bytes read = framed(reply);
    const Bytes swipe = framed(kSwipe2);
    read.insert(read.end(), swipe.begin(), swipe.begin() + 10);
    feed(read);
    EXPECT_EQ(recorder->events, (Events{"pass:" + std::string(reply.begin(), reply.end())}));
    feed(Bytes(swipe.begin() + 10, swipe.end()));
    EXPECT_EQ(recorder->events.back(), "bytes:" + kSwipe2);
}

// The link may cut anywhere: an acknowledgement or a swipe split over reads is put together.
TEST_F(MSRDataProcessorTest, AcknowledgementAndSwipeSplitAnywhere) {
    Bytes stream = bytesOf("MSR_NAK");
    const Bytes swipe = framed(kSwipe12);
    stream.insert(stream.end(), swipe.begin(), swipe.end());
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        recorder->events.clear();
        log.clear();
        processor.commandQueue().clear();
        expect({RequestTypeMSRGeneralSetting});
        feed(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
        EXPECT_EQ(recorder->events, (Events{"text:" + kSwipe12, "bytes:" + kSwipe12})) << cut;
        EXPECT_EQ(log.count("received MSR_NAK"), 1u) << cut;
        EXPECT_TRUE(queued().empty()) << cut;
    }
}

TEST_F(MSRDataProcessorTest, AnswerWithoutARecordIsDropped) {
    feed(framed(answer('V', "1.04")));
    feed(framed("garbage"));
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(MSRDataProcessorTest, MessagesShorterThanTwoBytesTakeNoRecord) {
    expect({RequestTypeMSRFrimwareVersion});
    feed(framed({Bytes{'R'}, Bytes{}}));
    EXPECT_EQ(queued().size(), 1u);
    feed(framed(answer('V', "2.0")));
    const Bytes a = answer('V', "2.0");
    EXPECT_EQ(recorder->events, (Events{"firmware:" + std::string(a.begin(), a.end())}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(MSRDataProcessorTest, AnswersThatNameTheirCommandSkipRecordsWhoseAnswersWereLost) {
    // The serial number's answer was lost; the firmware answer must not be taken for it.
    expect(
        {RequestTypeMSRSerialNumber, RequestTypeMSRFrimwareVersion, RequestTypeMSRSecurityLevel});
    feed(framed(answer('V', "1.04")));
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].rfind("firmware:RV:1.04", 0), 0u);
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRSecurityLevel});
    EXPECT_TRUE(log.contains("dropped 1 MSR request(s) whose answers were lost"));

    // An answer no record awaits is dropped and leaves the queue alone.
    recorder->events.clear();
    feed(framed(answer('N', "MSR00012345")));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRSecurityLevel});
    feed(framed(answer('L', "2")));
    EXPECT_EQ(recorder->events, Events{"level:2"});
}

TEST_F(MSRDataProcessorTest, AcknowledgementsNeverTakeTheRecordOfARead) {
    // A refused setting (which placed no record) while a serial number is awaited.
    expect({RequestTypeMSRSerialNumber});
    feed("MSR_NAK");
    feed(framed("MSR_ACK"));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRSerialNumber});
    const Bytes serial = answer('N', "MSR00012345");
    feed(framed(serial));
    EXPECT_EQ(recorder->events, Events{"serial:" + std::string(serial.begin(), serial.end())});
    // Behind a pass-through record an acknowledgement is that request's answer, also a bare
    // "MSR_ACK".
    expect({RequestTypeMSRPassThrough, RequestTypeMSRPassThrough, RequestTypeMSRSerialNumber});
    feed("MSR_NAK");
    feed("MSR_ACK");
    EXPECT_EQ(recorder->events.back(), "pass:MSR_ACK");
    EXPECT_EQ(recorder->events[recorder->events.size() - 2], "pass:MSR_NAK");
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRSerialNumber});
}

TEST_F(MSRDataProcessorTest, RecordsThatMayBelongToAnyAnswerKeepThePlainPairing) {
    // A pass-through record may belong to an answer that no record of its command's kind awaits.
    expect({RequestTypeMSRPassThrough, RequestTypeMSRFrimwareVersion});
    const Bytes read = framed(answer('N', "MSR00012345"));
    feed(read);
    EXPECT_EQ(recorder->events, (Events{"pass:" + std::string(read.begin(), read.end())}));
    EXPECT_EQ(queued(), std::vector<RequestType>{RequestTypeMSRFrimwareVersion});
    processor.commandQueue().clear();
    recorder->events.clear();
    // A bad check byte means the named command cannot be trusted: the oldest record is taken.
    processor.commandQueue().clear();
    recorder->events.clear();
    expect({RequestTypeMSRSerialNumber, RequestTypeMSRFrimwareVersion});
    Bytes corrupted = answer('V', "1.04");
    corrupted.back() ^= 0x40;
    feed(framed(corrupted));
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].rfind("serial:", 0), 0u);
}

// A pass-through's answer was lost: the answer that names a command another record awaits is
// that record's, wherever the pass-through stands, and the pass-through ends unanswered.
TEST_F(MSRDataProcessorTest, PassThroughNeverTakesTheAnswerOfAnotherRecord) {
    struct Case {
        std::vector<RequestType> waiting;
        char op;
        std::string event;
        std::vector<RequestType> left;
    };
    const Case cases[] = {
        {{RequestTypeMSRPassThrough, RequestTypeMSRSerialNumber}, 'N', "serial:", {}},
        {{RequestTypeMSRPassThrough, RequestTypeMSRPassThrough, RequestTypeMSRFrimwareVersion},
         'V',
         "firmware:",
         {}},
        {{RequestTypeMSRSecurityLevel, RequestTypeMSRPassThrough, RequestTypeMSRSerialNumber,
          RequestTypeMSRPassThrough},
         'N',
         "serial:",
         {RequestTypeMSRPassThrough}},
        // No record of its kind waits: the pass-through may have sent that command.
        {{RequestTypeMSRSecurityLevel, RequestTypeMSRPassThrough, RequestTypeMSRTrackSelection},
         'N',
         "pass:",
         {RequestTypeMSRTrackSelection}},
    };
    for (const Case& c : cases) {
        processor.commandQueue().clear();
        recorder->events.clear();
        for (const RequestType kind : c.waiting) processor.addAwaitedRequest(kind, "test");
        feed(framed(answer(c.op, "7")));
        ASSERT_EQ(recorder->events.size(), 1u) << c.op;
        EXPECT_EQ(recorder->events[0].rfind(c.event, 0), 0u) << recorder->events[0];
        EXPECT_EQ(queued(), c.left) << c.event;
    }
}

// The pairing against a plain walk of the queue, over random records (placed by the processor's
// own calls and straight on the queue) and answers to every read command, good and damaged.
TEST_F(MSRDataProcessorTest, PairingMatchesAPlainWalkOfTheQueue) {
    std::mt19937 random(3);
    const RequestType kinds[] = {RequestTypeMSRSerialNumber,  RequestTypeMSRFrimwareVersion,
                                 RequestTypeMSRSecurityLevel, RequestTypeMSRTrackSelection,
                                 RequestTypeMSRPassThrough,   RequestTypeMSRReaderStatus};
    const char ops[] = {'N', 'V', 'L', 't', 'x'};
    const auto mayAnswer = [](RequestType kind, char op) {
        return kind == RequestTypeMSRPassThrough ||
               (kind == RequestTypeMSRSerialNumber && op == 'N') ||
               (kind == RequestTypeMSRFrimwareVersion && op == 'V') ||
               (kind == RequestTypeMSRSecurityLevel && op == 'L') ||
               (kind == RequestTypeMSRTrackSelection && op == 't');
    };
    std::deque<RequestType> model;
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 4) {
            case 0:
                if (model.size() < DataProcessor::kMaxAwaitedRequests) {
                    const RequestType kind = kinds[random() % std::size(kinds)];
                    expect({kind});
                    model.push_back(kind);
                }
                break;
            case 1: {  // straight on the queue, or the queue emptied
                if (random() % 8 == 0) {
                    processor.commandQueue().clear();
                    model.clear();
                } else {
                    const RequestType kind = kinds[random() % std::size(kinds)];
                    processor.commandQueue().emplace_back(kind);
                    model.push_back(kind);
                }
                break;
            }
            default: {
                const char op = ops[random() % std::size(ops)];
                Bytes reply = answer(op, "7");
                const bool valid = random() % 5 != 0;
                if (!valid) reply.back() ^= 0x01;
                // The model: a good answer names its command ('x' none that a read has) and takes
                // the first record that may be its request, dropping those in front; a damaged
                // one takes the oldest record.
                if (valid) {
                    // A record awaiting this very command comes before any pass-through.
                    auto first = std::find_if(model.begin(), model.end(), [&](RequestType k) {
                        return k != RequestTypeMSRPassThrough && mayAnswer(k, op);
                    });
                    if (first == model.end()) {
                        first = std::find_if(model.begin(), model.end(),
                                             [&](RequestType k) { return mayAnswer(k, op); });
                    }
                    if (first != model.end()) model.erase(model.begin(), first + 1);
                } else if (!model.empty()) {
                    model.pop_front();
                }
                feed(framed(reply));
            }
        }
        ASSERT_EQ(queued(), std::vector<RequestType>(model.begin(), model.end())) << step;
    }
}

TEST_F(MSRDataProcessorTest, OlderFramingTakesEachChunkWhole) {
    useFirmware("1.1.9");
    expect({RequestTypeMSRFrimwareVersion});
    const Bytes raw = answer('V', "1.0");
    feed(raw);
    feed(bytesOf(kSwipe2));
    EXPECT_EQ(recorder->events, (Events{"firmware:" + std::string(raw.begin(), raw.end()),
                                        "text:" + kSwipe2, "bytes:" + kSwipe2}));
}

// With the older framing a read that begins with 0x11 is one chunk, taken whole, header byte
// and all. It is an answer and takes the oldest record, unless it ends as a swipe ends: then it
// is card data that lost its lead on the way, and is dropped without taking the record, so that
// no answer callback carries card data.
TEST_F(MSRDataProcessorTest, OlderFramingChunkLedBy0x11) {
    useFirmware("1.1.9");
    struct Case {
        const char* name;
        std::string body;
        Events events;
        std::size_t recordsLeft;
    };
    const Bytes raw = answer('V', "1.0");
    const std::string withCheck(raw.begin(), raw.end());
    const std::vector<Case> cases{
        // The check byte does not cover the 0x11.
        {"an answer", withCheck, {"firmware:\x11" + withCheck + " (invalid)"}, 0},
        {"any other text", "hello", {"firmware:\x11hello (invalid)"}, 0},
        {"a track ending", ";4111111111111111=2912?\r", {}, 1},
        {"an encrypted block ending", std::string("\x02") + "ABC\x03", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        processor.setCommandQueue({});
        const std::size_t dropped = processor.droppedMessageCount();
        expect({RequestTypeMSRFrimwareVersion});
        Bytes read{0x11};
        read.insert(read.end(), c.body.begin(), c.body.end());
        feed(read);
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(queued().size(), c.recordsLeft);
        EXPECT_EQ(processor.droppedMessageCount() - dropped, c.events.empty() ? 1u : 0u);
    }
}

TEST_F(MSRDataProcessorTest, ASwipeDoesNotHoldBackTheRestOfItsRead) {
    // One read of three 500-byte-cut chunks: an encrypted block of two packets, whose second
    // packet fills its chunk with a firmware answer behind it, then a chunk with a serial answer.
    const std::size_t blockSize = 497 + 400;
    Bytes block(blockSize, 0x55);
    block.front() = 0x02;
    block.back() = 0x03;
    Bytes read{0x12, static_cast<std::uint8_t>(blockSize >> 8),
               static_cast<std::uint8_t>(blockSize & 0xFF)};
    read.insert(read.end(), block.begin(), block.begin() + 497);
    read.push_back(0x22);
    read.insert(read.end(), block.begin() + 497, block.end());
    const Bytes firmware = answer('V', std::string(500 - 1 - 400 - 3 - 4, '9'));
    const Bytes firmwarePacket = framed(firmware);
    read.insert(read.end(), firmwarePacket.begin(), firmwarePacket.end());
    ASSERT_EQ(read.size(), 1000u);
    const Bytes serialPacket = framed(answer('N', "MSR00012345"));
    read.insert(read.end(), serialPacket.begin(), serialPacket.end());

    expect({RequestTypeMSRFrimwareVersion, RequestTypeMSRSerialNumber});
    feed(read);
    ASSERT_EQ(recorder->events.size(), 4u);  // the block as text and bytes, then both answers
    EXPECT_EQ(recorder->events[2].rfind("firmware:RV:999", 0), 0u);
    EXPECT_EQ(recorder->events[3].rfind("serial:RN:MSR00012345", 0), 0u);
}

TEST_F(MSRDataProcessorTest, MessagesAfterTheEndOfHandlingWaitForTheNextRead) {
    // A too-short answer ends the handling of its read; the answer behind it is kept.
    const Bytes tooShort{'R', 'L', 'R' ^ 'L'};
    const Bytes serial = answer('N', "MSR00012345");
    expect({RequestTypeMSRSecurityLevel, RequestTypeMSRSerialNumber});
    feed(framed({tooShort, serial}));
    EXPECT_TRUE(recorder->events.empty());
    feed("MSR_NAK");
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0].rfind("serial:RN:MSR00012345", 0), 0u);
}

}  // namespace
}  // namespace trevano
