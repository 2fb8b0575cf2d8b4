#pragma once

// The backend interface: every operation and property that both backends (the real sled and
// the emulated one) provide. The facade Trevano forwards to it; applications use the facade.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "trevano/ProtocolController.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/Types.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

class BatteryStatusAdapter;
class UpgradefirmwareManager;

// The open channels, one per connected protocol, keyed by protocol string.
using ProtocolControllerMap = std::map<std::string, std::shared_ptr<ProtocolController>>;

class TrevanoProtocol {
public:
    virtual ~TrevanoProtocol() = default;

    virtual void enableTrevanoDebug_(bool enable) = 0;
    virtual void addTrevanoDelegate_(const DelegatePointer& delegate) = 0;
    virtual void removeTrevanoDelegate_(const DelegatePointer& delegate) = 0;
    virtual std::string getTrevanoName_() = 0;
    virtual std::string getTrevanoModelNumber_() = 0;
    virtual std::string getTrevanoSerialNumber_() = 0;
    virtual std::string getTrevanoFirmwareRevision_() = 0;
    virtual std::string getTrevanoHardwareRevision_() = 0;
    virtual std::string getTrevanoManufacturer_() = 0;
    virtual std::string getSDKbuildNumber_() = 0;
    virtual std::string getSDKshortVersion_() = 0;
    virtual std::string getSDKfullVersion_() = 0;
    virtual ProtocolConnectionStatus startDecoderHardware_() = 0;
    virtual void startDecoderHardware_(double timeout) = 0;
    virtual void stopDecoderHardware_() = 0;
    virtual bool isDecoderRunning_() = 0;
    virtual bool isSledProtocolReady_(const std::string& protocolstr) = 0;
    virtual void startDecoderScanning_() = 0;
    virtual void stopDecoderScanning_() = 0;
    virtual void enableDecoderScanning_() = 0;
    virtual void disableDecoderScanning_() = 0;
    virtual void enableDecoderPowerUpBeep_(bool enabled) = 0;
    virtual void requestDecoderPowerUpBeepStatus_() = 0;
    virtual void requestDecoderSerialNumber_() = 0;
    virtual void enableDecoderTriggerClick_(bool enabled, bool persist) = 0;
    virtual void requestDecoderTriggerClickStatus_() = 0;
    virtual void enableDecoderBeeperForGoodRead_(bool enable, bool persist) = 0;
    virtual void requestDecoderBeeperForGoodReadStatus_() = 0;
    virtual void setDecoderGoodReadBeeperVolume_(BeeperVolume beeperVolume, bool persist) = 0;
    virtual void requestDecoderGoodReadBeeperVolumeStatus_() = 0;
    virtual void setDecoderBeeperPitchGoodRead_(BeeperPitch beeperPitch, bool persist) = 0;
    virtual void requestDecoderBeeperPitchGoodReadStatus_() = 0;
    virtual void setDecoderBeeperPitchError_(BeeperErrorPitch beeperPitch, bool persist) = 0;
    virtual void requestDecoderBeeperPitchErrorStatus_() = 0;
    virtual void setDecoderBeeperDurationGoodRead_(BeeperDuration beeperDuration, bool persist) = 0;
    virtual void requestDecoderBeeperDurationGoodReadStatus_() = 0;
    virtual void setDecoderNumberOfBeepsGoodRead_(int numberOfBeeps, bool persist) = 0;
    virtual void requestDecoderNumberOfBeepsGoodReadStatus_() = 0;
    virtual void setDecoderNumberOfBeepsError_(int numberOfBeeps, bool persist) = 0;
    virtual void requestDecoderNumberOfBeepsErrorStatus_() = 0;
    virtual void setDecoderGoodReadDelayInMilliSeconds_(int delay, bool persist) = 0;
    virtual void requestDecoderGoodReadDelayInMilliSecondsStatus_() = 0;
    virtual void enableDecoderEnhancedManualTriggerMode_(bool enable, bool persist) = 0;
    virtual void setDecoderSerialTriggerTimeoutInMilliSeconds_(int timeout, bool persist) = 0;
    virtual void requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_() = 0;
    virtual void enableDecoderOptimizationsForMobilePhoneReading_(bool enable, bool persist) = 0;
    virtual void enableDecoderInterlacedAimerMode_(bool enable, bool persist) = 0;
    virtual void requestDecoderInterlacedAimerModeStatus_() = 0;
    virtual void enableDecoderPreferredSymbology_(bool enable, bool persist) = 0;
    virtual void requestDecoderPreferredSymbologyStatus_() = 0;
    virtual void setDecoderPreferredSymbologyToDefaultPersistSetting_(bool persist) = 0;
    virtual void setDecoderPreferredSymbologyTimeoutInMilliSeconds_(int timeout, bool persist) = 0;
    virtual void requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_() = 0;
    virtual void setDecoderHighPrioritySymbology_(Symbology symbology, bool persist) = 0;
    virtual void requestDecoderHighPrioritySymbologyStatus_() = 0;
    virtual void setDecoderLowPrioritySymbology_(Symbology symbology, bool persist) = 0;
    virtual void requestDecoderLowPrioritySymbologyStatus_() = 0;
    virtual void enableDecoderCentering_(bool enable, bool persist) = 0;
    virtual void requestDecoderCenteringStatus_() = 0;
    virtual void setDecoderTopOfCenteringWindow_(int locationAsPercent, bool persist) = 0;
    virtual void requestDecoderTopOfCenteringWindowStatus_() = 0;
    virtual void setDecoderBottomOfCenteringWindow_(int locationAsPercent, bool persist) = 0;
    virtual void requestDecoderBottomOfCenteringWindowStatus_() = 0;
    virtual void setDecoderLeftOfCenteringWindow_(int locationAsPercent, bool persist) = 0;
    virtual void requestDecoderLeftOfCenteringWindowStatus_() = 0;
    virtual void setDecoderRightOfCenteringWindow_(int locationAsPercent, bool persist) = 0;
    virtual void requestDecoderRightOfCenteringWindowStatus_() = 0;
    virtual void requestDecoderRevision_() = 0;
    virtual void requestDecoderDriverRevision_() = 0;
    virtual void enableAllSymbologiesPersistSetting_(bool persist) = 0;
    virtual void enableDecoderAimer_(bool persist) = 0;
    virtual void disableDecoderAimer_(bool persist) = 0;
    virtual void enableDecoderIllumination_(bool persist) = 0;
    virtual void disableDecoderIllumination_(bool persist) = 0;
    virtual void disableAllSymbologiesPersistSetting_(bool persist) = 0;
    virtual void setDecoderUPCAConfiguration_(UPCA& upca, bool persist) = 0;
    virtual void setDecoderEAN13Configuration_(EAN13& ean13, bool persist) = 0;
    virtual void setDecoderUPCE0Configuration_(UPCE0& upce0, bool persist) = 0;
    virtual void setDecoderEAN8Configuration_(EAN8& ean8, bool persist) = 0;
    virtual void setDecoderCodabarConfiguration_(Codabar& codabar, bool persist) = 0;
    virtual void setDecoderCode39Configuration_(Code39& code39, bool persist) = 0;
    virtual void setDecoderInterleaved2of5Configuration_(Interleaved2of5& interleaved2of5,
                                                         bool persist) = 0;
    virtual void setDecoderNEC2of5Configuration_(NEC2of5& nec2of5, bool persist) = 0;
    virtual void setDecoderCode93Configuration_(Code93& code93, bool persist) = 0;
    virtual void setDecoderStraight2of5IndustrialConfiguration_(
        Straight2of5Industrial& straight2of5Industrial, bool persist) = 0;
    virtual void setDecoderStraight2of5IATAConfiguration_(Straight2of5IATA& straight2of5IATA,
                                                          bool persist) = 0;
    virtual void setDecoderMatrix2of5Configuration_(Matrix2of5& matrix2of5, bool persist) = 0;
    virtual void setDecoderCode11Configuration_(Code11& code11, bool persist) = 0;
    virtual void setDecoderCode128Configuration_(Code128& code128, bool persist) = 0;
    virtual void setDecoderGS1_128Configuration_(GS1_128& gs1_128, bool persist) = 0;
    virtual void setDecoderTelepenConfiguration_(Telepen& telepen, bool persist) = 0;
    virtual void setDecoderMSIConfiguration_(MSI& msi, bool persist) = 0;
    virtual void setDecoderGS1DataBarOmnidirectionalConfiguration_(
        GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool persist) = 0;
    virtual void setDecoderGS1DataBarLimitedConfiguration_(GS1DataBarLimited& gs1DataBarLimited,
                                                           bool persist) = 0;
    virtual void setDecoderGS1DataBarExpandedConfiguration_(GS1DataBarExpanded& gs1DataBarExpanded,
                                                            bool persist) = 0;
    virtual void setDecoderCodablockAConfiguration_(CodablockA& codablockA, bool persist) = 0;
    virtual void setDecoderCodablockFConfiguration_(CodablockF& codablockF, bool persist) = 0;
    virtual void setDecoderPDF417Configuration_(PDF417& pdf417, bool persist) = 0;
    virtual void setDecoderDataMatrixConfiguration_(DataMatrix& dataMatrix, bool persist) = 0;
    virtual void setDecoderMaxiCodeConfiguration_(MaxiCode& maxiCode, bool persist) = 0;
    virtual void setDecoderAztecConfiguration_(Aztec& aztec, bool persist) = 0;
    virtual void setDecoderChineseSensibleConfiguration_(ChineseSensible& chineseSensible,
                                                         bool persist) = 0;
    virtual void setDecoderMicroPDF417Configuration_(MicroPDF417& microPDF417, bool persist) = 0;
    virtual void setDecoderTCIFLinkedCode39Configuration_(TCIFLinkedCode39& tcifLinkedCode39,
                                                          bool persist) = 0;
    virtual bool isOptimizedForMobilePhoneReading_() = 0;
    virtual void sledProtocolDidReady_(const host::Notification& notification) = 0;
    virtual void setDecoderQRCodeConfiguration_(QRCode& qrCode, bool persist) = 0;
    virtual void requestDecoderSoftwareRevision_() = 0;
    virtual void requestEngineSerialNumber_() = 0;
    virtual void requestDecoderEnhancedManualTriggerModeStatus_() = 0;
    virtual void decoderPassThrough_(const Bytes& data, bool returnData) = 0;
    virtual void FactoryResetting_() = 0;
    virtual ProtocolConnectionStatus startMSRHardware_() = 0;
    virtual void startMSRHardware_(double timeout) = 0;
    virtual void stopMSRHardware_() = 0;
    virtual bool isMSRRunning_() = 0;
    virtual void enableMSRReader_() = 0;
    virtual void disableMSRReader_() = 0;
    virtual void requestMSRFirmwareVersion_() = 0;
    virtual void requestMSRSerialNumber_() = 0;
    virtual void setMSRTrackSelection_(TrackSelection selection) = 0;
    virtual void requestMSRSecurityLevel_() = 0;
    virtual void requestMSRTrackSettings_() = 0;
    virtual void msrPassThrough_(const Bytes& data, bool returnData) = 0;
    virtual void enableMSRCrypto_(KeyManagementType keyType, EncryptionSetting setting) = 0;
    virtual ChargeStatus getChargeStatus_() = 0;
    virtual BatteryStatus getBatteryStatus_() = 0;
    virtual void queryHIDTimeout_() = 0;
    virtual void setHIDTimeout_(int timeout) = 0;
    virtual void requestBatteryVoltage_() = 0;
    virtual void chargeBatteryThreshold_(int min, int max) = 0;
    virtual void requestChargeStatus_() = 0;
    virtual void requestPMMfgBlockData_() = 0;
    virtual ProtocolConnectionStatus startPMHardware_() = 0;
    virtual void startPMHardware_(double timeout) = 0;
    virtual void stopPMHardware_() = 0;
    virtual void stopbatterymonitor_() = 0;
    virtual void forceBatteryLowShutdown_() = 0;
    virtual bool debug_() = 0;
    virtual void enableBatteryQuery_() = 0;
    virtual void disableBatteryQuery_() = 0;
    virtual void activateHID_() = 0;
    virtual void deActivateHID_() = 0;
    virtual void unLockHIDMode_() = 0;
    virtual void lockHIDMode_() = 0;
    virtual void requestHIDStatus_() = 0;
    virtual void updatefirmware_(const Bytes& updata) = 0;
    virtual void enableUpdateFirmware_() = 0;
    virtual std::optional<SledFirmwareHeader> getfwHeader_(const std::string& filePath) = 0;
    virtual void startUpgradefirmware_(const std::string& filePath) = 0;
    virtual void disableUpdateFirmware_() = 0;
    virtual void feedbackBatteryQuery_() = 0;
    virtual void enableTriggerKey_() = 0;
    virtual void disableTriggerKey_() = 0;
    virtual TriggerKeyStatus requestTriggerKeyStatus_() = 0;
    virtual void setSolvaniHIDCharger_(bool enableCharge, int start, int stop,
                                       int sledLimitPower) = 0;
    virtual void sledDidConnect_(const host::Notification& notification) = 0;
    virtual void sledDidDisconnect_(const host::Notification& notification) = 0;
    virtual void removeDeadDelegateNodes_() = 0;
    virtual ProtocolConnectionStatus connectProtocol_(const std::string& protocol) = 0;
    virtual void disconnectProtocol_(const std::string& protocol) = 0;
    virtual void suppressConnectionEventsWithDuration_(double seconds) = 0;
    virtual void receivedAccessoryData_(const host::Notification& notification) = 0;
    virtual std::shared_ptr<ProtocolController> getDecoderController_() = 0;
    virtual std::shared_ptr<ProtocolController> getMSRController_() = 0;
    virtual std::shared_ptr<ProtocolController> getPMController_() = 0;
    virtual void lowBatteryShutoff() = 0;
    virtual void enteringBackground_(const host::Notification& notification) = 0;
    virtual void enteringForeground_(const host::Notification& notification) = 0;
    virtual void queryBatteryType_() = 0;
    virtual void queryBatteryDetailInfo_() = 0;
    virtual void queryBatteryAuthStatus_() = 0;
    virtual void setBatteryNotificationTime_(long seconds) = 0;
    virtual void setBatteryChargingForAppleDevice_(const solvaniBatteryCharger& charger) = 0;
    virtual void queryBatteryChargingStatus_() = 0;
    virtual void setMSRHID_(bool activate) = 0;
    virtual void queryMSRHIDMode_() = 0;
    virtual void setLedScheme_(bool defaultScheme) = 0;
    virtual void esdSecurityQuery_(bool normal) = 0;

