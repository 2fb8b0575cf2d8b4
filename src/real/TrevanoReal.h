#pragma once

// The real-sled backend: opens one channel per protocol on the attached accessory, writes the
// commands the builders make, and routes what the sled sends to the protocol's data processor.
//
// Threading: main thread only, except that an MSR connect may run on another thread while an MSR
// disconnect is in progress (it waits for the disconnect to end).

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "public/BackendProperties.h"
#include "trevano/TrevanoProtocol.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

class TrevanoReal final : public BackendProperties, public BatteryStatusManagerProtocol {
public:
    TrevanoReal();
    ~TrevanoReal() override;
    TrevanoReal(const TrevanoReal&) = delete;
    TrevanoReal& operator=(const TrevanoReal&) = delete;

    void enableTrevanoDebug_(bool enable) override;
    void addTrevanoDelegate_(const DelegatePointer& delegate) override;
    void removeTrevanoDelegate_(const DelegatePointer& delegate) override;
    std::string getTrevanoName_() override;
    std::string getTrevanoModelNumber_() override;
    std::string getTrevanoSerialNumber_() override;
    std::string getTrevanoFirmwareRevision_() override;
    std::string getTrevanoHardwareRevision_() override;
    std::string getTrevanoManufacturer_() override;
    std::string getSDKbuildNumber_() override;
    std::string getSDKshortVersion_() override;
    std::string getSDKfullVersion_() override;
    ProtocolConnectionStatus startDecoderHardware_() override;
    void startDecoderHardware_(double timeout) override;
    void stopDecoderHardware_() override;
    bool isDecoderRunning_() override;
    bool isSledProtocolReady_(const std::string& protocolstr) override;
    void startDecoderScanning_() override;
    void stopDecoderScanning_() override;
    void enableDecoderScanning_() override;
    void disableDecoderScanning_() override;
    void enableDecoderPowerUpBeep_(bool enabled) override;
    void requestDecoderPowerUpBeepStatus_() override;
    void requestDecoderSerialNumber_() override;
    void enableDecoderTriggerClick_(bool enabled, bool persist) override;
    void requestDecoderTriggerClickStatus_() override;
    void enableDecoderBeeperForGoodRead_(bool enable, bool persist) override;
    void requestDecoderBeeperForGoodReadStatus_() override;
    void setDecoderGoodReadBeeperVolume_(BeeperVolume beeperVolume, bool persist) override;
    void requestDecoderGoodReadBeeperVolumeStatus_() override;
    void setDecoderBeeperPitchGoodRead_(BeeperPitch beeperPitch, bool persist) override;
    void requestDecoderBeeperPitchGoodReadStatus_() override;
    void setDecoderBeeperPitchError_(BeeperErrorPitch beeperPitch, bool persist) override;
    void requestDecoderBeeperPitchErrorStatus_() override;
    void setDecoderBeeperDurationGoodRead_(BeeperDuration beeperDuration, bool persist) override;
    void requestDecoderBeeperDurationGoodReadStatus_() override;
    void setDecoderNumberOfBeepsGoodRead_(int numberOfBeeps, bool persist) override;
    void requestDecoderNumberOfBeepsGoodReadStatus_() override;
    void setDecoderNumberOfBeepsError_(int numberOfBeeps, bool persist) override;
    void requestDecoderNumberOfBeepsErrorStatus_() override;
    void setDecoderGoodReadDelayInMilliSeconds_(int delay, bool persist) override;
    void requestDecoderGoodReadDelayInMilliSecondsStatus_() override;
    void enableDecoderEnhancedManualTriggerMode_(bool enable, bool persist) override;
    void setDecoderSerialTriggerTimeoutInMilliSeconds_(int timeout, bool persist) override;
    void requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_() override;
    void enableDecoderOptimizationsForMobilePhoneReading_(bool enable, bool persist) override;
    void enableDecoderInterlacedAimerMode_(bool enable, bool persist) override;
    void requestDecoderInterlacedAimerModeStatus_() override;
    void enableDecoderPreferredSymbology_(bool enable, bool persist) override;
    void requestDecoderPreferredSymbologyStatus_() override;
    void setDecoderPreferredSymbologyToDefaultPersistSetting_(bool persist) override;
    void setDecoderPreferredSymbologyTimeoutInMilliSeconds_(int timeout, bool persist) override;
    void requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_() override;
    void setDecoderHighPrioritySymbology_(Symbology symbology, bool persist) override;
    void requestDecoderHighPrioritySymbologyStatus_() override;
    void setDecoderLowPrioritySymbology_(Symbology symbology, bool persist) override;
    void requestDecoderLowPrioritySymbologyStatus_() override;
    void enableDecoderCentering_(bool enable, bool persist) override;
    void requestDecoderCenteringStatus_() override;
    void setDecoderTopOfCenteringWindow_(int locationAsPercent, bool persist) override;
    void requestDecoderTopOfCenteringWindowStatus_() override;
    void setDecoderBottomOfCenteringWindow_(int locationAsPercent, bool persist) override;
    void requestDecoderBottomOfCenteringWindowStatus_() override;
    void setDecoderLeftOfCenteringWindow_(int locationAsPercent, bool persist) override;
    void requestDecoderLeftOfCenteringWindowStatus_() override;
    void setDecoderRightOfCenteringWindow_(int locationAsPercent, bool persist) override;
    void requestDecoderRightOfCenteringWindowStatus_() override;
    void requestDecoderRevision_() override;
    void requestDecoderDriverRevision_() override;
    void enableAllSymbologiesPersistSetting_(bool persist) override;
    void enableDecoderAimer_(bool persist) override;
    void disableDecoderAimer_(bool persist) override;
    void enableDecoderIllumination_(bool persist) override;
    void disableDecoderIllumination_(bool persist) override;
    void disableAllSymbologiesPersistSetting_(bool persist) override;
    void setDecoderUPCAConfiguration_(UPCA& upca, bool persist) override;
    void setDecoderEAN13Configuration_(EAN13& ean13, bool persist) override;
    void setDecoderUPCE0Configuration_(UPCE0& upce0, bool persist) override;
    void setDecoderEAN8Configuration_(EAN8& ean8, bool persist) override;
    void setDecoderCodabarConfiguration_(Codabar& codabar, bool persist) override;
    void setDecoderCode39Configuration_(Code39& code39, bool persist) override;
    void setDecoderInterleaved2of5Configuration_(Interleaved2of5& interleaved2of5,
                                                 bool persist) override;
    void setDecoderNEC2of5Configuration_(NEC2of5& nec2of5, bool persist) override;
    void setDecoderCode93Configuration_(Code93& code93, bool persist) override;
    void setDecoderStraight2of5IndustrialConfiguration_(
        Straight2of5Industrial& straight2of5Industrial, bool persist) override;
    void setDecoderStraight2of5IATAConfiguration_(Straight2of5IATA& straight2of5IATA,
                                                  bool persist) override;
    void setDecoderMatrix2of5Configuration_(Matrix2of5& matrix2of5, bool persist) override;
    void setDecoderCode11Configuration_(Code11& code11, bool persist) override;
    void setDecoderCode128Configuration_(Code128& code128, bool persist) override;
    void setDecoderGS1_128Configuration_(GS1_128& gs1_128, bool persist) override;
    void setDecoderTelepenConfiguration_(Telepen& telepen, bool persist) override;
    void setDecoderMSIConfiguration_(MSI& msi, bool persist) override;
    void setDecoderGS1DataBarOmnidirectionalConfiguration_(
        GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool persist) override;
    void setDecoderGS1DataBarLimitedConfiguration_(GS1DataBarLimited& gs1DataBarLimited,
                                                   bool persist) override;
    void setDecoderGS1DataBarExpandedConfiguration_(GS1DataBarExpanded& gs1DataBarExpanded,
                                                    bool persist) override;
    void setDecoderCodablockAConfiguration_(CodablockA& codablockA, bool persist) override;
    void setDecoderCodablockFConfiguration_(CodablockF& codablockF, bool persist) override;
    void setDecoderPDF417Configuration_(PDF417& pdf417, bool persist) override;
    void setDecoderDataMatrixConfiguration_(DataMatrix& dataMatrix, bool persist) override;
    void setDecoderMaxiCodeConfiguration_(MaxiCode& maxiCode, bool persist) override;
    void setDecoderAztecConfiguration_(Aztec& aztec, bool persist) override;
    void setDecoderChineseSensibleConfiguration_(ChineseSensible& chineseSensible,
                                                 bool persist) override;
    void setDecoderMicroPDF417Configuration_(MicroPDF417& microPDF417, bool persist) override;
    void setDecoderTCIFLinkedCode39Configuration_(TCIFLinkedCode39& tcifLinkedCode39,
                                                  bool persist) override;
    bool isOptimizedForMobilePhoneReading_() override;
    void sledProtocolDidReady_(const host::Notification& notification) override;
    void setDecoderQRCodeConfiguration_(QRCode& qrCode, bool persist) override;
    void requestDecoderSoftwareRevision_() override;
    void requestEngineSerialNumber_() override;
    void requestDecoderEnhancedManualTriggerModeStatus_() override;
    void decoderPassThrough_(const Bytes& data, bool returnData) override;
    void FactoryResetting_() override;
    ProtocolConnectionStatus startMSRHardware_() override;
    void startMSRHardware_(double timeout) override;
    void stopMSRHardware_() override;
    bool isMSRRunning_() override;
    void enableMSRReader_() override;
    void disableMSRReader_() override;
    void requestMSRFirmwareVersion_() override;
    void requestMSRSerialNumber_() override;
    void setMSRTrackSelection_(TrackSelection selection) override;
    void requestMSRSecurityLevel_() override;
    void requestMSRTrackSettings_() override;
    void msrPassThrough_(const Bytes& data, bool returnData) override;
    void enableMSRCrypto_(KeyManagementType keyType, EncryptionSetting setting) override;
    ChargeStatus getChargeStatus_() override;
    BatteryStatus getBatteryStatus_() override;
    void queryHIDTimeout_() override;
    void setHIDTimeout_(int timeout) override;
    void requestBatteryVoltage_() override;
    void chargeBatteryThreshold_(int min, int max) override;
    void requestChargeStatus_() override;
    void requestPMMfgBlockData_() override;
    ProtocolConnectionStatus startPMHardware_() override;
    void startPMHardware_(double timeout) override;
    void stopPMHardware_() override;
    void stopbatterymonitor_() override;
    void forceBatteryLowShutdown_() override;
    bool debug_() override;
    void enableBatteryQuery_() override;
    void disableBatteryQuery_() override;
    void activateHID_() override;
    void deActivateHID_() override;
    void unLockHIDMode_() override;
    void lockHIDMode_() override;
    void requestHIDStatus_() override;
    void updatefirmware_(const Bytes& updata) override;
    void enableUpdateFirmware_() override;
    std::optional<SledFirmwareHeader> getfwHeader_(const std::string& filePath) override;
    void startUpgradefirmware_(const std::string& filePath) override;
    void disableUpdateFirmware_() override;
    void feedbackBatteryQuery_() override;
    void enableTriggerKey_() override;
    void disableTriggerKey_() override;
    TriggerKeyStatus requestTriggerKeyStatus_() override;
    void setSolvaniHIDCharger_(bool enableCharge, int start, int stop, int sledLimitPower) override;
    void sledDidConnect_(const host::Notification& notification) override;
    void sledDidDisconnect_(const host::Notification& notification) override;
    void removeDeadDelegateNodes_() override;
    ProtocolConnectionStatus connectProtocol_(const std::string& protocol) override;
    void disconnectProtocol_(const std::string& protocol) override;
    void suppressConnectionEventsWithDuration_(double seconds) override;
    void receivedAccessoryData_(const host::Notification& notification) override;
    std::shared_ptr<ProtocolController> getDecoderController_() override;
    std::shared_ptr<ProtocolController> getMSRController_() override;
    std::shared_ptr<ProtocolController> getPMController_() override;
    void lowBatteryShutoff() override;
    void enteringBackground_(const host::Notification& notification) override;
    void enteringForeground_(const host::Notification& notification) override;
    void queryBatteryType_() override;
    void queryBatteryDetailInfo_() override;
    void queryBatteryAuthStatus_() override;
    void setBatteryNotificationTime_(long seconds) override;
    void setBatteryChargingForAppleDevice_(const solvaniBatteryCharger& charger) override;
    void queryBatteryChargingStatus_() override;
    void setMSRHID_(bool activate) override;
    void queryMSRHIDMode_() override;
    void setLedScheme_(bool defaultScheme) override;
    void esdSecurityQuery_(bool normal) override;

