// Far-off deadlines on the real clock. A timed wait whose deadline its platform cannot hold (past
// a 32-bit time_t's range on 32-bit systems, past 64-bit nanoseconds on any) comes back at once;
// these check that the queue then still sleeps rather than spinning or returning early. Each
// test passes for sound code however loaded the machine is: a spinning driver burns about the
// whole window in CPU time, a sleeping one next to none.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "trevano/host/MainQueue.h"

namespace trevano::host {
namespace {

constexpr double kYear = 365.25 * 24 * 3600;
constexpr auto kWindow = std::chrono::milliseconds(200);

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST(MainQueueLongWaitTest, ADriverWaitingForAFarOffTimerSleeps) {
    // 100 years is negative in a 32-bit time_t; 1e12 s is beyond 64-bit nanoseconds.
    for (const double delay : {100 * kYear, 1e12}) {
        MainQueue queue;  // real clock
        bool ran = false;
        queue.postAfter(delay, [&] { ran = true; });
        std::thread stopper([&] {
            std::this_thread::sleep_for(kWindow);
            queue.stop();
        });
        const double before = threadCpuSeconds();
        queue.run();
        const double used = threadCpuSeconds() - before;
        stopper.join();
        EXPECT_FALSE(ran) << delay;
        EXPECT_LT(used, 0.05) << "the driver spun while waiting for a timer " << delay << " s away";
    }
}

TEST(MainQueueLongWaitTest, ALongSleepDoesNotReturnEarly) {
    // The sleeping thread outlives the test, so what it uses is never freed.
    auto* queue = new MainQueue;  // real clock
    auto woke = std::make_shared<std::atomic<bool>>(false);
    std::thread([queue, woke] {
        queue->sleepFor(100 * kYear);
        *woke = true;
    }).detach();
    std::this_thread::sleep_for(kWindow);
    EXPECT_FALSE(*woke);
}

}  // namespace
}  // namespace trevano::host
