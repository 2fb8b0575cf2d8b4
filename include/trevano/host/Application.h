#pragma once

// Application life cycle and device information, as the phone's system reports them.

#include <string>

namespace trevano::host {

class Application {
public:
    // Post ApplicationDidEnterBackgroundNotification / ApplicationWillEnterForegroundNotification
    // on the calling (main) thread.
    static void enterBackground();
    static void enterForeground();
};

class Device {
public:
    // The machine identifier; by default the kernel's machine name (uname -m), so an x86_64
    // desktop counts as a simulator host. Set it before the facade is first made.
    static std::string machineIdentifier();
    static void setMachineIdentifier(const std::string& identifier);

    // The operating-system version text (default: the kernel release).
    static std::string systemVersion();
    static void setSystemVersion(const std::string& version);

    enum BatteryState {
        BatteryStateUnknown = 0,
        BatteryStateUnplugged,
        BatteryStateCharging,
        BatteryStateFull
    };
    // The phone's own battery level from 0.0 to 1.0, or -1.0 while unknown (until set; the
    // monitoring switch does not affect it).
    static float batteryLevel();
    static void setBatteryLevel(float level);
    static BatteryState batteryState();
    // Sets the state and posts DeviceBatteryStateDidChangeNotification when it changes and
    // battery monitoring is on.
    static void setBatteryState(BatteryState state);
    static void setBatteryMonitoringEnabled(bool enabled);
    static bool isBatteryMonitoringEnabled();

    // Restores every default (test set-up): machine identifier and system version from the
    // kernel, battery level and state unknown, battery monitoring off.
    static void reset();
    // The same, under the name that every host service's test reset has.
    static void resetForTesting();
};

}  // namespace trevano::host
