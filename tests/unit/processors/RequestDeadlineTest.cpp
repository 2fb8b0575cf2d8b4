// The request records' deadlines, bound and endings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CollectingProcessor.h"
#include "TestEnvironment.h"
#include "processors/DataProcessor.h"
#include "trevano/host/Log.h"

namespace trevano::test {
namespace {

class RequestDeadlineTest : public testing::HostTest {
protected:
    void listen() {
        endToken = processor.setRequestEndHandler(
            [this](const DataRequestInfo& record, RequestUnansweredReason reason) {
                ended.push_back(std::string(record.operation()) + ":" + std::to_string(reason));
            });
    }
    CollectingProcessor processor;
    std::vector<std::string> ended;
    host::LogCapture log;
    RequestQueue::EndHandlerToken endToken;
};

// The clock runs from when the request has been written; the timer ends it without waiting for
// another answer.
TEST_F(RequestDeadlineTest, ClockStartsWhenWrittenAndTheTimerEndsTheRecord) {
    listen();
    const std::uint64_t id = processor.addAwaitedRequest(RequestTypeMSRSerialNumber, "serial");
    queue().runFor(30.0);  // still waiting to be written: no deadline yet
    EXPECT_TRUE(ended.empty());
    processor.startAnswerClock(id);
    processor.startAnswerClock(id);  // a second start changes nothing
    queue().runFor(DataProcessor::kAnswerDeadline - 0.01);
    EXPECT_TRUE(ended.empty());
    queue().runFor(0.02);
    EXPECT_EQ(ended, std::vector<std::string>{"serial:0"});
    EXPECT_FALSE(processor.isCommandAvailable());
    EXPECT_EQ(log.count("serial: no answer within 5 s; the request is dropped"), 1u);
    processor.startAnswerClock(id);  // a record that has gone is not found again
    queue().runFor(10.0);
    EXPECT_EQ(ended.size(), 1u);
}

// Without a listener there is no timer, but a record past its deadline is never handed out.
TEST_F(RequestDeadlineTest, OverdueRecordsAreNotTakenWithoutATimer) {
    processor.addDataRequestToQueue(RequestTypeMSRSerialNumber);
    queue().runFor(1.0);
    processor.addDataRequestToQueue(RequestTypeMSRFrimwareVersion);
    queue().runFor(DataProcessor::kAnswerDeadline - 0.5);
    EXPECT_EQ(processor.commandQueue().size(), 2u);
    EXPECT_EQ(processor.getAndRemoveNextCommand(), RequestTypeMSRFrimwareVersion);
    EXPECT_EQ(log.count("request of kind 35: no answer within 5 s"), 1u);
}

TEST_F(RequestDeadlineTest, BoundRefusesTheRequestBeyondIt) {
    listen();
    for (std::size_t i = 0; i < DataProcessor::kMaxAwaitedRequests; ++i) {
        EXPECT_NE(processor.addAwaitedRequest(RequestTypeMSRSecurityLevel, "level"), 0u);
    }
    EXPECT_EQ(processor.addAwaitedRequest(RequestTypeMSRSecurityLevel, "level"), 0u);
    EXPECT_EQ(processor.commandQueue().size(), DataProcessor::kMaxAwaitedRequests);
    EXPECT_EQ(ended, std::vector<std::string>{"level:4"});
    processor.getAndRemoveNextCommand();
    EXPECT_NE(processor.addAwaitedRequest(RequestTypeMSRSecurityLevel, "level"), 0u);
}

// Ending every record reports each once, oldest first; a listener that places a new request
// meanwhile finds a consistent queue, and its record is not ended with the others.
TEST_F(RequestDeadlineTest, EndingEveryRecordReportsEachOnce) {
    endToken = processor.setRequestEndHandler(
        [this](const DataRequestInfo& record, RequestUnansweredReason) {
            ended.emplace_back(record.operation());
            if (ended.size() == 1) processor.addAwaitedRequest(RequestTypeMSRSerialNumber, "again");
        });
    processor.addAwaitedRequest(RequestTypeMSRSerialNumber, "first");
    processor.addAwaitedRequest(RequestTypeMSRPassThrough, "second");
    EXPECT_EQ(processor.endAwaitedRequests(RequestUnansweredReasonChannelClosed), 2u);
    EXPECT_EQ(ended, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(processor.commandQueue().size(), 1u);
    EXPECT_STREQ(processor.commandQueue().front().operation(), "again");
}

}  // namespace
}  // namespace trevano::test
