#include "trevano/host/Application.h"

#include <sys/utsname.h>

#include <mutex>

#include "trevano/host/NotificationCenter.h"

namespace trevano::host {

void Application::enterBackground() {
    NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification);
}

namespace {

struct DeviceState {
    std::string machineIdentifier;
    std::string systemVersion;
    float batteryLevel = -1.0f;
    Device::BatteryState batteryState = Device::BatteryStateUnknown;
    bool batteryMonitoringEnabled = false;

    DeviceState() {
        struct utsname names {};
        if (uname(&names) == 0) {
            machineIdentifier = names.machine;
            // The system's name with its release, so that a log line saying which system
            // the library runs on does not pass Linux off as a phone's.
            systemVersion = std::string(names.sysname) + " " + names.release;
        }
    }
};

std::mutex deviceMutex;

// Hands out a reference into the shared record, so a caller must hold deviceMutex for as long as
// it uses the result.
DeviceState& deviceState() {
    static DeviceState* const state = new DeviceState();  // never destroyed
    return *state;
}

}  // namespace

std::string Device::machineIdentifier() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return deviceState().machineIdentifier;
}

void Device::setMachineIdentifier(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    deviceState().machineIdentifier = identifier;
}

std::string Device::systemVersion() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return deviceState().systemVersion;
}

void Device::setSystemVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    deviceState().systemVersion = version;
}

float Device::batteryLevel() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return deviceState().batteryLevel;
}

void Device::setBatteryLevel(float level) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    deviceState().batteryLevel = level;
}

Device::BatteryState Device::batteryState() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return deviceState().batteryState;
}

void Device::setBatteryState(BatteryState state) {
    bool notify;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        DeviceState& device = deviceState();
        // Compared before the overwrite below, which would make the old and new state equal.
        // Setting the same state twice therefore notifies at most once, and a change made while
        // monitoring is off is stored silently.
        notify = device.batteryState != state && device.batteryMonitoringEnabled;
        device.batteryState = state;
    }
    // Posted outside the lock because std::mutex is not recursive: an observer running inside post
    // that reads a Device value would otherwise deadlock.
    if (notify) NotificationCenter::defaultCenter().post(DeviceBatteryStateDidChangeNotification);
}

void Device::setBatteryMonitoringEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    deviceState().batteryMonitoringEnabled = enabled;
}

bool Device::isBatteryMonitoringEnabled() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return deviceState().batteryMonitoringEnabled;
}

void Device::reset() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    // A fresh DeviceState asks uname again, returns the level to -1 and the state to unknown, and
    // turns monitoring off, without a notification.
    deviceState() = DeviceState();
}

void Device::resetForTesting() {
    reset();
}

}  // namespace trevano::host
