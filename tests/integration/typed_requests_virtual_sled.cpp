// Typed queries end to end against the virtual sled: each completes exactly once, with the value,
// a refusal or a timeout, also when answers are lost and when the sled goes away.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/MainQueue.h"
#include "trevano_testing/ResetForTesting.h"

namespace trevano {
namespace {

// The answer deadline of a request once it has left the phone.
constexpr double kDeadline = 5.0;

// Every outcome a query delivered, in order, with the value as text.
struct Outcomes {
    struct One {
        QueryOutcome outcome;
        std::string value;
        std::string reason;
        std::string raw;
    };
    std::vector<One> all;

    template <class T>
    QueryCallback<T> take(std::function<std::string(const T&)> show) {
        return [this, show](const QueryResult<T>& r) {
            all.push_back({r.outcome, r.value ? show(*r.value) : "", r.reason, r.raw});
        };
    }
    QueryCallback<std::string> text() {
        return take<std::string>([](const std::string& s) { return s; });
    }
};

class TypedQueryTest : public testing::HostTest {
protected:
    void start(sim::SledModel model = sim::SledModel::First) {
        sled = std::make_unique<sim::VirtualSled>(sim::SledConfig{.model = model});
        engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
        reader = &sled->msr().emplaceComponent<sim::CardReader>();
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(2.0);
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(2.0);
        ASSERT_NE(device->getPMController(), nullptr);
        // The battery monitor's polls would answer the PM queries too.
        device->stopbatterymonitor();
        queue().runFor(2.0);
        app->events.clear();
    }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::ScanEngine* engine = nullptr;
    sim::CardReader* reader = nullptr;
    sim::PMController* pm = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<testing::RecordingDelegate> app =
        std::make_shared<testing::RecordingDelegate>();
    Outcomes got;
};

TEST_F(TypedQueryTest, EachQueryCompletesOnceWithTheSledsValue) {
    start();
    pm->setBatteryVoltage(3.9);
    struct Case {
        const char* name;
        std::function<void()> ask;
        std::string expected;  // the value; empty: any
        std::string raw = "";  // the start of the raw answer; empty: none is kept
    };
    const auto number = [](const auto& v) { return std::to_string(static_cast<long>(v)); };
    const Case cases[] = {
        // The value alone; the raw answer as the delegates get it, beside.
        {"decoder revision", [&] { device->queryDecoderRevision(got.text()); }, "31.04.02",
         "REV_DR" + engine->identity().revision},
        {"decoder software revision", [&] { device->queryDecoderSoftwareRevision(got.text()); },
         "5.1.7", "REV_WA5.1.7"},
        {"decoder serial", [&] { device->queryDecoderSerialNumber(got.text()); },
         engine->identity().serialNumber, engine->identity().serialNumber},
        {"engine serial", [&] { device->queryEngineSerialNumber(got.text()); },
         engine->identity().engineSerialNumber, "USBSRN" + engine->identity().engineSerialNumber},
        {"beeper volume",
         [&] { device->queryDecoderGoodReadBeeperVolumeStatus(got.take<BeeperVolume>(number)); },
         ""},
        {"good-read beeps",
         [&] { device->queryDecoderNumberOfBeepsGoodReadStatus(got.take<int>(number)); }, "1"},
        {"card reader serial", [&] { device->queryMSRSerialNumber(got.text()); },
         reader->serialNumber, "RN:" + reader->serialNumber},
        {"card reader firmware", [&] { device->queryMSRFirmwareVersion(got.text()); },
         reader->firmwareVersion, "RV:" + reader->firmwareVersion},
        {"battery voltage",
         [&] {
             device->queryBatteryVoltage(
                 got.take<float>([](float v) { return std::to_string(v).substr(0, 3); }));
         },
         "3.9"},
        {"manufacturing block",
         [&] {
             device->queryPMMfgBlockData(got.take<MfgBlockData>([](auto&) { return "block"; }));
         },
         "block"},
        {"HID state", [&] { device->queryHIDStatus(got.take<HIDState>(number)); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        got.all.clear();
        c.ask();
        EXPECT_TRUE(got.all.empty());  // never inside the call
        queue().runFor(kDeadline + 5.0);
        ASSERT_EQ(got.all.size(), 1u);
        EXPECT_EQ(got.all[0].outcome, QueryOutcome::Value) << got.all[0].reason;
        if (!c.expected.empty()) {
            EXPECT_EQ(got.all[0].value, c.expected);
        }
        if (c.raw.empty()) {
            EXPECT_EQ(got.all[0].raw, "");
        } else {
            EXPECT_EQ(got.all[0].raw.substr(0, c.raw.size()), c.raw);
        }
    }
}

// Every query of the list, against the sled's factory state: each ends once, with a value. The
// first model has no smart battery, so its battery detail, authentication and phone-charging
// queries go unanswered and end at their deadline instead.
class EveryQuery : public TypedQueryTest, public ::testing::WithParamInterface<sim::SledModel> {};

TEST_P(EveryQuery, EndsOnceWithAValueWhereTheModelAnswers) {
    start(GetParam());
    const bool second = GetParam() == sim::SledModel::Second;
    const auto answeredOnThisModel = [second](const std::string& name) {
        return second || (name != "queryBatteryDetailInfoValue" &&
                          name != "queryBatteryAuthStatusValue" &&
                          name != "queryBatteryChargingStatusValue");
    };
#define TREVANO_ASK_EACH(name, type, ...)                                                       \
    {                                                                                           \
        SCOPED_TRACE(#name);                                                                    \
        got.all.clear();                                                                        \
        device->name(got.take<type>([](const type&) { return std::string("value"); }));         \
        queue().runFor(3 * kDeadline);                                                          \
        ASSERT_EQ(got.all.size(), 1u);                                                          \
        EXPECT_EQ(got.all[0].outcome,                                                           \
                  answeredOnThisModel(#name) ? QueryOutcome::Value : QueryOutcome::TimedOut)    \
            << got.all[0].reason;                                                               \
    }
    TREVANO_QUERIES(TREVANO_ASK_EACH)
#undef TREVANO_ASK_EACH
}

INSTANTIATE_TEST_SUITE_P(BothModels, EveryQuery,
                         ::testing::Values(sim::SledModel::First, sim::SledModel::Second),
                         [](const auto& param) {
                             return param.param == sim::SledModel::First ? "First" : "Second";
                         });

// The second model's smart-battery queries carry the sled's own readings.
TEST_F(TypedQueryTest, TheSmartBatteryQueriesCarryTheSledsReadings) {
    start(sim::SledModel::Second);
    QueryResult<bool> auth;
    QueryResult<long> type;
    QueryResult<solvaniBatteryChargingInfo> charging;
    device->queryBatteryAuthStatusValue([&](const QueryResult<bool>& r) { auth = r; });
    device->queryBatteryTypeValue([&](const QueryResult<long>& r) { type = r; });
    device->queryBatteryChargingStatusValue(
        [&](const QueryResult<solvaniBatteryChargingInfo>& r) { charging = r; });
    queue().runFor(3 * kDeadline);
    ASSERT_TRUE(auth.ok() && type.ok() && charging.ok())
        << auth.reason << type.reason << charging.reason;
    EXPECT_TRUE(*auth.value);
    EXPECT_EQ(*type.value, 1);
}

// Without an answer a query ends at the deadline, not before, and once: its request's record
// ends, so the delegates hear requestUnanswered for it, on every channel. The application's own
// decoder and PM requests still place no record.
TEST_F(TypedQueryTest, ASilentSledEndsTheQueryAtTheDeadline) {
    start();
    struct Case {
        const char* name;
        sim::Endpoint& endpoint;
        RequestType kind;
        std::function<void()> ask;
        std::function<void()> plainRequest;
    };
    const Case cases[] = {
        {"decoder", sled->decoder(), RequestTypeDecoderRevision,
         [&] { device->queryDecoderRevision(got.text()); },
         [&] { device->requestDecoderRevision(); }},
        {"card reader", sled->msr(), RequestTypeMSRSerialNumber,
         [&] { device->queryMSRSerialNumber(got.text()); }, nullptr},
        {"PM", sled->pm(), RequestTypePMBatterVoltage,
         [&] { device->queryBatteryVoltage(got.take<float>([](float) { return ""; })); },
         [&] { device->requestBatteryVoltage(); }},
    };
    const auto unanswered = [&](RequestType kind) {
        return std::count(app->events.begin(), app->events.end(),
                          "unanswered:" + std::to_string(kind) + ":" +
                              std::to_string(RequestUnansweredReasonDeadlinePassed));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        got.all.clear();
        app->events.clear();
        c.endpoint.dropPacket();
        c.ask();
        queue().runFor(kDeadline - 1.0);
        EXPECT_TRUE(got.all.empty());
        queue().runFor(3 * kDeadline);
        ASSERT_EQ(got.all.size(), 1u);
        EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
        EXPECT_NE(got.all[0].reason.find("no answer within 5 s"), std::string::npos)
            << got.all[0].reason;
        EXPECT_EQ(unanswered(c.kind), 1);
        if (c.plainRequest) {
            c.endpoint.dropPacket();
            c.plainRequest();
            queue().runFor(3 * kDeadline);
            EXPECT_EQ(unanswered(c.kind), 1);
        }
    }
}

// A timeout of the query's own, shorter than the answer deadline, ends it then, once; the record
// it leaves behind ends no later query of the kind. A cancel ends it the same way, from the queue.
TEST_F(TypedQueryTest, OwnTimeoutAndCancelEndTheQueryOnceAndSpareTheNextOne) {
    start();
    struct Case {
        const char* name;
        sim::Endpoint& endpoint;
        std::function<QueryHandle(double)> ask;  // 0: no timeout of its own
    };
    const Case cases[] = {
        {"decoder", sled->decoder(),
         [&](double t) { return device->queryDecoderRevision(got.text(), t); }},
        {"card reader", sled->msr(),
         [&](double t) { return device->queryMSRSerialNumber(got.text(), t); }},
        {"PM", sled->pm(),
         [&](double t) {
             return device->queryBatteryVoltage(got.take<float>([](float) { return "v"; }), t);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Timed out at its own 1.5 s. The next query of the kind, unanswered too, ends at its
        // own deadline, not when the first one's record does.
        got.all.clear();
        c.endpoint.dropPacket();
        c.ask(1.5);
        queue().runFor(1.4);
        EXPECT_TRUE(got.all.empty());
        queue().runFor(0.2);
        ASSERT_EQ(got.all.size(), 1u);
        EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
        EXPECT_NE(got.all[0].reason.find("own timeout"), std::string::npos) << got.all[0].reason;
        c.endpoint.dropPacket();
        c.ask(0.0);
        queue().runFor(kDeadline - 0.5);  // past the first record's deadline
        EXPECT_EQ(got.all.size(), 1u);
        queue().runFor(3 * kDeadline);
        ASSERT_EQ(got.all.size(), 2u);
        EXPECT_NE(got.all[1].reason.find("no answer within 5 s"), std::string::npos)
            << got.all[1].reason;

        // Cancelled: never inside the call, once; a cancel after the end does nothing.
        got.all.clear();
        const QueryHandle handle = c.ask(0.0);
        handle.cancel();
        EXPECT_TRUE(got.all.empty());
        queue().runFor(3 * kDeadline);
        ASSERT_EQ(got.all.size(), 1u);
        EXPECT_EQ(got.all[0].outcome, QueryOutcome::Cancelled);
        handle.cancel();
        queue().runFor(1.0);
        EXPECT_EQ(got.all.size(), 1u);

        // A timeout longer than the answer takes: the value, and nothing at the timeout.
        got.all.clear();
        c.ask(3.0);
        queue().runFor(4.0);
        ASSERT_EQ(got.all.size(), 1u);
        EXPECT_EQ(got.all[0].outcome, QueryOutcome::Value) << got.all[0].reason;
    }
}

// A timeout that is no positive finite number is none: the answer deadline stands.
TEST_F(TypedQueryTest, AnUnusableTimeoutLeavesTheDeadline) {
    start();
    const double never = std::numeric_limits<double>::infinity();
    for (const double timeout : {0.0, -1.0, std::nan(""), never}) {
        SCOPED_TRACE(timeout);
        got.all.clear();
        sled->decoder().dropPacket();
        device->queryDecoderRevision(got.text(), timeout);
        queue().runFor(kDeadline - 1.0);
        EXPECT_TRUE(got.all.empty());
        queue().runFor(3 * kDeadline);
        ASSERT_EQ(got.all.size(), 1u);
        EXPECT_NE(got.all[0].reason.find("no answer within 5 s"), std::string::npos);
    }
}

// A query behind many writes waits for its own request to leave, as a record's clock would.
TEST_F(TypedQueryTest, AQueryQueuedBehindManyWritesIsNotCutShort) {
    start();
    for (int i = 0; i < 30; ++i) device->requestDecoderPowerUpBeepStatus();
    device->queryDecoderRevision(got.text());
    queue().runFor(30.0);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::Value) << got.all[0].reason;
}

// Beyond the card reader's bound of waiting records a query is not sent; it still ends once,
// after the call.
TEST_F(TypedQueryTest, AQueryBeyondTheBoundOfWaitingRecordsEndsOnce) {
    start();
    Outcomes rest;
    for (int i = 0; i < 64; ++i) device->queryMSRSerialNumber(rest.text());
    device->queryMSRFirmwareVersion(got.text());
    EXPECT_TRUE(got.all.empty());
    queue().runFor(0.01);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
    EXPECT_NE(got.all[0].reason.find("too many"), std::string::npos) << got.all[0].reason;
    queue().runFor(60.0);
    EXPECT_EQ(rest.all.size(), 64u);
    EXPECT_EQ(got.all.size(), 1u);
}

// The decoder's records are bounded as the card reader's: a query beyond 64 waiting is not sent
// and ends once, after the call; the others still get their values.
TEST_F(TypedQueryTest, ADecoderQueryBeyondTheBoundIsNotSent) {
    start();
    Outcomes rest;
    for (int i = 0; i < 64; ++i) device->queryDecoderRevision(rest.text());
    const std::size_t sent = engine->commands().size();
    device->queryDecoderSerialNumber(got.text());
    EXPECT_TRUE(got.all.empty());
    queue().runFor(0.01);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
    EXPECT_NE(got.all[0].reason.find("too many"), std::string::npos) << got.all[0].reason;
    queue().runFor(120.0);
    EXPECT_EQ(engine->commands().size(), sent + 64);
    ASSERT_EQ(rest.all.size(), 64u);
    for (const Outcomes::One& one : rest.all) EXPECT_EQ(one.outcome, QueryOutcome::Value);
    EXPECT_EQ(got.all.size(), 1u);
}

// The engine echoes a status query it does not take with NAK: the query is refused.
TEST_F(TypedQueryTest, ARefusedDecoderQueryIsRefused) {
    start();
    sled->decoder().dropPacket();
    device->queryDecoderGoodReadBeeperVolumeStatus(
        got.take<BeeperVolume>([](BeeperVolume) { return ""; }));
    queue().runFor(1.0);
    const std::string refusal = std::string("BEPLVL?") + char(sim::ScanEngine::kNak);
    ASSERT_TRUE(sled->decoder().sendMessage(Bytes(refusal.begin(), refusal.end())));
    queue().runFor(2 * kDeadline);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::Refused);
    EXPECT_NE(got.all[0].reason.find("BEPLVL"), std::string::npos);
}

// The card reader's first answer is lost: the record it belonged to ends as lost when the next
// answer comes, and each query ends once.
TEST_F(TypedQueryTest, ALostAnswerEndsItsQueryAndTheNextOneGetsItsOwn) {
    start();
    Outcomes firmware;
    sled->msr().dropPacket();
    device->queryMSRSerialNumber(got.text());
    device->queryMSRFirmwareVersion(firmware.text());
    queue().runFor(3 * kDeadline);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
    EXPECT_NE(got.all[0].reason.find("lost"), std::string::npos) << got.all[0].reason;
    ASSERT_EQ(firmware.all.size(), 1u);
    EXPECT_EQ(firmware.all[0].outcome, QueryOutcome::Value);
    EXPECT_NE(firmware.all[0].value.find(reader->firmwareVersion), std::string::npos);
}

// A serial-number answer too short to be one ends its query at once, not at a backstop.
TEST_F(TypedQueryTest, AnAnswerTooShortForItsValueEndsTheQueryAtOnce) {
    start();
    sled->msr().dropPacket();
    device->queryMSRSerialNumber(got.text());
    queue().runFor(0.5);
    ASSERT_TRUE(sled->msr().sendMessage(Bytes{'A', 'B'}));
    queue().runFor(1.0);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
    EXPECT_NE(got.all[0].reason.find("too short"), std::string::npos) << got.all[0].reason;
    EXPECT_NE(std::find(app->events.begin(), app->events.end(),
                        "unanswered:" + std::to_string(RequestTypeMSRSerialNumber) + ":" +
                            std::to_string(RequestUnansweredReasonAnswerUnusable)),
              app->events.end());
}

// Unplugged while every channel waits: each query ends once, as a timeout that says why.
TEST_F(TypedQueryTest, AnUnplugEndsEveryWaitingQueryOnce) {
    start();
    device->queryDecoderRevision(got.text());
    device->queryDecoderSerialNumber(got.text());
    device->queryMSRSerialNumber(got.text());
    device->queryBatteryVoltage(got.take<float>([](float) { return ""; }));
    device->queryHIDStatus(got.take<HIDState>([](HIDState) { return ""; }));
    sled->unplug();
    queue().runFor(3 * kDeadline);
    ASSERT_EQ(got.all.size(), 5u);
    for (const Outcomes::One& one : got.all) {
        EXPECT_EQ(one.outcome, QueryOutcome::TimedOut);
        EXPECT_FALSE(one.reason.empty());
    }
    // A query on the closed channel is not sent, and ends at once (but not inside the call).
    got.all.clear();
    device->queryDecoderRevision(got.text());
    EXPECT_TRUE(got.all.empty());
    queue().runFor(0.1);
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_NE(got.all[0].reason.find("not open"), std::string::npos);
}

// A query still waiting when the SDK goes ends then, once, and nothing arrives later.
TEST_F(TypedQueryTest, AQueryWaitingWhenTheSDKGoesEndsOnce) {
    start();
    sled->decoder().dropPacket();
    device->queryDecoderRevision(got.text());
    queue().runFor(0.5);
    testing::resetForTesting();
    testing::useTestHost();
    ASSERT_EQ(got.all.size(), 1u);
    EXPECT_EQ(got.all[0].outcome, QueryOutcome::TimedOut);
    queue().runFor(3 * kDeadline);
    EXPECT_EQ(got.all.size(), 1u);
    sled.reset();
}

// The future form from a worker thread; on the main queue's thread it fails at once.
TEST_F(TypedQueryTest, TheFutureFormWorksOffTheMainQueueAndRefusesToDeadlockOnIt) {
    start();
    std::atomic<bool> done{false};
    QueryResult<std::string> revision;
    QueryResult<float> voltage;
    std::thread worker([&] {
        revision = device->queryDecoderRevision().get();
        voltage = device->queryBatteryVoltage().get();
        done = true;
    });
    // The worker posts in real time; the queue runs on its virtual clock meanwhile. The queue
    // has no hook that tells of a post from another thread on the virtual clock, so this drives
    // it in steps with a short sleep between them; the time is a guard against a hang, never a
    // timing (virtual time only moves with the queue, so a late worker misses no deadline).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < giveUp) {
        queue().runFor(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_EQ(revision.outcome, QueryOutcome::Value) << revision.reason;
    ASSERT_TRUE(revision.value);
    EXPECT_EQ(*revision.value, "31.04.02");
    EXPECT_EQ(voltage.outcome, QueryOutcome::Value) << voltage.reason;

    const std::size_t sent = engine->commands().size();
    std::future<QueryResult<std::string>> onMain = device->queryDecoderRevision();
    ASSERT_EQ(onMain.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const QueryResult<std::string> failed = onMain.get();
    EXPECT_EQ(failed.outcome, QueryOutcome::TimedOut);
    EXPECT_NE(failed.reason.find("main queue"), std::string::npos);
    queue().runFor(1.0);
    EXPECT_EQ(engine->commands().size(), sent);
}

}  // namespace
}  // namespace trevano
