#include "emulator/TrevanoEmulator.h"

#include "public/DelegateRegistry.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

constexpr const char* kShortVersion = "3.03.1399";
// The emulator reports its own build, one above the real backend's.
constexpr const char* kBuildNumber = "201602171248";

struct EmulatedIdentity {
    std::string name = "Ostrel2";
    std::string manufacturer = "emulator manufacture";
    std::string modelNumber = "emulator Model number";
    std::string serialNumber = "emulator serial Number";
    std::string firmwareRevision = "emulator Firmware rev";
    std::string hardwareRevision = "emulator manufacture";
};

const EmulatedIdentity& identity() {
    static const EmulatedIdentity id;
    return id;
}

}  // namespace

TrevanoEmulator::TrevanoEmulator() = default;

TrevanoEmulator::~TrevanoEmulator() = default;

void TrevanoEmulator::enableTrevanoDebug_(bool enable) {
    debugEnabled_ = enable;
}
bool TrevanoEmulator::debug_() {
    return debugEnabled_;
}

void TrevanoEmulator::addTrevanoDelegate_(const DelegatePointer& delegate) {
    registry::add(*delegateNodes_, delegate);
}

void TrevanoEmulator::removeTrevanoDelegate_(const DelegatePointer& delegate) {
    registry::clear(*delegateNodes_, delegate.get());
    std::weak_ptr<DelegateList> list = delegateNodes_;
    host::MainQueue::main().postAfter(0.25, [list] {
        if (auto l = list.lock()) registry::sweep(*l);
    });
}

void TrevanoEmulator::removeDeadDelegateNodes_() {
    registry::sweep(*delegateNodes_);
}

std::string TrevanoEmulator::getTrevanoName_() {
    return identity().name;
}
std::string TrevanoEmulator::getTrevanoManufacturer_() {
    return identity().manufacturer;
}
std::string TrevanoEmulator::getTrevanoModelNumber_() {
    return identity().modelNumber;
}
std::string TrevanoEmulator::getTrevanoSerialNumber_() {
    return identity().serialNumber;
}
std::string TrevanoEmulator::getTrevanoFirmwareRevision_() {
    return identity().firmwareRevision;
}
std::string TrevanoEmulator::getTrevanoHardwareRevision_() {
    return identity().hardwareRevision;
}

std::string TrevanoEmulator::getSDKshortVersion_() {
    return kShortVersion;
}
std::string TrevanoEmulator::getSDKbuildNumber_() {
    return kBuildNumber;
}
std::string TrevanoEmulator::getSDKfullVersion_() {
    return getSDKshortVersion_() + " " + getSDKbuildNumber_();
}

// The emulator never opens a channel.
std::shared_ptr<ProtocolController> TrevanoEmulator::getDecoderController_() {
    return nullptr;
}
std::shared_ptr<ProtocolController> TrevanoEmulator::getMSRController_() {
    return nullptr;
}
std::shared_ptr<ProtocolController> TrevanoEmulator::getPMController_() {
    return nullptr;
}

}  // namespace trevano
