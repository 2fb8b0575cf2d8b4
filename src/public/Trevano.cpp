#include "trevano/Trevano.h"

#include <atomic>
#include <mutex>

#include "battery/BatteryStatusAdapter.h"
#include "emulator/TrevanoEmulator.h"
#include "processors/DataProcessor.h"
#include "public/SharedFacade.h"
#include "real/TrevanoReal.h"
#include "trevano/host/Application.h"
#include "trevano/host/Log.h"

namespace trevano {

namespace {

// Made once on first use; only the testing reset destroys it.
std::mutex g_sharedMutex;
std::atomic<Trevano*> g_shared{nullptr};

}  // namespace

bool Trevano::isSimulatorMachine(const std::string& machineIdentifier) {
    return machineIdentifier == "x86_64" || machineIdentifier == "i386" ||
           machineIdentifier == "i586";
}

Trevano::Trevano() {
    if (isSimulatorMachine(host::Device::machineIdentifier())) {
        TrevanoM_ = std::make_unique<TrevanoEmulator>();
    } else {
        TrevanoM_ = std::make_unique<TrevanoReal>();
    }
}

Trevano::~Trevano() = default;

Trevano* Trevano::sharedTrevanoDevice() {
    if (Trevano* device = g_shared.load(std::memory_order_acquire)) return device;
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (Trevano* device = g_shared.load(std::memory_order_relaxed)) return device;
    // Lives until the process ends (or a testing reset); the backend's queued work may refer to
    // it at any time.
    Trevano* device = new Trevano();
    g_shared.store(device, std::memory_order_release);
    // The processors choose their framing by the firmware of the sled now attached.
    DataProcessor::setFirmwareRevisionSource(
        [] { return Trevano::sharedTrevanoDevice()->getTrevanoFirmwareRevision(); });
    const std::string stars(62, '*');
    host::Log::write(stars);
    TrevanoProtocol& backend = *device->TrevanoM();
    host::Log::write("Trevano SDK Version: " + backend.getSDKshortVersion_());
    host::Log::write("Build Number: " + backend.getSDKbuildNumber_());
    host::Log::write("Trevano Trevano sled firmware: " + backend.getTrevanoFirmwareRevision_());
    host::Log::write("iOS System Version: " + host::Device::systemVersion());
    host::Log::write(stars);
    return device;
}

void destroySharedTrevanoDevice() {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    delete g_shared.exchange(nullptr, std::memory_order_acq_rel);
}

Trevano* Trevano::sharedTrevanoDeviceDebug() {
    Trevano* device = sharedTrevanoDevice();
    device->enableTrevanoDebug(true);
    return device;
}

bool Trevano::debug() {
    return TrevanoM_->enableDebug_();
}

namespace {

std::shared_ptr<ProtocolController> controllerFrom(TrevanoProtocol& backend,
                                                   const std::string& protocol) {
    std::shared_ptr<ProtocolControllerMap> map = backend.protocolControllers_();
    if (!map) return nullptr;
    auto it = map->find(protocol);
    return it == map->end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<ProtocolController> Trevano::getDecoderController() {
    return controllerFrom(*TrevanoM_, decoderProtocolString());
}
std::shared_ptr<ProtocolController> Trevano::getMSRController() {
    return controllerFrom(*TrevanoM_, msrProtocolString());
}
std::shared_ptr<ProtocolController> Trevano::getPMController() {
    return controllerFrom(*TrevanoM_, pmProtocolString());
}

void Trevano::setChargeBatteryThreshold(int min, int max) {
    TrevanoM_->chargeBatteryThreshold_(min, max);
}

ChargeStatus Trevano::getChargeStatus() {
    std::shared_ptr<BatteryStatusAdapter> adapter = TrevanoM_->batteryStatusAdapter_();
    return adapter ? adapter->getChargeStatus() : ChargeStatusNotCharging;
}

BatteryStatus Trevano::getBatteryStatus() {
    std::shared_ptr<BatteryStatusAdapter> adapter = TrevanoM_->batteryStatusAdapter_();
    return adapter ? adapter->getBatteryStatus() : BatteryStatusPowerSourceConnected;
}

void Trevano::startUpdateFirmware(const std::string& filePath) {
    TrevanoM_->startUpgradefirmware_(filePath);
}

std::optional<SledFirmwareHeader> Trevano::getFirmwareHeader(const std::string& filePath) {
    return getfwHeader(filePath);
}

void Trevano::startUpgradefirmware(const std::string& filePath) {
    startUpdateFirmware(filePath);
}

// Everything else forwards unchanged to the backend operation of the same name plus "_".
void Trevano::enableTrevanoDebug(bool enable) {
    TrevanoM_->enableTrevanoDebug_(enable);
}
void Trevano::addTrevanoDelegate(const DelegatePointer& delegate) {
    TrevanoM_->addTrevanoDelegate_(delegate);
}
void Trevano::removeTrevanoDelegate(const DelegatePointer& delegate) {
    TrevanoM_->removeTrevanoDelegate_(delegate);
}
std::string Trevano::getTrevanoName() {
    return TrevanoM_->getTrevanoName_();
}
std::string Trevano::getTrevanoModelNumber() {
    return TrevanoM_->getTrevanoModelNumber_();
}
std::string Trevano::getTrevanoSerialNumber() {
    return TrevanoM_->getTrevanoSerialNumber_();
}
std::string Trevano::getTrevanoFirmwareRevision() {
    return TrevanoM_->getTrevanoFirmwareRevision_();
}
std::string Trevano::getTrevanoHardwareRevision() {
    return TrevanoM_->getTrevanoHardwareRevision_();
}
std::string Trevano::getTrevanoManufacturer() {
    return TrevanoM_->getTrevanoManufacturer_();
}
std::string Trevano::getSDKbuildNumber() {
    return TrevanoM_->getSDKbuildNumber_();
}
std::string Trevano::getSDKshortVersion() {
    return TrevanoM_->getSDKshortVersion_();
}
std::string Trevano::getSDKfullVersion() {
    return TrevanoM_->getSDKfullVersion_();
}
ProtocolConnectionStatus Trevano::startDecoderHardware() {
    return TrevanoM_->startDecoderHardware_();
}
void Trevano::startDecoderHardware(double timeout) {
    TrevanoM_->startDecoderHardware_(timeout);
}
void Trevano::stopDecoderHardware() {
    TrevanoM_->stopDecoderHardware_();
}
bool Trevano::isDecoderRunning() {
    return TrevanoM_->isDecoderRunning_();
}
bool Trevano::isSledProtocolReady(const std::string& protocolstr) {
    return TrevanoM_->isSledProtocolReady_(protocolstr);
}
void Trevano::startDecoderScanning() {
    TrevanoM_->startDecoderScanning_();
}
void Trevano::stopDecoderScanning() {
    TrevanoM_->stopDecoderScanning_();
}
void Trevano::enableDecoderScanning() {
    TrevanoM_->enableDecoderScanning_();
}
void Trevano::disableDecoderScanning() {
    TrevanoM_->disableDecoderScanning_();
}
void Trevano::enableDecoderPowerUpBeep(bool enabled) {
    TrevanoM_->enableDecoderPowerUpBeep_(enabled);
}
void Trevano::requestDecoderPowerUpBeepStatus() {
    TrevanoM_->requestDecoderPowerUpBeepStatus_();
}
void Trevano::requestDecoderSerialNumber() {
    TrevanoM_->requestDecoderSerialNumber_();
}
void Trevano::enableDecoderTriggerClick(bool enabled, bool persist) {
    TrevanoM_->enableDecoderTriggerClick_(enabled, persist);
}
void Trevano::requestDecoderTriggerClickStatus() {
    TrevanoM_->requestDecoderTriggerClickStatus_();
}
void Trevano::enableDecoderBeeperForGoodRead(bool enable, bool persist) {
    TrevanoM_->enableDecoderBeeperForGoodRead_(enable, persist);
}
void Trevano::requestDecoderBeeperForGoodReadStatus() {
    TrevanoM_->requestDecoderBeeperForGoodReadStatus_();
}
void Trevano::setDecoderGoodReadBeeperVolume(BeeperVolume beeperVolume, bool persist) {
    TrevanoM_->setDecoderGoodReadBeeperVolume_(beeperVolume, persist);
}
void Trevano::requestDecoderGoodReadBeeperVolumeStatus() {
    TrevanoM_->requestDecoderGoodReadBeeperVolumeStatus_();
}
void Trevano::setDecoderBeeperPitchGoodRead(BeeperPitch beeperPitch, bool persist) {
    TrevanoM_->setDecoderBeeperPitchGoodRead_(beeperPitch, persist);
}
void Trevano::requestDecoderBeeperPitchGoodReadStatus() {
    TrevanoM_->requestDecoderBeeperPitchGoodReadStatus_();
}
void Trevano::setDecoderBeeperPitchError(BeeperErrorPitch beeperPitch, bool persist) {
    TrevanoM_->setDecoderBeeperPitchError_(beeperPitch, persist);
}
void Trevano::requestDecoderBeeperPitchErrorStatus() {
    TrevanoM_->requestDecoderBeeperPitchErrorStatus_();
}
void Trevano::setDecoderBeeperDurationGoodRead(BeeperDuration beeperDuration, bool persist) {
    TrevanoM_->setDecoderBeeperDurationGoodRead_(beeperDuration, persist);
}
void Trevano::requestDecoderBeeperDurationGoodReadStatus() {
    TrevanoM_->requestDecoderBeeperDurationGoodReadStatus_();
}
void Trevano::setDecoderNumberOfBeepsGoodRead(int numberOfBeeps, bool persist) {
    TrevanoM_->setDecoderNumberOfBeepsGoodRead_(numberOfBeeps, persist);
}
void Trevano::requestDecoderNumberOfBeepsGoodReadStatus() {
    TrevanoM_->requestDecoderNumberOfBeepsGoodReadStatus_();
}
void Trevano::setDecoderNumberOfBeepsError(int numberOfBeeps, bool persist) {
    TrevanoM_->setDecoderNumberOfBeepsError_(numberOfBeeps, persist);
}
void Trevano::requestDecoderNumberOfBeepsErrorStatus() {
    TrevanoM_->requestDecoderNumberOfBeepsErrorStatus_();
}
void Trevano::setDecoderGoodReadDelayInMilliSeconds(int delay, bool persist) {
    TrevanoM_->setDecoderGoodReadDelayInMilliSeconds_(delay, persist);
}
void Trevano::requestDecoderGoodReadDelayInMilliSecondsStatus() {
    TrevanoM_->requestDecoderGoodReadDelayInMilliSecondsStatus_();
}
void Trevano::enableDecoderEnhancedManualTriggerMode(bool enable, bool persist) {
    TrevanoM_->enableDecoderEnhancedManualTriggerMode_(enable, persist);
}
void Trevano::setDecoderSerialTriggerTimeoutInMilliSeconds(int timeout, bool persist) {
    TrevanoM_->setDecoderSerialTriggerTimeoutInMilliSeconds_(timeout, persist);
}
void Trevano::requestDecoderSerialTriggerTimeoutInMilliSecondsStatus() {
    TrevanoM_->requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_();
}
void Trevano::enableDecoderOptimizationsForMobilePhoneReading(bool enable, bool persist) {
    TrevanoM_->enableDecoderOptimizationsForMobilePhoneReading_(enable, persist);
}
void Trevano::enableDecoderInterlacedAimerMode(bool enable, bool persist) {
    TrevanoM_->enableDecoderInterlacedAimerMode_(enable, persist);
}
void Trevano::requestDecoderInterlacedAimerModeStatus() {
    TrevanoM_->requestDecoderInterlacedAimerModeStatus_();
}
void Trevano::enableDecoderPreferredSymbology(bool enable, bool persist) {
    TrevanoM_->enableDecoderPreferredSymbology_(enable, persist);
}
void Trevano::requestDecoderPreferredSymbologyStatus() {
    TrevanoM_->requestDecoderPreferredSymbologyStatus_();
}
void Trevano::setDecoderPreferredSymbologyToDefaultPersistSetting(bool persist) {
    TrevanoM_->setDecoderPreferredSymbologyToDefaultPersistSetting_(persist);
}
void Trevano::setDecoderPreferredSymbologyTimeoutInMilliSeconds(int timeout, bool persist) {
    TrevanoM_->setDecoderPreferredSymbologyTimeoutInMilliSeconds_(timeout, persist);
}
void Trevano::requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus() {
    TrevanoM_->requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_();
}
void Trevano::setDecoderHighPrioritySymbology(Symbology symbology, bool persist) {
    TrevanoM_->setDecoderHighPrioritySymbology_(symbology, persist);
}
void Trevano::requestDecoderHighPrioritySymbologyStatus() {
    TrevanoM_->requestDecoderHighPrioritySymbologyStatus_();
}
void Trevano::setDecoderLowPrioritySymbology(Symbology symbology, bool persist) {
    TrevanoM_->setDecoderLowPrioritySymbology_(symbology, persist);
}
void Trevano::requestDecoderLowPrioritySymbologyStatus() {
    TrevanoM_->requestDecoderLowPrioritySymbologyStatus_();
}
void Trevano::enableDecoderCentering(bool enable, bool persist) {
    TrevanoM_->enableDecoderCentering_(enable, persist);
}
void Trevano::requestDecoderCenteringStatus() {
    TrevanoM_->requestDecoderCenteringStatus_();
}
void Trevano::setDecoderTopOfCenteringWindow(int locationAsPercent, bool persist) {
    TrevanoM_->setDecoderTopOfCenteringWindow_(locationAsPercent, persist);
}
void Trevano::requestDecoderTopOfCenteringWindowStatus() {
    TrevanoM_->requestDecoderTopOfCenteringWindowStatus_();
}
void Trevano::setDecoderBottomOfCenteringWindow(int locationAsPercent, bool persist) {
    TrevanoM_->setDecoderBottomOfCenteringWindow_(locationAsPercent, persist);
}
void Trevano::requestDecoderBottomOfCenteringWindowStatus() {
    TrevanoM_->requestDecoderBottomOfCenteringWindowStatus_();
}
void Trevano::setDecoderLeftOfCenteringWindow(int locationAsPercent, bool persist) {
    TrevanoM_->setDecoderLeftOfCenteringWindow_(locationAsPercent, persist);
}
void Trevano::requestDecoderLeftOfCenteringWindowStatus() {
    TrevanoM_->requestDecoderLeftOfCenteringWindowStatus_();
}
void Trevano::setDecoderRightOfCenteringWindow(int locationAsPercent, bool persist) {
    TrevanoM_->setDecoderRightOfCenteringWindow_(locationAsPercent, persist);
}
void Trevano::requestDecoderRightOfCenteringWindowStatus() {
    TrevanoM_->requestDecoderRightOfCenteringWindowStatus_();
}
void Trevano::requestDecoderRevision() {
    TrevanoM_->requestDecoderRevision_();
}
void Trevano::requestDecoderDriverRevision() {
    TrevanoM_->requestDecoderDriverRevision_();
}
void Trevano::enableAllSymbologiesPersistSetting(bool persist) {
    TrevanoM_->enableAllSymbologiesPersistSetting_(persist);
}
void Trevano::enableDecoderAimer(bool persist) {
    TrevanoM_->enableDecoderAimer_(persist);
}
void Trevano::disableDecoderAimer(bool persist) {
    TrevanoM_->disableDecoderAimer_(persist);
}
void Trevano::enableDecoderIllumination(bool persist) {
    TrevanoM_->enableDecoderIllumination_(persist);
}
void Trevano::disableDecoderIllumination(bool persist) {
    TrevanoM_->disableDecoderIllumination_(persist);
}
void Trevano::disableAllSymbologiesPersistSetting(bool persist) {
    TrevanoM_->disableAllSymbologiesPersistSetting_(persist);
}
void Trevano::setDecoderUPCAConfiguration(UPCA& upca, bool persist) {
    TrevanoM_->setDecoderUPCAConfiguration_(upca, persist);
}
void Trevano::setDecoderEAN13Configuration(EAN13& ean13, bool persist) {
    TrevanoM_->setDecoderEAN13Configuration_(ean13, persist);
}
void Trevano::setDecoderUPCE0Configuration(UPCE0& upce0, bool persist) {
    TrevanoM_->setDecoderUPCE0Configuration_(upce0, persist);
}
void Trevano::setDecoderEAN8Configuration(EAN8& ean8, bool persist) {
    TrevanoM_->setDecoderEAN8Configuration_(ean8, persist);
}
void Trevano::setDecoderCodabarConfiguration(Codabar& codabar, bool persist) {
    TrevanoM_->setDecoderCodabarConfiguration_(codabar, persist);
}
void Trevano::setDecoderCode39Configuration(Code39& code39, bool persist) {
    TrevanoM_->setDecoderCode39Configuration_(code39, persist);
}
void Trevano::setDecoderInterleaved2of5Configuration(Interleaved2of5& interleaved2of5,
                                                     bool persist) {
    TrevanoM_->setDecoderInterleaved2of5Configuration_(interleaved2of5, persist);
}
void Trevano::setDecoderNEC2of5Configuration(NEC2of5& nec2of5, bool persist) {
    TrevanoM_->setDecoderNEC2of5Configuration_(nec2of5, persist);
}
void Trevano::setDecoderCode93Configuration(Code93& code93, bool persist) {
    TrevanoM_->setDecoderCode93Configuration_(code93, persist);
}
void Trevano::setDecoderStraight2of5IndustrialConfiguration(
    Straight2of5Industrial& straight2of5Industrial, bool persist) {
    TrevanoM_->setDecoderStraight2of5IndustrialConfiguration_(straight2of5Industrial, persist);
}
void Trevano::setDecoderStraight2of5IATAConfiguration(Straight2of5IATA& straight2of5IATA,
                                                      bool persist) {
    TrevanoM_->setDecoderStraight2of5IATAConfiguration_(straight2of5IATA, persist);
}
void Trevano::setDecoderMatrix2of5Configuration(Matrix2of5& matrix2of5, bool persist) {
    TrevanoM_->setDecoderMatrix2of5Configuration_(matrix2of5, persist);
}
void Trevano::setDecoderCode11Configuration(Code11& code11, bool persist) {
    TrevanoM_->setDecoderCode11Configuration_(code11, persist);
}
void Trevano::setDecoderCode128Configuration(Code128& code128, bool persist) {
    TrevanoM_->setDecoderCode128Configuration_(code128, persist);
}
void Trevano::setDecoderGS1_128Configuration(GS1_128& gs1_128, bool persist) {
    TrevanoM_->setDecoderGS1_128Configuration_(gs1_128, persist);
}
void Trevano::setDecoderTelepenConfiguration(Telepen& telepen, bool persist) {
    TrevanoM_->setDecoderTelepenConfiguration_(telepen, persist);
}
void Trevano::setDecoderMSIConfiguration(MSI& msi, bool persist) {
    TrevanoM_->setDecoderMSIConfiguration_(msi, persist);
}
void Trevano::setDecoderGS1DataBarOmnidirectionalConfiguration(
    GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool persist) {
    TrevanoM_->setDecoderGS1DataBarOmnidirectionalConfiguration_(gs1DataBarOmnidirectional,
                                                                 persist);
}
void Trevano::setDecoderGS1DataBarLimitedConfiguration(GS1DataBarLimited& gs1DataBarLimited,
                                                       bool persist) {
    TrevanoM_->setDecoderGS1DataBarLimitedConfiguration_(gs1DataBarLimited, persist);
}
void Trevano::setDecoderGS1DataBarExpandedConfiguration(GS1DataBarExpanded& gs1DataBarExpanded,
                                                        bool persist) {
    TrevanoM_->setDecoderGS1DataBarExpandedConfiguration_(gs1DataBarExpanded, persist);
}
void Trevano::setDecoderCodablockAConfiguration(CodablockA& codablockA, bool persist) {
    TrevanoM_->setDecoderCodablockAConfiguration_(codablockA, persist);
}
void Trevano::setDecoderCodablockFConfiguration(CodablockF& codablockF, bool persist) {
    TrevanoM_->setDecoderCodablockFConfiguration_(codablockF, persist);
}
void Trevano::setDecoderPDF417Configuration(PDF417& pdf417, bool persist) {
    TrevanoM_->setDecoderPDF417Configuration_(pdf417, persist);
}
void Trevano::setDecoderDataMatrixConfiguration(DataMatrix& dataMatrix, bool persist) {
    TrevanoM_->setDecoderDataMatrixConfiguration_(dataMatrix, persist);
}
void Trevano::setDecoderMaxiCodeConfiguration(MaxiCode& maxiCode, bool persist) {
    TrevanoM_->setDecoderMaxiCodeConfiguration_(maxiCode, persist);
}
void Trevano::setDecoderAztecConfiguration(Aztec& aztec, bool persist) {
    TrevanoM_->setDecoderAztecConfiguration_(aztec, persist);
}
void Trevano::setDecoderChineseSensibleConfiguration(ChineseSensible& chineseSensible,
                                                     bool persist) {
    TrevanoM_->setDecoderChineseSensibleConfiguration_(chineseSensible, persist);
}
void Trevano::setDecoderMicroPDF417Configuration(MicroPDF417& microPDF417, bool persist) {
    TrevanoM_->setDecoderMicroPDF417Configuration_(microPDF417, persist);
}
void Trevano::setDecoderTCIFLinkedCode39Configuration(TCIFLinkedCode39& tcifLinkedCode39,
                                                      bool persist) {
    TrevanoM_->setDecoderTCIFLinkedCode39Configuration_(tcifLinkedCode39, persist);
}
bool Trevano::isOptimizedForMobilePhoneReading() {
    return TrevanoM_->isOptimizedForMobilePhoneReading_();
}
void Trevano::sledProtocolDidReady(const host::Notification& notification) {
    TrevanoM_->sledProtocolDidReady_(notification);
}
void Trevano::setDecoderQRCodeConfiguration(QRCode& qrCode, bool persist) {
    TrevanoM_->setDecoderQRCodeConfiguration_(qrCode, persist);
}
void Trevano::requestDecoderSoftwareRevision() {
    TrevanoM_->requestDecoderSoftwareRevision_();
}
void Trevano::requestEngineSerialNumber() {
    TrevanoM_->requestEngineSerialNumber_();
}
void Trevano::requestDecoderEnhancedManualTriggerModeStatus() {
    TrevanoM_->requestDecoderEnhancedManualTriggerModeStatus_();
}
void Trevano::decoderPassThrough(const Bytes& data, bool returnData) {
    TrevanoM_->decoderPassThrough_(data, returnData);
}
void Trevano::FactoryResetting() {
    TrevanoM_->FactoryResetting_();
}
ProtocolConnectionStatus Trevano::startMSRHardware() {
    return TrevanoM_->startMSRHardware_();
}
void Trevano::startMSRHardware(double timeout) {
    TrevanoM_->startMSRHardware_(timeout);
}
void Trevano::stopMSRHardware() {
    TrevanoM_->stopMSRHardware_();
}
bool Trevano::isMSRRunning() {
    return TrevanoM_->isMSRRunning_();
}
void Trevano::enableMSRReader() {
    TrevanoM_->enableMSRReader_();
}
void Trevano::disableMSRReader() {
    TrevanoM_->disableMSRReader_();
}
void Trevano::requestMSRFirmwareVersion() {
    TrevanoM_->requestMSRFirmwareVersion_();
}
void Trevano::requestMSRSerialNumber() {
    TrevanoM_->requestMSRSerialNumber_();
}
void Trevano::setMSRTrackSelection(TrackSelection selection) {
    TrevanoM_->setMSRTrackSelection_(selection);
}
void Trevano::requestMSRSecurityLevel() {
    TrevanoM_->requestMSRSecurityLevel_();
}
void Trevano::requestMSRTrackSettings() {
    TrevanoM_->requestMSRTrackSettings_();
}
void Trevano::msrPassThrough(const Bytes& data, bool returnData) {
    TrevanoM_->msrPassThrough_(data, returnData);
}
void Trevano::enableMSRCrypto(KeyManagementType keyType, EncryptionSetting setting) {
    TrevanoM_->enableMSRCrypto_(keyType, setting);
}
void Trevano::queryHIDTimeout() {
    TrevanoM_->queryHIDTimeout_();
}
void Trevano::setHIDTimeout(int timeout) {
    TrevanoM_->setHIDTimeout_(timeout);
}
void Trevano::requestBatteryVoltage() {
    TrevanoM_->requestBatteryVoltage_();
}
void Trevano::requestChargeStatus() {
    TrevanoM_->requestChargeStatus_();
}
void Trevano::requestPMMfgBlockData() {
    TrevanoM_->requestPMMfgBlockData_();
}
ProtocolConnectionStatus Trevano::startPMHardware() {
    return TrevanoM_->startPMHardware_();
}
void Trevano::startPMHardware(double timeout) {
    TrevanoM_->startPMHardware_(timeout);
}
void Trevano::stopPMHardware() {
    TrevanoM_->stopPMHardware_();
}
void Trevano::stopbatterymonitor() {
    TrevanoM_->stopbatterymonitor_();
}
void Trevano::forceBatteryLowShutdown() {
    TrevanoM_->forceBatteryLowShutdown_();
}
void Trevano::enableBatteryQuery() {
    TrevanoM_->enableBatteryQuery_();
}
void Trevano::disableBatteryQuery() {
    TrevanoM_->disableBatteryQuery_();
}
void Trevano::activateHID() {
    TrevanoM_->activateHID_();
}
void Trevano::deActivateHID() {
    TrevanoM_->deActivateHID_();
}
void Trevano::unLockHIDMode() {
    TrevanoM_->unLockHIDMode_();
}
void Trevano::lockHIDMode() {
    TrevanoM_->lockHIDMode_();
}
void Trevano::requestHIDStatus() {
    TrevanoM_->requestHIDStatus_();
}
void Trevano::updatefirmware(const Bytes& updata) {
    TrevanoM_->updatefirmware_(updata);
}
void Trevano::enableUpdateFirmware() {
    TrevanoM_->enableUpdateFirmware_();
}
std::optional<SledFirmwareHeader> Trevano::getfwHeader(const std::string& filePath) {
    return TrevanoM_->getfwHeader_(filePath);
}
void Trevano::disableUpdateFirmware() {
    TrevanoM_->disableUpdateFirmware_();
}
void Trevano::feedbackBatteryQuery() {
    TrevanoM_->feedbackBatteryQuery_();
}
void Trevano::enableTriggerKey() {
    TrevanoM_->enableTriggerKey_();
}
void Trevano::disableTriggerKey() {
    TrevanoM_->disableTriggerKey_();
}
TriggerKeyStatus Trevano::requestTriggerKeyStatus() {
    return TrevanoM_->requestTriggerKeyStatus_();
}
void Trevano::setSolvaniHIDCharger(bool enableCharge, int start, int stop, int sledLimitPower) {
    TrevanoM_->setSolvaniHIDCharger_(enableCharge, start, stop, sledLimitPower);
}
void Trevano::sledDidConnect(const host::Notification& notification) {
    TrevanoM_->sledDidConnect_(notification);
}
void Trevano::sledDidDisconnect(const host::Notification& notification) {
    TrevanoM_->sledDidDisconnect_(notification);
}
void Trevano::removeDeadDelegateNodes() {
    TrevanoM_->removeDeadDelegateNodes_();
}
ProtocolConnectionStatus Trevano::connectProtocol(const std::string& protocol) {
    return TrevanoM_->connectProtocol_(protocol);
}
void Trevano::disconnectProtocol(const std::string& protocol) {
    TrevanoM_->disconnectProtocol_(protocol);
}
void Trevano::suppressConnectionEventsWithDuration(double seconds) {
    TrevanoM_->suppressConnectionEventsWithDuration_(seconds);
}
void Trevano::receivedAccessoryData(const host::Notification& notification) {
    TrevanoM_->receivedAccessoryData_(notification);
}
void Trevano::enteringBackground(const host::Notification& notification) {
    TrevanoM_->enteringBackground_(notification);
}
void Trevano::enteringForeground(const host::Notification& notification) {
    TrevanoM_->enteringForeground_(notification);
}
void Trevano::queryBatteryType() {
    TrevanoM_->queryBatteryType_();
}
void Trevano::queryBatteryDetailInfo() {
    TrevanoM_->queryBatteryDetailInfo_();
}
void Trevano::queryBatteryAuthStatus() {
    TrevanoM_->queryBatteryAuthStatus_();
}
void Trevano::setBatteryNotificationTime(long seconds) {
    TrevanoM_->setBatteryNotificationTime_(seconds);
}
void Trevano::setBatteryChargingForAppleDevice(const solvaniBatteryCharger& charger) {
    TrevanoM_->setBatteryChargingForAppleDevice_(charger);
}
void Trevano::queryBatteryChargingStatus() {
    TrevanoM_->queryBatteryChargingStatus_();
}
void Trevano::setMSRHID(bool activate) {
    TrevanoM_->setMSRHID_(activate);
}
void Trevano::queryMSRHIDMode() {
    TrevanoM_->queryMSRHIDMode_();
}
void Trevano::setLedScheme(bool defaultScheme) {
    TrevanoM_->setLedScheme_(defaultScheme);
}
void Trevano::esdSecurityQuery(bool normal) {
    TrevanoM_->esdSecurityQuery_(normal);
}

}  // namespace trevano
