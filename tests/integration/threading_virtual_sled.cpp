// The threading rule under load: worker threads call the facade while the main thread drives the
// queue against the virtual sled. Every callback must arrive on the main queue's thread, and the
// sanitizer build (tsan preset) must see no race.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

// Counts callbacks and the ones that came on a thread other than the main queue's.
class ThreadCheckingDelegate : public TrevanoDelegate<ThreadCheckingDelegate> {
public:
    explicit ThreadCheckingDelegate(std::thread::id main) : main_(main) {}
    std::atomic<int> calls{0};
    std::atomic<int> offThread{0};

    void trevanoConnected() override { seen(); }
    void decoderReady() override { seen(); }
    void msrReady() override { seen(); }
    void pmReady() override { seen(); }
    void decoderRevisionReceived(const std::string&) override { seen(); }
    void decoderDataReceived(const std::string&) override { seen(); }
    void triggerKey(TriggerKeyStatus) override { seen(); }
    void responseHIDChangedDetail(const std::string&) override { seen(); }
    void responseHIDTimeout(long) override { seen(); }
    void msrSerialNumber(const std::string&, bool) override { seen(); }
    void pmBatteryVoltage(float) override { seen(); }

private:
    void seen() {
        calls.fetch_add(1);
        if (std::this_thread::get_id() != main_) offThread.fetch_add(1);
    }
    std::thread::id main_;
};

class CrossThreadTest : public testing::HostTest {};

TEST_F(CrossThreadTest, CallsFromWorkersRunOnTheMainQueueAndCallbacksStayThere) {
    sim::VirtualSled sled;
    sled.decoder().emplaceComponent<sim::ScanEngine>();
    sled.msr().emplaceComponent<sim::CardReader>();
    sled.pm().emplaceComponent<sim::PMController>();
    Trevano* device = Trevano::sharedTrevanoDevice();
    auto app = std::make_shared<ThreadCheckingDelegate>(std::this_thread::get_id());
    device->addTrevanoDelegate(app);
    sled.plug();
    queue().runFor(2.0);

    constexpr int kWorkers = 4;
    constexpr int kRounds = 150;
    std::atomic<int> finished{0};
    std::atomic<int> connectedAnswers{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                // Calls with a result wait for the main queue; calls without one are handed over.
                const ProtocolConnectionStatus status =
                    device->connectProtocol(i % 2 ? msrProtocolString() : decoderProtocolString());
                if (status == ProtocolConnectionStatusConnected ||
                    status == ProtocolConnectionStatusAlreadyConnected) {
                    connectedAnswers.fetch_add(1);
                }
                device->requestDecoderRevision();
                device->setHIDTimeout(-1);  // refused: the refusal must come on the main thread
                device->enableTriggerKey();
                device->requestMSRSerialNumber();
                (void)device->isDecoderRunning();
                (void)device->getTrevanoName();
                if (w == 0 && i % 50 == 49) device->stopMSRHardware();
            }
            finished.fetch_add(1);
        });
    }
    // The queue has no hook that tells of a post from another thread on the virtual clock: the
    // main thread drives it in steps, yielding between them so that on a loaded machine the
    // workers it waits for get the processor.
    while (finished.load() < kWorkers) {
        queue().runFor(0.05);
        std::this_thread::yield();
    }
    for (std::thread& t : workers) t.join();
    queue().runFor(30.0);

    EXPECT_EQ(connectedAnswers.load(), kWorkers * kRounds);
    EXPECT_GT(app->calls.load(), kWorkers * kRounds);
    EXPECT_EQ(app->offThread.load(), 0);
}

}  // namespace
}  // namespace trevano
