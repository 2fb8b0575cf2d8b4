/*
 * Checks device identity and battery values, the application's background and foreground
 * notifications, and the log with its sinks, levels and captures. All of these except the captures
 * are reached through static functions, so settings can outlive the test that made them, and the
 * device tests start with a reset. Notifications arrive inside the call that causes them, with no
 * queue to run. Log lines go to the sink in force, which a LogCapture replaces while it lives, and
 * a callable given to writeLazily runs only if its line would be kept.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "trevano/host/Application.h"
#include "trevano/host/Log.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano::host {
namespace {

TEST(DeviceTest, DefaultsComeFromTheKernelAndAreSettable) {
    Device::reset();
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(Device::machineIdentifier(), names.machine);
    // Joined with one space, so "Linux" and "6.1.0" would read "Linux 6.1.0".
    EXPECT_EQ(Device::systemVersion(), std::string(names.sysname) + " " + names.release);
    EXPECT_EQ(Device::batteryLevel(), -1.0f);
    EXPECT_EQ(Device::batteryState(), Device::BatteryStateUnknown);
    EXPECT_FALSE(Device::isBatteryMonitoringEnabled());

    Device::setMachineIdentifier("iPhone14,2");
    Device::setSystemVersion("17.4");
    Device::setBatteryLevel(0.5f);
    EXPECT_EQ(Device::machineIdentifier(), "iPhone14,2");
    EXPECT_EQ(Device::systemVersion(), "17.4");
    EXPECT_EQ(Device::batteryLevel(), 0.5f);

    Device::reset();
    EXPECT_EQ(Device::machineIdentifier(), names.machine);
    EXPECT_EQ(Device::batteryLevel(), -1.0f);
}

TEST(DeviceTest, BatteryStateIsNotifiedOnChangeWhileMonitoring) {
    Device::reset();
    int notified = 0;
    int tag = 0;
    NotificationCenter::defaultCenter().addObserver(&tag, DeviceBatteryStateDidChangeNotification,
                                                    [&](const Notification&) { ++notified; });

    Device::setBatteryState(Device::BatteryStateCharging);  // monitoring off
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(Device::batteryState(), Device::BatteryStateCharging);

    Device::setBatteryMonitoringEnabled(true);
    // Turning monitoring on does not announce the charging state stored before, and setting the
    // same state again is not a change.
    Device::setBatteryState(Device::BatteryStateCharging);  // no change
    EXPECT_EQ(notified, 0);
    Device::setBatteryState(Device::BatteryStateFull);  // delivered synchronously
    EXPECT_EQ(notified, 1);
    NotificationCenter::defaultCenter().removeObserver(&tag);
}

TEST(ApplicationTest, LifeCycleNotificationsArePostedSynchronously) {
    std::vector<std::string> seen;
    int tag = 0;
    for (const char* name :
         {ApplicationDidEnterBackgroundNotification, ApplicationWillEnterForegroundNotification}) {
        NotificationCenter::defaultCenter().addObserver(
            &tag, name, [&](const Notification& n) { seen.push_back(n.name); });
    }
    Application::enterBackground();
    Application::enterForeground();
    EXPECT_EQ(seen, (std::vector<std::string>{ApplicationDidEnterBackgroundNotification,
                                              ApplicationWillEnterForegroundNotification}));
    NotificationCenter::defaultCenter().removeObserver(&tag);
}

TEST(LogTest, CaptureRecordsLinesAndNestedCapturesRestoreTheOuterOne) {
    LogCapture outer;
    Log::write("first line");
    {
        LogCapture inner;
        Log::writef("value %d of %s", 7, "eight");
        EXPECT_EQ(inner.lines(), (std::vector<std::string>{"value 7 of eight"}));
    }
    // Long enough to show that writef sizes its result to the text; the closing "!" would be lost
    // if the line were cut.
    const std::string longText(5000, 'x');
    Log::writef("%s!", longText.c_str());

    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"first line", longText + "!"}));
    EXPECT_TRUE(outer.contains("first"));
    EXPECT_FALSE(outer.contains("value"));
    EXPECT_EQ(outer.count("line"), 1u);
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(LogTest, DefaultSinkWritesTimestampedWarningsAndErrorsOnlyUnlessAskedFor) {
    const char* saved = std::getenv("TREVANO_LOG");
    // Copied because changing the environment may invalidate the pointer from getenv. Afterwards
    // `saved` is only tested for null, which tells an unset variable from an empty one.
    const std::string savedText = saved ? saved : "";
    ::unsetenv("TREVANO_LOG");
    Log::resetForTesting();

    std::vector<std::string> custom;
    Log::setSink([&](const std::string& line) { custom.push_back(line); });
    Log::write("to the custom sink");  // a debug line: a sink of its own gets every level
    EXPECT_EQ(custom, (std::vector<std::string>{"to the custom sink"}));

    // An empty function brings back the default sink, whose level is Warning with the variable
    // unset.
    Log::setSink({});
    EXPECT_EQ(Log::level(), LogLevel::Warning);
    // Sends one line through each way of writing, so that runs at two levels can be compared. The
    // first three calls name no level and take the default.
    const auto written = [] {
        ::testing::internal::CaptureStderr();
        Log::write("debug line");
        Log::writef("%s line", "writef");
        Log::writeLazily([] { return std::string("lazy line"); });
        Log::write("info line", LogLevel::Info);
        Log::warning("warning line");
        Log::error("error line");
        return ::testing::internal::GetCapturedStderr();
    };
    const std::string quiet = written();
    // regex_match has to cover the whole text, so the output is exactly these two lines in this
    // order; an extra debug or info line fails it. The first timestamp is checked digit by digit,
    // down to three decimals of a second, the second only by its characters.
    EXPECT_TRUE(std::regex_match(quiet, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"
                                                   R"(warning line\n[-0-9 :.]+ error line\n)")))
        << quiet;
    Log::setLevel(LogLevel::Debug);
    const std::string all = written();
    for (const char* line : {"debug line", "writef line", "lazy line", "info line"}) {
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    }
    EXPECT_EQ(custom.size(), 1u);

    // The environment's choice, read when the default comes back.
    struct Case {
        const char* value;
        LogLevel level;
        // "off" reports the same level as "error" but discards errors too, so the level alone
        // cannot tell them apart.
        bool errorsWritten;
    };
    // Names match in either case, as "INFO" shows, and an unknown name falls back to Warning.
    for (const Case& c :
         {Case{"debug", LogLevel::Debug, true}, Case{"INFO", LogLevel::Info, true},
          Case{"error", LogLevel::Error, true}, Case{"bogus", LogLevel::Warning, true},
          Case{"off", LogLevel::Error, false}}) {
        ::setenv("TREVANO_LOG", c.value, 1);
        Log::resetForTesting();
        EXPECT_EQ(Log::level(), c.level) << c.value;
        EXPECT_EQ(Log::keepsLines(LogLevel::Error), c.errorsWritten) << c.value;
        ::testing::internal::CaptureStderr();
        Log::error("an error");
        EXPECT_EQ(::testing::internal::GetCapturedStderr().empty(), !c.errorsWritten) << c.value;
    }
    if (saved) {
        ::setenv("TREVANO_LOG", savedText.c_str(), 1);
    } else {
        ::unsetenv("TREVANO_LOG");
    }
    // Makes the restored variable take effect in place of the last case's setting.
    Log::resetForTesting();
}

TEST(LogTest, ASinkWithALeastLevelGetsNothingBelowItAndFormatsNothingForIt) {
    std::vector<std::string> kept;
    int formatted = 0;
    Log::setSink([&](const std::string& line) { kept.push_back(line); }, LogLevel::Warning);
    // Without an argument this asks about the default level, which lies below Warning.
    EXPECT_FALSE(Log::keepsLines());
    Log::writeLazily([&] { return ++formatted, std::string("debug"); });
    Log::writeLazily([&] { return ++formatted, std::string("warned"); }, LogLevel::Warning);
    {
        LogCapture capture;  // every level while it lasts
        Log::write("captured");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"captured"});
    }
    Log::write("dropped again");  // the capture gave the sink back with its level
    Log::error("failed");
    // Only the callable at Warning ran; the other was skipped before it could build its string.
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(kept, (std::vector<std::string>{"warned", "failed"}));
    EXPECT_EQ(Log::levelNamed("Warn"), LogLevel::Warning);
    EXPECT_EQ(Log::levelNamed("loud"), std::nullopt);
    Log::resetForTesting();
}

TEST(LogTest, ALineForASinkThatDiscardsLinesIsNeverFormatted) {
    int formatted = 0;
    const auto line = [&] {
        ++formatted;
        return std::string("formatted");
    };
    Log::discardLines();
    EXPECT_FALSE(Log::keepsLines());
    ::testing::internal::CaptureStderr();
    Log::writeLazily(line);
    Log::write("plain");
    Log::writef("%d", 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(formatted, 0);
    {
        LogCapture capture;  // keeps lines while it lasts
        EXPECT_TRUE(Log::keepsLines());
        Log::writeLazily(line);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"formatted"});
    }
    EXPECT_FALSE(Log::keepsLines());  // the capture put the discarding sink back
    // A sink that ignores its lines still counts as keeping them, unlike discardLines(), so the
    // callable runs.
    Log::setSink([](const std::string&) {});
    EXPECT_TRUE(Log::keepsLines());
    Log::writeLazily(line);
    // One run inside the capture and one for the empty sink; the discarded call added none.
    EXPECT_EQ(formatted, 2);
}

}  // namespace
}  // namespace trevano::host
