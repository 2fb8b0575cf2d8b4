#include "host/HostTesting.h"

#include "trevano/host/Accessory.h"
#include "trevano/host/Application.h"
#include "trevano/host/Files.h"
#include "trevano/host/FirmwareSignature.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano::host {

void resetHostForTesting() {
    // Detaching first tells the links of their sessions' end while everything else still works;
    // the queue goes last so that the events and tasks posted on the way are dropped with it.
    AccessoryManager::shared().resetForTesting();
    Device::resetForTesting();
    NotificationCenter::defaultCenter().resetForTesting();
    Log::resetForTesting();
    FirmwareSignature::resetForTesting();
    Files::resetForTesting();
    MainQueue::main().resetForTesting();
}

}  // namespace trevano::host
