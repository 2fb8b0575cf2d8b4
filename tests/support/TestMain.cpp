// The main of every test program: GoogleTest's, plus a fresh SDK around each test, so that the
// program passes when it runs whole, in any order, as well as one test per process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "trevano/host/Files.h"
#include "trevano_testing/ResetForTesting.h"

namespace {

namespace fs = std::filesystem;

// An empty Documents directory of the program's own for each test, never the user's.
class FreshSDKForEachTest : public ::testing::EmptyTestEventListener {
public:
    FreshSDKForEachTest() {
        std::string pattern = (fs::temp_directory_path() / "trevano-test.XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
    }
    ~FreshSDKForEachTest() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

private:
    // Before the fixture is made and after it is gone: nothing a test leaves reaches the next.
    void OnTestStart(const ::testing::TestInfo&) override {
        trevano::testing::resetForTesting();
        freshDocuments();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        trevano::testing::resetForTesting();
        freshDocuments();
    }
    void freshDocuments() {
        if (root_.empty()) return;
        std::error_code ignored;
        fs::remove_all(root_ / "Documents", ignored);
        trevano::host::Files::setDocumentsDirectory((root_ / "Documents").string());
    }

    fs::path root_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSDKForEachTest);
    return RUN_ALL_TESTS();
}
