// Capture end to end: the facade and the real backend against the virtual sled, a capture of the
// session, and the capture fed back through the replay, which must give the callbacks the
// session gave.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BytesText.h"
#include "SledStream.h"
#include "TestEnvironment.h"
#include "capture/CaptureReader.h"
#include "capture/CardMasker.h"
#include "capture/Replay.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano_devtools/Capture.h"
#include "trevano_testing/ResetForTesting.h"
#include "unit/firmware/FirmwareTestSupport.h"

namespace trevano {
namespace {

using namespace capture;
using Events = std::vector<std::string>;

// What the processors report, as text.
class Recorder : public TrevanoDelegate<Recorder> {
public:
    // One text per callback, in order of arrival. Comparing two such lists therefore also catches
    // callbacks that are repeated, lost or swapped.
    Events events;
    void decoderDataReceived(const std::string& barcode) override {
        events.push_back("barcode:" + barcode);
    }
    void decoderSoftwareRevision(const std::string& revision) override {
        events.push_back("revision:" + revision);
    }
    void msrStringDataReceived(const std::string& data, bool valid) override {
        // The replay test cuts the card data out again after the six characters of "swipe:", so a
        // change to this prefix has to be made there as well.
        events.push_back("swipe:" + data + (valid ? "" : " (invalid)"));
    }
    void msrSerialNumber(const std::string& serial, bool valid) override {
        events.push_back("msr serial:" + serial + (valid ? "" : " (invalid)"));
    }
    void msrCurrentSecurityLevel(SecurityLevel level, bool) override {
        events.push_back("level:" + std::to_string(level));
    }
    void pmBatteryVoltage(float volts) override {
        // to_string writes six decimals, so 3.7 becomes "3.700000" and two voltages are the same
        // event when they agree that far.
        events.push_back("voltage:" + std::to_string(volts));
    }
    void pmChargeStatus(ChargeStatus status) override {
        events.push_back("charge:" + std::to_string(status));
    }
    void requestUnanswered(RequestType request, RequestUnansweredReason reason) override {
        // Both enums go in as numbers; the replay test builds the same text to find the serial
        // number request whose deadline passed.
        events.push_back("unanswered:" + std::to_string(request) + ":" + std::to_string(reason));
    }
};

class CaptureTest : public testing::HostTest {
protected:
    // gtest calls this once, and the replay test calls it again after each reset. The components
    // are then emplaced anew, so engine and reader must be taken again too: they are plain
    // pointers that own nothing.
    void SetUp() override {
        HostTest::SetUp();
        engine = &sled.decoder().emplaceComponent<sim::ScanEngine>();
        reader = &sled.msr().emplaceComponent<sim::CardReader>();
        sled.pm().emplaceComponent<sim::PMController>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(live);
    }

    // One name for the whole test, so several captures in a row go to the same path, and starting
    // on the regular file that an earlier one left has to work.
    std::string path() const { return (dir.path() / "session.pcapng").string(); }

    // An ASSERT that fails here leaves only this helper; the calling test goes on with the failure
    // recorded. PM is not started here, yet the mid-session test expects its channel to be open
    // afterwards.
    void connect() {
        sled.plug();
        queue().runFor(2.0);
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.5);
    }

    // A scan, a swipe, a PM query and answers on each channel, then the unplug.
    void session() {
        device->requestDecoderSoftwareRevision();
        queue().runFor(0.5);
        ASSERT_TRUE(engine->scan("4006381333931"));
        device->requestMSRSerialNumber();
        device->requestMSRSecurityLevel();
        queue().runFor(1.0);
        ASSERT_TRUE(reader->swipe(sim::testCards()[0]));
        queue().runFor(0.5);
        // An answer that will not come: its deadline passes during the capture.
        sled.msr().dropPacket();
        device->requestMSRSerialNumber();
        // Six seconds on the queue outlast the request's deadline, and the replay test insists on
        // the resulting callback. The same request was made earlier without a dropped packet, so
        // it is the loss that leaves this one unanswered.
        queue().runFor(6.0);
        device->requestBatteryVoltage();
        queue().runFor(1.0);
        sled.unplug();
        // Gives the unplug time to be noticed before the caller stops the capture, as the file is
        // expected to hold an Unplug record.
        queue().runFor(0.5);
    }

