// Seeded random walks through the sled's life (the short, deterministic form of the lifecycle
// fuzz target, fuzz/lifecycle.cpp): every invariant of LifecycleScenario holds on each.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LifecycleScenario.h"
#include "TestEnvironment.h"
#include "trevano/host/Log.h"
#include "trevano_testing/ResetForTesting.h"

namespace trevano {
namespace {

constexpr unsigned kWalks = 200;
constexpr int kSteps = 300;
// The walks are independent (each resets the SDK), so each shard takes seeds i+1, i+1+kShards,
// ... and ctest runs the shards side by side.
constexpr unsigned kShards = 20;

class LifecycleWalkTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(LifecycleWalkTest, RandomWalksKeepTheInvariants) {
    std::size_t callbacks = 0;
    unsigned walks = 0;
    for (unsigned seed = 1 + GetParam(); seed <= kWalks; seed += kShards) {
        ++walks;
        testing::resetForTesting();
        testing::useTestHost();
        host::Log::setSink([](const std::string&) {});
        std::vector<std::string> failures;
        {
            testing::LifecycleScenario walk(
                [&](const std::string& what) { failures.push_back(what); }, seed % 2 == 0);
            std::mt19937 random(seed);
            for (int i = 0; i < kSteps && failures.empty(); ++i) {
                const auto op = static_cast<std::uint8_t>(random());
                walk.step(op, static_cast<std::uint8_t>(random()));
            }
            if (failures.empty()) walk.finish();
            callbacks += walk.callbacks();
        }
        testing::resetForTesting();
        ASSERT_TRUE(failures.empty()) << "seed " << seed << ": " << failures.front();
    }
    EXPECT_GT(callbacks, walks * 10u);  // the walks did reach the delegates
}

INSTANTIATE_TEST_SUITE_P(Shards, LifecycleWalkTest, ::testing::Range(0u, kShards));

}  // namespace
}  // namespace trevano
