#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "TestEnvironment.h"
#include "trevano/TrevanoException.h"
#include "trevano/backend/MockData.h"
#include "trevano/host/Files.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

namespace fs = std::filesystem;

class MockDataTest : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "mockdata.XXXXXX").string();
        // mkdtemp writes the final name over the XXXXXX in place, so it needs the string's
        // writable buffer. Documents is not created here; tests that put a file there first make
        // the folder themselves.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        documents = dir / "Documents";
        host::Files::setDocumentsDirectory(documents.string());
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string read(const fs::path& path) {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    }
    // Runs a Python script; skips the test when no Python with plistlib is there.
    std::string python(const std::string& script) {
        // The text "skip" is handed back, and it is the caller that has to turn it into
        // GTEST_SKIP. A script that exits with an error gives "failed" instead.
        if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) {
            return "skip";
        }
        const fs::path file = dir / "script.py";
        const fs::path out = dir / "out.txt";
        write(file, script);
        const std::string command = "python3 '" + file.string() + "' > '" + out.string() + "'";
        if (std::system(command.c_str()) != 0) return "failed";
        return read(out);
    }

    fs::path dir;
    fs::path documents;
};

TEST_F(MockDataTest, AMissingFileIsMadeWithTheDefaults) {
    host::LogCapture log;
    auto store = MockData::initWithPlistFile("emu.plist");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->obtainIpAddress(), "127.0.0.1");
    EXPECT_EQ(store->obtainPort(), "6000");
    EXPECT_TRUE(fs::exists(documents / "emu.plist"));
    EXPECT_EQ(log.count("emu.plist is not exist"), 1u);

    // Read, not rewritten, the second time.
    auto again = MockData::initWithPlistFile("emu.plist");
    EXPECT_EQ(again->obtainPort(), "6000");
    // A count still at 1 shows that the second call found the file and did not take the path for a
    // missing one.
    EXPECT_EQ(log.count("emu.plist is not exist"), 1u);
}

TEST_F(MockDataTest, MissingOrUnusableEntriesAreAbsentAndTheFileIsKept) {
    fs::create_directories(documents);
    const std::string noPort =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>IpAddress</key><string>10.0.0.2</string><key>Port</key><integer>6000</integer>"
        "</dict></plist>\n";
    write(documents / "a.plist", noPort);
    write(documents / "b.plist", "<plist version=\"1.0\"><array/></plist>");
    write(documents / "c.plist", "not a property list");

    auto a = MockData::initWithPlistFile("a.plist");
    EXPECT_EQ(a->obtainIpAddress(), "10.0.0.2");
    // The port is there, but as an integer element and not a string, so it counts as absent. The
    // default 6000 is not put in its place.
    EXPECT_EQ(a->obtainPort(), std::nullopt);
    EXPECT_EQ(read(documents / "a.plist"), noPort);
    // A text holding a NUL does not stop the program.
    const std::string withNul = std::string(
                                    "<plist version=\"1.0\"><dict><key>IpAddress</key>"
                                    "<string>127.") +
                                '\0' +
                                "1</string><key>Port</key><string>6001</string></dict></plist>";
    // The NUL was added as a single character because a string literal converted to std::string
    // would end at it.
    write(documents / "nul.plist", withNul);
    auto nul = MockData::initWithPlistFile("nul.plist");
    ASSERT_TRUE(nul->obtainIpAddress());
    // Just the part before the NUL is fixed by this check. The port behind it must still be read
    // in full.
    EXPECT_EQ(nul->obtainIpAddress()->rfind("127.", 0), 0u);
    EXPECT_EQ(nul->obtainPort(), "6001");
    // An array at the top level and a text that is no property list both give a store without
    // values, not a null pointer.
    for (const char* name : {"b.plist", "c.plist"}) {
        auto store = MockData::initWithPlistFile(name);
        ASSERT_TRUE(store) << name;
        EXPECT_EQ(store->obtainIpAddress(), std::nullopt) << name;
        EXPECT_EQ(store->obtainPort(), std::nullopt) << name;
    }
}

TEST_F(MockDataTest, NamesThatWouldLeaveTheDocumentsDirectoryAreRefused) {
    for (const char* name : {"", ".", "..", "../escape.plist", "sub/x.plist", "/tmp/x.plist"}) {
        EXPECT_EQ(MockData::initWithPlistFile(name), nullptr) << name;
    }
    // This is where "../escape.plist" would have landed, one level above Documents.
    EXPECT_FALSE(fs::exists(dir / "escape.plist"));
}

TEST_F(MockDataTest, PlainInitIsRefused) {
    try {
        MockData store;
        FAIL() << "made a store without a file";
    } catch (const TrevanoException& e) {
        EXPECT_EQ(e.name(), "IncorrectInitializationMethod");
        EXPECT_STREQ(e.reason(),
                     "This object must be initialized with the -initWithPlistFile: method.");
    }
}

TEST_F(MockDataTest, ListsKeepOrderAndRandomPicksReachEveryEntry) {
    auto store = MockData::initWithPlistFile("emu.plist");
    EXPECT_EQ(store->obtainDecodeResult(), std::nullopt);
    store->insertBarcodeResult("only");
    // With one entry each pick must return it, and twenty picks leave the list at size 1, so
    // picking does not consume entries.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(store->obtainDecodeResult(), "only");
    EXPECT_EQ(store->barcodeQueue.size(), 1u);

    store->insertMsrData("first");
    store->insertMsrData("second");
    EXPECT_EQ(store->MsrQueue, (std::vector<std::string>{"first", "second"}));
    std::set<std::string> seen;
    // If both entries are equally likely, the chance that 200 picks miss one of them is 2 / 2^200,
    // so the random choice does not make this test unsteady.
    for (int i = 0; i < 200; ++i) seen.insert(*store->obtainMsrData());
    EXPECT_EQ(seen, (std::set<std::string>{"first", "second"}));
    store->removeAllMSRData();
    EXPECT_EQ(store->obtainMsrData(), std::nullopt);
}

TEST_F(MockDataTest, FilesWrittenByPlistlibAreReadAndOursAreReadByIt) {
    const std::string written = python(
        "import plistlib, sys\n"
        "plistlib.dump({'IpAddress': '192.168.7.9', 'Port': '7001', 'Other': [1, 2]},\n"
        "              open('" +
        (dir / "py.plist").string() + "', 'wb'), fmt=plistlib.FMT_XML)\n");
    if (written == "skip") GTEST_SKIP() << "no python3 with plistlib";
    ASSERT_NE(written, "failed");
    fs::create_directories(documents);
    fs::rename(dir / "py.plist", documents / "py.plist");
    auto store = MockData::initWithPlistFile("py.plist");
    EXPECT_EQ(store->obtainIpAddress(), "192.168.7.9");
    EXPECT_EQ(store->obtainPort(), "7001");

    // Called for its side effect, the file with the defaults, which Python then loads. Sorting the
    // items makes the printed text independent of key order.
    MockData::initWithPlistFile("ours.plist");
    EXPECT_EQ(python("import plistlib\n"
                     "d = plistlib.load(open('" +
                     (documents / "ours.plist").string() +
                     "', 'rb'))\n"
                     "print(sorted(d.items()))\n"),
              "[('IpAddress', '127.0.0.1'), ('Port', '6000')]\n");
}

}  // namespace
}  // namespace trevano