    // Replays the file in a fresh SDK, at the captured times on the virtual clock.
    Events replay(const std::string& file) {
        testing::resetForTesting();
        testing::useTestHost();
        std::string error;
        const std::optional<CaptureFile> capture = readCaptureFile(file, &error);
        // An EXPECT and a plain return, because the ASSERT macros need a function returning void.
        // The empty list then fails the caller's comparison as well.
        EXPECT_TRUE(capture) << error;
        if (!capture) return {};
        auto recorder = std::make_shared<Recorder>();
        Replay replay;
        replay.addDelegate(recorder);
        const double start = queue().now();
        for (const CaptureRecord& record : capture->records) {
            // Record times count from the start of the capture, so they are set against the time
            // passed since `start`. With a record at 2.5 and 2.1 seconds gone, the queue runs for
            // 0.4; records of the same time are applied back to back. Measuring from `start` each
            // time keeps rounding from adding up.
            const double wait = record.time - (queue().now() - start);
            if (wait > 0) queue().runFor(wait);
            replay.apply(record);
        }
        return recorder->events;
    }

    sim::VirtualSled sled;
    sim::ScanEngine* engine = nullptr;
    sim::CardReader* reader = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<Recorder> live = std::make_shared<Recorder>();
    testing::ScratchDirectory dir;
};

TEST_F(CaptureTest, ReplayGivesTheSessionsCallbacks) {
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear card data" : "card data masked");
        // Even the first round resets and sets up again, so both rounds begin the same way.
        testing::resetForTesting();
        SetUp();
        // The recorder is the same object in both rounds, and without this the first round's
        // events would be expected of the second replay too.
        live->events.clear();
        CaptureOptions options;
        options.includeClearCardData = clear;
        CaptureResult result;
        // Started before the sled is plugged in, so that the plug and the opening of the channels
        // are in the file for the replay to work from.
        std::unique_ptr<Capture> capture = Capture::start(path(), options, &result);
        ASSERT_TRUE(capture) << result.message;
        connect();
        session();
        ASSERT_TRUE(capture->stop().ok());
        Events expected = live->events;
        // The comparison at the end means little unless the live session had a swipe and a missed
        // deadline, so both are required first.
        ASSERT_GT(std::count_if(expected.begin(), expected.end(),
                                [](const std::string& e) { return e.rfind("swipe:", 0) == 0; }),
                  0);
        ASSERT_NE(std::find(expected.begin(), expected.end(),
                            "unanswered:" + std::to_string(RequestTypeMSRSerialNumber) + ":" +
                                std::to_string(RequestUnansweredReasonDeadlinePassed)),
                  expected.end());
        // The live recorder heard the card data in the clear, while a masked file can only give
        // back its masked form. The expected swipes therefore go through the masker before
        // comparing.
        if (!clear) {
            for (std::string& e : expected) {
                if (e.rfind("swipe:", 0) != 0) continue;
                // Skips the six characters of "swipe:" so that the masker sees the text beginning
                // with the track data.
                const Bytes masked = maskCardData(Bytes(e.begin() + 6, e.end()));
                e = "swipe:" + std::string(masked.begin(), masked.end());
            }
        }
        EXPECT_EQ(replay(path()), expected);
    }
}