    // The first connected accessory that offers the PM protocol, or none.
    static std::shared_ptr<host::Accessory> sledAccessory();

private:
    // State and helpers of the decoder operations (TrevanoRealDecoder.cpp).
public:
    // Rewrites caller-built decoder commands for a pass-through: the marker query goes in front
    // (so the answer can be recognised) and the message header is switched back on behind a
    // factory default. None when data has fewer than 4 bytes.
    static std::optional<Bytes> dealWithPassthroughData(const Bytes& data);

private:
    // Writes a command on the decoder channel while the decoder is running.
    void writeDecoderCommand(const Bytes& command, RequestType type);

    // State and helpers of the MSR operations (TrevanoRealMSR.cpp).
    // Places `record`, if any, on the MSR processor's queue, then queues `message` on the MSR
    // channel tagged `writeKind`; does nothing at all while the MSR is closing or not running.
    void sendMSRRequest(std::optional<RequestType> record, const Bytes& message,
                        RequestType writeKind);

    // State and helpers of the power-management operations (TrevanoRealPM.cpp).
public:
    // Stores the HID mode in the sled's HID setting record and sends the record.
    void setSolvaniHID(bool enable);

private:
    // Whether the trigger key should be on; survives disconnects (the backend lives as long as the
    // facade).
    TriggerKeyStatus triggerKeyStatus_ = TriggerKeyStatusEnabled;
    // Queues one packet on the PM channel; dropped when the channel is not open.
    void writePM(const Bytes& packet, RequestType type);
    // Sets the record's checksum and sends it with setHIDdata.
    void sendHIDSetting(RequestType type);
    // The trigger-key firmware test; tells the delegates when the sled cannot toggle the key.
    bool triggerKeyToggleSupported();

    void registerForNotificationsOnce();
    std::shared_ptr<ProtocolController> controllerFor(const std::string& protocol) const;
    void closeChannel(const std::string& protocol);
    std::string identityField(std::string (*field)(const host::Accessory&)) const;

    // Guards the tasks this backend queues against outliving it.
    std::shared_ptr<bool> alive_;
    // The notifications this backend follows, from its first delegate on; they end with it.
    std::vector<host::Observation> observations_;
};

}  // namespace trevano
