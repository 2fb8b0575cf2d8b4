// The main of every test program: GoogleTest's, plus a fresh SDK around each test, so that the
// program passes when it runs whole, in any order, as well as one test per process.

#include <gtest/gtest.h>

#include "trevano_testing/ResetForTesting.h"

namespace {

class FreshSDKForEachTest : public ::testing::EmptyTestEventListener {
    // Before the fixture is made and after it is gone: nothing a test leaves reaches the next.
    void OnTestStart(const ::testing::TestInfo&) override { trevano::testing::resetForTesting(); }
    void OnTestEnd(const ::testing::TestInfo&) override { trevano::testing::resetForTesting(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSDKForEachTest);
    return RUN_ALL_TESTS();
}