TEST_F(CaptureTest, TheFileHoldsTheSessionWithCardDataMasked) {
    // No options are passed, so this also pins down that masking is the default.
    std::unique_ptr<Capture> capture = Capture::start(path());
    ASSERT_TRUE(capture);
    connect();
    session();
    ASSERT_TRUE(capture->stop().ok());
    std::string error;
    const std::optional<CaptureFile> file = readCaptureFile(path(), &error);
    ASSERT_TRUE(file) << error;
    const std::vector<CaptureRecord>& records = file->records;
    // Makes front() and back() below valid, and asks for more than just a plug and a stop.
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records.front().header.kind, RecordKind::Plug);
    EXPECT_EQ(records.front().identity.firmwareRevision, "1.6.2");
    EXPECT_EQ(records.back().header.kind, RecordKind::CaptureStopped);
    EXPECT_NE(file->comment.find("card data masked"), std::string::npos);

    const std::string number = sim::testCards()[0].number;
    bool sawMaskedSwipe = false;
    bool sawSerialRequest = false;
    bool sawUnplug = false;
    double last = 0;
    for (const CaptureRecord& r : records) {
        // Times may repeat but not go back. replay() counts on this order: it cannot run the clock
        // backwards for an earlier record.
        EXPECT_GE(r.time, last);
        last = r.time;
        const std::string bytes(r.payload.begin(), r.payload.end());
        EXPECT_EQ(bytes.find(number), std::string::npos) << "a card number in the clear";
        // The number's absence alone would also hold if the swipe had been dropped, so a record
        // flagged as masked must show the masked form: six digits, six stars and what follows the
        // twelfth digit. 4111111111111111 gives 411111******1111.
        if (r.header.channel == Channel::MSR && (r.header.flags & flags::kCardDataMasked)) {
            EXPECT_NE(bytes.find(number.substr(0, 6) + "******" + number.substr(12)),
                      std::string::npos);
            sawMaskedSwipe = true;
        }
        if (r.header.direction == Direction::PhoneToSled &&
            r.header.request == RequestTypeMSRSerialNumber) {
            EXPECT_EQ(r.header.flags & (flags::kAwaitsAnswer | flags::kEndsMessage),
                      flags::kAwaitsAnswer | flags::kEndsMessage);
            sawSerialRequest = true;
        }
        sawUnplug = sawUnplug || r.header.kind == RecordKind::Unplug;
    }
    // The checks inside the loop pass silently when no record of their kind occurs, so these make
    // sure that each kind was seen.
    EXPECT_TRUE(sawMaskedSwipe);
    EXPECT_TRUE(sawSerialRequest);
    EXPECT_TRUE(sawUnplug);
}

// Whether `text` shows more of the card number than its masked form does: seven of its digits in
// a row, or four in a row that reach into the middle it hides.
bool showsCardNumber(const std::string& text, const std::string& number) {
    // For 16 digits the window starts at 0 to 9. The masked form shows the first six and the last
    // four, so a run of seven necessarily takes in a hidden digit.
    for (std::size_t at = 0; at + 7 <= number.size(); ++at) {
        if (text.find(number.substr(at, 7)) != std::string::npos) return true;
    }
    // For 16 digits `at` goes from 3 to 11. The window at 3 covers digits 3 to 6 and at 11 digits
    // 11 to 14, each reaching one hidden digit; the windows at 2 and at 12 would hold only digits
    // that the masked form shows.
    for (std::size_t at = 3; at + 4 <= number.size() - 4 + 3; ++at) {
        if (text.find(number.substr(at, 4)) != std::string::npos) return true;
    }
    return false;
}

std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. They are escaped either way.
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char hex[8];
            // The cast stops a negative char from being widened to FFFFFFFF: the byte 0xFF is
            // written as \xFF, four characters and the terminator, which fit the buffer.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

Bytes answerMessage(std::uint8_t op, const std::string& value) {
    Bytes message{'R', op, ':'};
    message.insert(message.end(), value.begin(), value.end());
    std::uint8_t check = 0;
    // The check byte is the XOR of all bytes before it. For 'V' with an empty value that is 0x52 ^
    // 0x56 ^ 0x3A = 0x3E, and XOR over the finished message gives 0.
    for (std::uint8_t b : message) check ^= b;
    message.push_back(check);
    return message;
}

