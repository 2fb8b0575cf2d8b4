#include <gtest/gtest.h>

#include <cstddef>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingBackend.h"
#include "TestEnvironment.h"
#include "public/FacadeDispatch.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

using detail::dispatchOnMainQueue;
using testing::HostTest;
using testing::RecordingBackend;

class DispatchTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        queue().clear();
    }
    // Waits, without the queue's clock, until another thread has posted its call. The queue has
    // no hook that tells of a post without running it, so this spins, yielding, with a guard
    // against a hang (never a timing).
    void awaitPosted() {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (queue().pendingCount() == 0) {
            if (std::chrono::steady_clock::now() > guard) {
                ADD_FAILURE() << "no call was posted";
                return;
            }
            std::this_thread::yield();
        }
    }
};

TEST_F(DispatchTest, OnTheQueueThreadTheCallRunsAtOnceWithTheCallersOwnArguments) {
    UPCA record;
    record.enabled = true;
    const int result = dispatchOnMainQueue(
        true,
        [](UPCA& r, int n) {
            r.enabled = false;  // the backend corrects the record in place
            return n + 1;
        },
        record, 41);
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(record.enabled);
    EXPECT_EQ(queue().pendingCount(), 0u);
}

TEST_F(DispatchTest, FromAnotherThreadACallWithoutResultIsPostedWithCopiesAndReturnsAtOnce) {
    std::string seenText;
    bool seenEnabled = true;
    {
        std::string text = "first";
        UPCA record;
        dispatchOnMainQueue(
            false,
            [&](const std::string& t, UPCA& r) {
                seenText = t;
                seenEnabled = r.enabled;
                r.enabled = true;  // corrects the copy, not the caller's record
            },
            text, record);
        EXPECT_EQ(queue().pendingCount(), 1u);
        EXPECT_TRUE(seenText.empty());
        // The caller moves on: what it passed must not be read again.
        text = "changed";
        // False here and true inside the call: a call working on the caller's record would set it
        // back to true and fail the check below.
        record.enabled = false;
        queue().runOnce();
        EXPECT_FALSE(record.enabled);  // the posted call corrected its own copy
    }
    EXPECT_EQ(seenText, "first");
    EXPECT_TRUE(seenEnabled);
}

TEST_F(DispatchTest, FromAnotherThreadACallWithAResultWaitsForTheQueue) {
    std::thread::id ranOn;
    // launch::async is needed: a deferred task would start only at get(), and awaitPosted would
    // spin for ever before that.
    std::future<int> answer = std::async(std::launch::async, [&] {
        return dispatchOnMainQueue(
            false,
            [&](int n) {
                ranOn = std::this_thread::get_id();
                return n * 2;
            },
            21);
    });
    awaitPosted();
    queue().runOnce();
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(DispatchTest, AWaitingCallerGetsTheBackendsExceptionOrAnErrorWhenTheCallIsDropped) {
    std::future<int> failing = std::async(std::launch::async, [] {
        return dispatchOnMainQueue(false, []() -> int { throw std::runtime_error("refused"); });
    });
    awaitPosted();
    queue().runOnce();
    EXPECT_THROW(failing.get(), std::runtime_error);

    std::future<int> dropped =
        std::async(std::launch::async, [] { return dispatchOnMainQueue(false, [] { return 1; }); });
    awaitPosted();
    // Clearing drops the posted call before it has set a result; the waiting caller is then
    // released with a future_error and not left blocked.
    queue().clear();
    EXPECT_THROW(dropped.get(), std::future_error);
}

// Keeps what it was handed and answers as a sled could; the calls are recorded as usual.
class AnsweringBackend : public RecordingBackend {
public:
    const Code39* receivedRecord = nullptr;

    void setDecoderCode39Configuration_(Code39& record, bool persist) override {
        RecordingBackend::setDecoderCode39Configuration_(record, persist);
        receivedRecord = &record;
        record.minMessageLength = 4;
    }
    ProtocolConnectionStatus connectProtocol_(const std::string& protocol) override {
        RecordingBackend::connectProtocol_(protocol);
        return ProtocolConnectionUnableToConnectNOAccessary;
    }
};

// The facade called on the main queue's thread.
class FacadeOnQueueThreadTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        auto backend = std::make_unique<AnsweringBackend>();
        backend_ = backend.get();
        facade_.setTrevanoM(std::move(backend));
    }
    Trevano facade_;
    AnsweringBackend* backend_ = nullptr;
};

TEST_F(FacadeOnQueueThreadTest, TheBackendCorrectsTheCallersRecordInPlace) {
    Code39 record;
    record.minMessageLength = 1;
    facade_.setDecoderCode39Configuration(record, true);
    EXPECT_EQ(backend_->receivedRecord, &record);
    EXPECT_EQ(record.minMessageLength, 4);
    EXPECT_EQ(backend_->calls, std::vector<std::string>{"setDecoderCode39Configuration_"});
    EXPECT_EQ(backend_->arguments, std::vector<std::string>{"true"});
}

TEST_F(FacadeOnQueueThreadTest, ARefusalComesBackWithTheCall) {
    const std::size_t queued = queue().pendingCount();
    EXPECT_EQ(facade_.connectProtocol("proto"), ProtocolConnectionUnableToConnectNOAccessary);
    EXPECT_EQ(backend_->calls, std::vector<std::string>{"connectProtocol_"});
    EXPECT_EQ(backend_->arguments, std::vector<std::string>{"proto"});
    EXPECT_EQ(queue().pendingCount(), queued);
}

}  // namespace
}  // namespace trevano
