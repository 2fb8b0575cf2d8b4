#include "trevano/FirmwareUpgradeSettings.h"

#include <cmath>
#include <mutex>

namespace trevano {

namespace {

std::mutex settingsMutex;
FirmwareUpgradeSettings settings;

bool isDeadline(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0;
}

}  // namespace

bool setFirmwareUpgradeSettings(const FirmwareUpgradeSettings& next) {
    if (!isDeadline(next.readyTimeout) || !isDeadline(next.answerTimeout) ||
        !isDeadline(next.returnTimeout) || next.maxResends < 0) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(settingsMutex);
    settings = next;
    return true;
}

FirmwareUpgradeSettings firmwareUpgradeSettings() {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

}  // namespace trevano