TEST_F(CaptureTest, NoFaultOfASwipeOnItsWayBringsTheCardNumberIntoTheFile) {
    connect();
    // Few repeats matter because showsCardNumber looks for runs of four digits. With
    // 4111111111111111 the visible ending 1111 equals a hidden run, and even a correctly masked
    // swipe would be reported.
    const sim::TestCard& card = sim::testCards()[2];  // its digits repeat little
    const std::string tracks = card.track1() + card.track2() + card.track3() + "\r";
    // Only the first packet is taken, and the faults below are made on its bytes, framing
    // included.
    const Bytes swipe = test::packetize(Bytes(tracks.begin(), tracks.end())).front();
    const Bytes before = test::packTogether({answerMessage('N', "MSR00012345")});
    const std::string other = sim::testCards()[0].track2() + "\r";
    // The swipe travels between a good answer and a read holding another answer and another card's
    // track, so a fault that makes the receiver run on past a read's end finds real bytes there.
    const Bytes after =
        test::packTogether({answerMessage('V', "1.04.2"), Bytes(other.begin(), other.end())});

    // The swipe's reads under each fault.
    const auto piece = [&](std::size_t from, std::size_t to) {
        // The range excludes `to`, so piece(0, at) and piece(at, swipe.size()) split the packet
        // with no byte lost or doubled.
        return Bytes(swipe.begin() + static_cast<std::ptrdiff_t>(from),
                     swipe.begin() + static_cast<std::ptrdiff_t>(to));
    };
    std::vector<std::vector<Bytes>> faults;
    // Every value in the bytes that frame the swipe and say what it is (header, length, '%B' and
    // the first digit); elsewhere the bytes of the framing, of the tracks and of an answer's head,
    // and bit flips.
    const std::uint8_t values[] = {0x00, 0x02, 0x03, 0x0D, 0x10, 0x11, 0x12, 0x1F, '%', ';',  '?',
                                   '^',  '=',  'B',  'M',  'R',  ':',  'N',  '0',  '9', 0x7F, 0xFF};
    for (std::size_t at = 0; at < swipe.size(); ++at) {
        std::vector<std::uint8_t> changes(std::begin(values), std::end(values));
        // The lowest and the highest bit: '4' (0x34) becomes '5' (0x35) or 0xB4.
        changes.push_back(swipe[at] ^ 0x01);
        changes.push_back(swipe[at] ^ 0x80);
        // The first six positions get all 256 values in place of the list, which leaves 255 faults
        // each once the unchanged value is skipped.
        if (at < 6) {
            changes.clear();
            for (unsigned value = 0; value < 256; ++value) changes.push_back(value);
        }
        for (const std::uint8_t value : changes) {
            if (value == swipe[at]) continue;
            Bytes changed = swipe;
            changed[at] = value;
            faults.push_back({changed});
        }
        // A cut before the first byte would leave the swipe whole in the second piece.
        if (at == 0) continue;
        faults.push_back({piece(0, at)});                           // cut short, the rest lost
        faults.push_back({piece(0, at), piece(at, swipe.size())});  // cut in two reads
        for (const std::size_t lost : {1, 2, 5, 17}) {
            // The lengths rise, so when one reaches past the end the later ones do too. Losing
            // exactly the remaining bytes is allowed and makes the second read empty.
            if (at + lost > swipe.size()) break;
            faults.push_back({piece(0, at), piece(at + lost, swipe.size())});
        }
    }
    faults.push_back({});  // the whole packet lost
    // A position after the sixth adds at most 30 faults: 24 changed values, two cuts and four
    // losses. A much shorter packet or a loop that ends early would show here.
    ASSERT_GT(faults.size(), 5000u);

    // Counts the faults, names each one's file and identifies the fault in the failure message.
    std::size_t checked = 0;
    for (const std::vector<Bytes>& fault : faults) {
        // The acknowledgement leads every round as a marker, looked for afterwards in what was
        // captured.
        std::vector<Bytes> reads{testing::bytesOf("MSR_ACK"), before};
        reads.insert(reads.end(), fault.begin(), fault.end());
        reads.push_back(after);
        // A file of its own: emptying the last one costs the file system more than the rest.
        const std::filesystem::path each = dir.path() / ("fault" + std::to_string(checked));
        std::unique_ptr<Capture> capture = Capture::start(each.string());
        ASSERT_TRUE(capture);
        for (const Bytes& read : reads) sled.msr().sendRaw(read);
        // The reads are delivered while the queue runs, so this has to come before stop().
        queue().runFor(0.1);
        ASSERT_TRUE(capture->stop().ok());
        const std::optional<CaptureFile> file = readCaptureFile(each.string(), nullptr);
        // Removed before the result is checked, so that thousands of files do not pile up and an
        // unreadable one is not left behind.
        std::filesystem::remove(each);
        ASSERT_TRUE(file);
        std::string stream;
        for (const CaptureRecord& r : file->records) {
            // The payloads are joined with nothing between them, so a number split over two
            // records, as by a cut into two reads, is still found.
            if (r.header.channel == Channel::MSR) stream.append(r.payload.begin(), r.payload.end());
        }
        // Without the marker, a capture that recorded nothing would pass the search for the
        // number.
        ASSERT_NE(stream.find("MSR_ACK"), std::string::npos) << "the reads reached the capture";
        EXPECT_FALSE(showsCardNumber(stream, card.number))
            << "fault " << checked << ": " << printable(stream);
        ++checked;
    }
    EXPECT_EQ(checked, faults.size());
}

