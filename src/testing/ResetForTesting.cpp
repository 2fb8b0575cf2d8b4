#include "trevano_testing/ResetForTesting.h"

#include "backend/CaptureTap.h"
#include "emulator/EmuProcessors.h"
#include "host/HostTesting.h"
#include "processors/DataProcessor.h"
#include "processors/SharedProcessors.h"
#include "public/SharedFacade.h"
#include "trevano/CardFields.h"
#include "trevano/FirmwareUpgradeSettings.h"
#include "trevano/ProtocolStrings.h"

namespace trevano::testing {

void resetForTesting() {
    // A capture's file is closed while the channels it records still exist.
    capture::stopCaptureForTesting();
    // The facade first: its backend stops its monitors and drops its observations while the host
    // layer is still whole.
    destroySharedTrevanoDevice();
    DataProcessor::setFirmwareRevisionSource(nullptr);
    resetSharedProcessors();
    setVendorPrefix(DefaultVendorPrefix);
    setCardFieldsWithFullAccountNumber(false);
    setFirmwareUpgradeSettings(FirmwareUpgradeSettings{});
    resetEmulatorMockDataForTesting();
    host::resetHostForTesting();
}

}  // namespace trevano::testing