    // Properties.
    virtual std::shared_ptr<DelegateList> delegateNodeArray_() = 0;
    virtual void setDelegateNodeArray_(std::shared_ptr<DelegateList> list) = 0;
    // None until the first connect that passes the firmware checks.
    virtual std::shared_ptr<ProtocolControllerMap> protocolControllers_() = 0;
    virtual void setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> map) = 0;
    virtual bool suppressConnectionEvents_() = 0;
    virtual void setSuppressConnectionEvents_(bool suppress) = 0;
    virtual std::shared_ptr<BatteryStatusAdapter> batteryStatusAdapter_() = 0;
    virtual void setBatteryStatusAdapter_(std::shared_ptr<BatteryStatusAdapter> adapter) = 0;
    virtual std::shared_ptr<UpgradefirmwareManager> upgradefirmware_() = 0;
    virtual void setUpgradefirmware_(std::shared_ptr<UpgradefirmwareManager> manager) = 0;
    virtual bool pendingMSRShutdown_() = 0;
    virtual void setPendingMSRShutdown_(bool pending) = 0;
    virtual double msrLastSwipeTime_() = 0;
    virtual void setMsrLastSwipeTime_(double time) = 0;
    virtual bool enableDebug_() = 0;
    virtual void setEnableDebug_(bool enable) = 0;
};

// Asks a battery monitor's manager (the real backend) to shut the scanner parts down.
class BatteryStatusManagerProtocol {
public:
    virtual ~BatteryStatusManagerProtocol() = default;
    virtual void lowBatteryShutoff() = 0;
};

}  // namespace trevano