TEST_F(CaptureTest, ACaptureStartedMidSessionRecordsTheSledAndItsOpenChannels) {
    connect();
    std::unique_ptr<Capture> capture = Capture::start(path());
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->stop().ok());
    const std::optional<CaptureFile> file = readCaptureFile(path(), nullptr);
    ASSERT_TRUE(file);
    std::vector<std::pair<RecordKind, Channel>> atStart;
    for (const CaptureRecord& r : file->records) {
        if (r.header.flags & flags::kAtStart) atStart.emplace_back(r.header.kind, r.header.channel);
        // The queue does not run between start and stop, so the virtual clock stands still and the
        // comparison with 0.0 can be exact.
        EXPECT_EQ(r.time, 0.0);
    }
    // The order counts as well: the plug comes before the channels, and a replay applies records
    // in file order.
    EXPECT_EQ(atStart, (std::vector<std::pair<RecordKind, Channel>>{
                           {RecordKind::Plug, Channel::None},
                           {RecordKind::ChannelOpened, Channel::Decoder},
                           {RecordKind::ChannelOpened, Channel::MSR},
                           {RecordKind::ChannelOpened, Channel::PM}}));
}

TEST_F(CaptureTest, RefusalsSayWhy) {
    // Kept alive through the table below, since the first case needs a capture that is already
    // running.
    std::unique_ptr<Capture> running = Capture::start(path());
    ASSERT_TRUE(running);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Capture>(CaptureResult*)> start;
        CaptureStatus status;
        const char* says;
    };
    const std::string missing = (dir.path() / "no-such-dir" / "c.pcapng").string();
    const Case cases[] = {
        {"a second capture", [&](CaptureResult* r) { return Capture::start(path(), {}, r); },
         CaptureStatusAlreadyRunning, "running already"},
        {"off the main queue's thread",
         [&](CaptureResult* r) {
             std::unique_ptr<Capture> made;
             // Joined before returning, so `made` and the result are complete when read. The other
             // capture is still running, so the expected status also shows that the thread is
             // checked before that.
             std::thread([&] { made = Capture::start(path(), {}, r); }).join();
             return made;
         },
         CaptureStatusNotOnMainQueue, "main queue"},
    };
    for (const Case& c : cases) {
        CaptureResult result;
        EXPECT_FALSE(c.start(&result)) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_NE(result.message.find(c.says), std::string::npos)
            << c.name << ": " << result.message;
    }
    // Ends the running capture, so that the refusals from here on come from the path and not from
    // CaptureStatusAlreadyRunning.
    running.reset();
    CaptureResult result;
    EXPECT_FALSE(Capture::start(missing, {}, &result));
    EXPECT_EQ(result.status, CaptureStatusCannotOpenFile);
    EXPECT_NE(result.message.find(missing), std::string::npos) << result.message;

    // A path that is not a regular file of its own is refused, and what it names is left alone.
    const std::filesystem::path target = dir.path() / "someone-elses";
    // The temporary stream closes at the end of this statement, which leaves the ten bytes that
    // the size check below expects.
    std::ofstream(target) << "their data";
    // Set explicitly, because the umask decides what a new file gets. The same mode is required
    // after the refusals, when the link to this file has been tried.
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    const std::filesystem::path link = dir.path() / "link.pcapng";
    const std::filesystem::path dangling = dir.path() / "dangling.pcapng";
    const std::filesystem::path fifo = dir.path() / "fifo.pcapng";
    std::filesystem::create_symlink(target, link);
    // Creating a file through this link would bring "nowhere" into being, which is checked for at
    // the end.
    std::filesystem::create_symlink(dir.path() / "nowhere", dangling);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, const char*> refused[] = {
        {link.string(), "a symbolic link, which a capture does not follow"},
        {dangling.string(), "a symbolic link, which a capture does not follow"},
        {fifo.string(), "not a regular file"},  // with no reader: refused, not waited on
        {dir.path().string(), "Is a directory"},
        {"/dev/full", "not a regular file"},
    };
    // The same result object serves all the cases, so each refusal has to fill in its own reason
    // and path.
    for (const auto& [file, says] : refused) {
        EXPECT_FALSE(Capture::start(file, {}, &result)) << file;
        EXPECT_EQ(result.status, CaptureStatusCannotOpenFile) << file;
        EXPECT_NE(result.message.find(says), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(file), std::string::npos) << result.message;
    }
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0644));
    EXPECT_EQ(std::filesystem::file_size(target), 10u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));

    // A write that fails at the start: the file may not grow past a few bytes.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, whose text is the "File too large" looked for
    // below.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    // Only the soft limit is lowered. The hard one stays, so that the process may raise its limit
    // again without privileges.
    rlimit small = limit;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so nothing but the start runs under it; the results
    // are checked once the limit and the signal's handling are restored.
    const std::unique_ptr<Capture> tooLarge = Capture::start(path(), {}, &result);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(result.status, CaptureStatusWriteFailed);
    EXPECT_NE(result.message.find("File too large"), std::string::npos) << result.message;
}

TEST_F(CaptureTest, ACaptureEndsWithItsOwnerOrTheTestingReset) {
    std::unique_ptr<Capture> first = Capture::start(path());
    ASSERT_TRUE(first);
    // Destroying the owner without calling stop() must still finish the file, closing record
    // included.
    first.reset();
    const std::optional<CaptureFile> closed = readCaptureFile(path(), nullptr);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->records.back().header.kind, RecordKind::CaptureStopped);

    std::unique_ptr<Capture> second = Capture::start(path());
    ASSERT_TRUE(second) << "the first one's end let another start";
    // Here the capture is ended from outside while its owner still holds it. The object stays
    // usable: it reports that it is not running, a later stop() succeeds, and the file can be
    // read.
    testing::resetForTesting();
    EXPECT_FALSE(second->isRunning());
    EXPECT_TRUE(second->stop().ok());
    EXPECT_TRUE(readCaptureFile(path(), nullptr));
}

}  // namespace
}  // namespace trevano
