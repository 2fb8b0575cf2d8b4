// The `trevano upgrade` command, run as a program: its exit status and what it says.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "SourceTree.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace trevano {
namespace {

using testing::firmwareFixtures;
using testing::trevanoProgram;

namespace fs = std::filesystem;

// Runs the built program through a shell and checks its exit status and printed text against
// literals. Each test builds an argument string, hands it to the runner, and searches the one
// captured output for expected phrases. The fixture first probes the program with a help call, so
// a missing or unstartable program skips the tests instead of failing them.
struct ToolRun {
    // Stays -1 when the pipe cannot be opened, and is -1 again when the shell did not exit
    // normally, so it matches no expected status.
    int status = -1;
    std::string output;
};

ToolRun run(const std::string& arguments) {
    ToolRun r;
    // Only the program path is quoted here; callers put their own quotes around paths in the
    // arguments. Standard error joins the output, so refusals are found there too.
    const std::string command =
        "'" + trevanoProgram().string() + "' upgrade " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer;
    std::size_t n = 0;
    // Read to the end before pclose, or a program with much to print could block or be cut off.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class UpgradeTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(trevanoProgram())) GTEST_SKIP() << "no program at " << trevanoProgram();
        // A build for another machine may have no way to start it.
        if (run("--help").status != 0) GTEST_SKIP() << "cannot run " << trevanoProgram();
    }
    testing::ScratchDirectory files;
};

TEST_F(UpgradeTool, UpgradesTheFirstModelFromATextImage) {
    const ToolRun r = run("'" + (firmwareFixtures() / "image-lf.txt").string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("progress 100%"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the sled holds the image"), std::string::npos) << r.output;
}

TEST_F(UpgradeTool, UpgradesTheSecondModelWithASignedImageAndItsKey) {
    testing::SigningKey key;
    // The sample must reach past offset 639. The padded version is 16 characters and fills 623 to
    // 638, so the 'm' comes right after it.
    Bytes body = testing::sample(2000);
    body[620] = 1;
    body[621] = 0;
    const std::string version = "3.1.4           ";
    std::copy(version.begin(), version.end(), body.begin() + 623);
    body[639] = 'm';
    const std::string image = files.write("image.bin", key.sign(body));
    const std::string pem = files.write("key.pem", key.publicPem());

    ToolRun r = run("--second-model --key '" + pem + "' '" + image + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("firmware: 3.1.4"), std::string::npos) << r.output;

    // Without the key the built-in one refuses it, in one line and with nothing sent.
    r = run("--second-model '" + image + "'");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("refused: the signature of"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("progress"), std::string::npos) << r.output;
}

TEST_F(UpgradeTool, RefusalsAndMistakes) {
    struct Case {
        std::string arguments;
        int status;
        const char* says;
    };
    // 300 * 128 = 38400 data bytes, which the tool counts as 301 packets, one more than the data
    // alone would fill.
    const std::string big =
        files.write("big.txt", testing::textImage({{"1000", testing::sample(300 * 128)}}));
    // Status 1 is a refused image, 2 a mistake on the command line. The oversized image given with
    // a bad key or option still expects 2, so those must be reported before the image is.
    const std::vector<Case> cases{
        {"'" + (files.path() / "missing.txt").string() + "'", 1, "refused: cannot read"},
        {"'" + big + "'", 1, "refused: firmware image: 301 packets"},
        {"--key '" + big + "' '" + big + "'", 2, "is not a P-256 public key"},
        {"", 2, "usage: trevano upgrade"},
        {"--bogus x", 2, "not expected: --bogus"},
        {"--back-within 1 '" + big + "'", 2, "--back-within requires --connect"},
        {"--connect unix:/nowhere --back-within 0 '" + big + "'", 2,
         "--back-within: needs a number of seconds above 0 and up to 86400, not 0"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << "\n" << r.output;
    }
}

}  // namespace
}  // namespace trevano
