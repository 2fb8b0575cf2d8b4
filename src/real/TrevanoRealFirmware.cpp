// Firmware upgrade on the real sled: the update-mode switches and the packets go out on the PM
// channel; reading the image and driving the transfer belong to the upgrade manager.

#include "commands/PMCommands.h"
#include "firmware/UpgradefirmwareManager.h"
#include "real/TrevanoReal.h"
#include "trevano/RequestType.h"

namespace trevano {

void TrevanoReal::enableUpdateFirmware_() {
    writePM(PMCommands::enableupdatefirmware(), RequestTypePMUpdateFirmware);
}

void TrevanoReal::disableUpdateFirmware_() {
    writePM(PMCommands::disableupdatefirmware(), RequestTypePMUpdateFirmware);
}

void TrevanoReal::updatefirmware_(const Bytes& updata) {
    writePM(updata, RequestTypePMUpdateFirmware);
}

void TrevanoReal::startUpgradefirmware_(const std::string& filePath) {
    if (upgradeManager_) upgradeManager_->startUpdateFirmware(filePath);
}

std::optional<SledFirmwareHeader> TrevanoReal::getfwHeader_(const std::string& filePath) {
    if (!upgradeManager_) return SledFirmwareHeader{};
    return upgradeManager_->getFirmwareheader(filePath);
}

}  // namespace trevano
