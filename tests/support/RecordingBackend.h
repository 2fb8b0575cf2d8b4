#pragma once

// A backend that records every operation called on it (name and simple arguments), for testing the
// facade's forwarding. Results are fixed values that differ from every backend's defaults.

#include <string>
#include <vector>

#include "trevano/TrevanoProtocol.h"

namespace trevano::testing {

class RecordingBackend : public TrevanoProtocol {
public:
    std::vector<std::string> calls;
    std::vector<std::string> arguments;
    std::optional<SledFirmwareHeader> header_ = SledFirmwareHeader{1, 2, "v", "t", "d", "h"};

    void record(const char* name, std::string args) {
        calls.emplace_back(name);
        arguments.push_back(std::move(args));
    }
    static std::string str(bool v) { return v ? "true" : "false"; }
    static std::string str(const std::string& v) { return v; }
    static std::string str(double v) { return std::to_string(v); }
    static std::string str(long v) { return std::to_string(v); }
    static std::string str(int v) { return std::to_string(v); }

    void enableTrevanoDebug_(bool enable) override { record("enableTrevanoDebug_", str(enable)); }
    void addTrevanoDelegate_(const DelegatePointer& delegate) override {
        record("addTrevanoDelegate_", std::string());
        (void)delegate;
    }
    void removeTrevanoDelegate_(const DelegatePointer& delegate) override {
        record("removeTrevanoDelegate_", std::string());
        (void)delegate;
    }
    std::string getTrevanoName_() override {
        record("getTrevanoName_", std::string());
        return std::string("getTrevanoName_");
    }
    std::string getTrevanoModelNumber_() override {
        record("getTrevanoModelNumber_", std::string());
        return std::string("getTrevanoModelNumber_");
    }
    std::string getTrevanoSerialNumber_() override {
        record("getTrevanoSerialNumber_", std::string());
        return std::string("getTrevanoSerialNumber_");
    }
    std::string getTrevanoFirmwareRevision_() override {
        record("getTrevanoFirmwareRevision_", std::string());
        return std::string("getTrevanoFirmwareRevision_");
    }
    std::string getTrevanoHardwareRevision_() override {
        record("getTrevanoHardwareRevision_", std::string());
        return std::string("getTrevanoHardwareRevision_");
    }
    std::string getTrevanoManufacturer_() override {
        record("getTrevanoManufacturer_", std::string());
        return std::string("getTrevanoManufacturer_");
    }
    std::string getSDKbuildNumber_() override {
        record("getSDKbuildNumber_", std::string());
        return std::string("getSDKbuildNumber_");
    }
    std::string getSDKshortVersion_() override {
        record("getSDKshortVersion_", std::string());
        return std::string("getSDKshortVersion_");
    }
    std::string getSDKfullVersion_() override {
        record("getSDKfullVersion_", std::string());
        return std::string("getSDKfullVersion_");
    }
    ProtocolConnectionStatus startDecoderHardware_() override {
        record("startDecoderHardware_", std::string());
        return ProtocolConnectionStatusAlreadyConnected;
    }
    void startDecoderHardware_(double timeout) override {
        record("startDecoderHardware_", str(timeout));
    }
    void stopDecoderHardware_() override { record("stopDecoderHardware_", std::string()); }
    bool isDecoderRunning_() override {
        record("isDecoderRunning_", std::string());
        return true;
    }
    bool isSledProtocolReady_(const std::string& protocolstr) override {
        record("isSledProtocolReady_", str(protocolstr));
        return true;
    }
    void startDecoderScanning_() override { record("startDecoderScanning_", std::string()); }
    void stopDecoderScanning_() override { record("stopDecoderScanning_", std::string()); }
    void enableDecoderScanning_() override { record("enableDecoderScanning_", std::string()); }
    void disableDecoderScanning_() override { record("disableDecoderScanning_", std::string()); }
    void enableDecoderPowerUpBeep_(bool enabled) override {
        record("enableDecoderPowerUpBeep_", str(enabled));
    }
    void requestDecoderPowerUpBeepStatus_() override {
        record("requestDecoderPowerUpBeepStatus_", std::string());
    }
    void requestDecoderSerialNumber_() override {
        record("requestDecoderSerialNumber_", std::string());
    }
    void enableDecoderTriggerClick_(bool enabled, bool persist) override {
        record("enableDecoderTriggerClick_", str(enabled) + std::string(",") + str(persist));
    }
    void requestDecoderTriggerClickStatus_() override {
        record("requestDecoderTriggerClickStatus_", std::string());
    }
    void enableDecoderBeeperForGoodRead_(bool enable, bool persist) override {
        record("enableDecoderBeeperForGoodRead_", str(enable) + std::string(",") + str(persist));
    }
    void requestDecoderBeeperForGoodReadStatus_() override {
        record("requestDecoderBeeperForGoodReadStatus_", std::string());
    }
    void setDecoderGoodReadBeeperVolume_(BeeperVolume beeperVolume, bool persist) override {
        record("setDecoderGoodReadBeeperVolume_",
               str(beeperVolume) + std::string(",") + str(persist));
    }
    void requestDecoderGoodReadBeeperVolumeStatus_() override {
        record("requestDecoderGoodReadBeeperVolumeStatus_", std::string());
    }
    void setDecoderBeeperPitchGoodRead_(BeeperPitch beeperPitch, bool persist) override {
        record("setDecoderBeeperPitchGoodRead_",
               str(beeperPitch) + std::string(",") + str(persist));
    }
    void requestDecoderBeeperPitchGoodReadStatus_() override {
        record("requestDecoderBeeperPitchGoodReadStatus_", std::string());
    }
    void setDecoderBeeperPitchError_(BeeperErrorPitch beeperPitch, bool persist) override {
        record("setDecoderBeeperPitchError_", str(beeperPitch) + std::string(",") + str(persist));
    }
    void requestDecoderBeeperPitchErrorStatus_() override {
        record("requestDecoderBeeperPitchErrorStatus_", std::string());
    }
    void setDecoderBeeperDurationGoodRead_(BeeperDuration beeperDuration, bool persist) override {
        record("setDecoderBeeperDurationGoodRead_",
               str(beeperDuration) + std::string(",") + str(persist));
    }
    void requestDecoderBeeperDurationGoodReadStatus_() override {
        record("requestDecoderBeeperDurationGoodReadStatus_", std::string());
    }
    void setDecoderNumberOfBeepsGoodRead_(int numberOfBeeps, bool persist) override {
        record("setDecoderNumberOfBeepsGoodRead_",
               str(numberOfBeeps) + std::string(",") + str(persist));
    }
    void requestDecoderNumberOfBeepsGoodReadStatus_() override {
        record("requestDecoderNumberOfBeepsGoodReadStatus_", std::string());
    }
    void setDecoderNumberOfBeepsError_(int numberOfBeeps, bool persist) override {
        record("setDecoderNumberOfBeepsError_",
               str(numberOfBeeps) + std::string(",") + str(persist));
    }
    void requestDecoderNumberOfBeepsErrorStatus_() override {
        record("requestDecoderNumberOfBeepsErrorStatus_", std::string());
    }
    void setDecoderGoodReadDelayInMilliSeconds_(int delay, bool persist) override {
        record("setDecoderGoodReadDelayInMilliSeconds_",
               str(delay) + std::string(",") + str(persist));
    }
    void requestDecoderGoodReadDelayInMilliSecondsStatus_() override {
        record("requestDecoderGoodReadDelayInMilliSecondsStatus_", std::string());
    }
    void enableDecoderEnhancedManualTriggerMode_(bool enable, bool persist) override {
        record("enableDecoderEnhancedManualTriggerMode_",
               str(enable) + std::string(",") + str(persist));
    }
    void setDecoderSerialTriggerTimeoutInMilliSeconds_(int timeout, bool persist) override {
        record("setDecoderSerialTriggerTimeoutInMilliSeconds_",
               str(timeout) + std::string(",") + str(persist));
    }
    void requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_() override {
        record("requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_", std::string());
    }
    void enableDecoderOptimizationsForMobilePhoneReading_(bool enable, bool persist) override {
        record("enableDecoderOptimizationsForMobilePhoneReading_",
               str(enable) + std::string(",") + str(persist));
    }
    void enableDecoderInterlacedAimerMode_(bool enable, bool persist) override {
        record("enableDecoderInterlacedAimerMode_", str(enable) + std::string(",") + str(persist));
    }
    void requestDecoderInterlacedAimerModeStatus_() override {
        record("requestDecoderInterlacedAimerModeStatus_", std::string());
    }
    void enableDecoderPreferredSymbology_(bool enable, bool persist) override {
        record("enableDecoderPreferredSymbology_", str(enable) + std::string(",") + str(persist));
    }
    void requestDecoderPreferredSymbologyStatus_() override {
        record("requestDecoderPreferredSymbologyStatus_", std::string());
    }
    void setDecoderPreferredSymbologyToDefaultPersistSetting_(bool persist) override {
        record("setDecoderPreferredSymbologyToDefaultPersistSetting_", str(persist));
    }
    void setDecoderPreferredSymbologyTimeoutInMilliSeconds_(int timeout, bool persist) override {
        record("setDecoderPreferredSymbologyTimeoutInMilliSeconds_",
               str(timeout) + std::string(",") + str(persist));
    }
    void requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_() override {
        record("requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_", std::string());
    }
    void setDecoderHighPrioritySymbology_(Symbology symbology, bool persist) override {
        record("setDecoderHighPrioritySymbology_",
               str(symbology) + std::string(",") + str(persist));
    }
    void requestDecoderHighPrioritySymbologyStatus_() override {
        record("requestDecoderHighPrioritySymbologyStatus_", std::string());
    }
    void setDecoderLowPrioritySymbology_(Symbology symbology, bool persist) override {
        record("setDecoderLowPrioritySymbology_", str(symbology) + std::string(",") + str(persist));
    }
    void requestDecoderLowPrioritySymbologyStatus_() override {
        record("requestDecoderLowPrioritySymbologyStatus_", std::string());
    }
    void enableDecoderCentering_(bool enable, bool persist) override {
        record("enableDecoderCentering_", str(enable) + std::string(",") + str(persist));
    }
    void requestDecoderCenteringStatus_() override {
        record("requestDecoderCenteringStatus_", std::string());
    }
    void setDecoderTopOfCenteringWindow_(int locationAsPercent, bool persist) override {
        record("setDecoderTopOfCenteringWindow_",
               str(locationAsPercent) + std::string(",") + str(persist));
    }
    void requestDecoderTopOfCenteringWindowStatus_() override {
        record("requestDecoderTopOfCenteringWindowStatus_", std::string());
    }
    void setDecoderBottomOfCenteringWindow_(int locationAsPercent, bool persist) override {
        record("setDecoderBottomOfCenteringWindow_",
               str(locationAsPercent) + std::string(",") + str(persist));
    }
    void requestDecoderBottomOfCenteringWindowStatus_() override {
        record("requestDecoderBottomOfCenteringWindowStatus_", std::string());
    }
    void setDecoderLeftOfCenteringWindow_(int locationAsPercent, bool persist) override {
        record("setDecoderLeftOfCenteringWindow_",
               str(locationAsPercent) + std::string(",") + str(persist));
    }
    void requestDecoderLeftOfCenteringWindowStatus_() override {
        record("requestDecoderLeftOfCenteringWindowStatus_", std::string());
    }
    void setDecoderRightOfCenteringWindow_(int locationAsPercent, bool persist) override {
        record("setDecoderRightOfCenteringWindow_",
               str(locationAsPercent) + std::string(",") + str(persist));
    }
    void requestDecoderRightOfCenteringWindowStatus_() override {
        record("requestDecoderRightOfCenteringWindowStatus_", std::string());
    }
    void requestDecoderRevision_() override { record("requestDecoderRevision_", std::string()); }
    void requestDecoderDriverRevision_() override {
        record("requestDecoderDriverRevision_", std::string());
    }
    void enableAllSymbologiesPersistSetting_(bool persist) override {
        record("enableAllSymbologiesPersistSetting_", str(persist));
    }
    void enableDecoderAimer_(bool persist) override { record("enableDecoderAimer_", str(persist)); }
    void disableDecoderAimer_(bool persist) override {
        record("disableDecoderAimer_", str(persist));
    }
    void enableDecoderIllumination_(bool persist) override {
        record("enableDecoderIllumination_", str(persist));
    }
    void disableDecoderIllumination_(bool persist) override {
        record("disableDecoderIllumination_", str(persist));
    }
    void disableAllSymbologiesPersistSetting_(bool persist) override {
        record("disableAllSymbologiesPersistSetting_", str(persist));
    }
    void setDecoderUPCAConfiguration_(UPCA& upca, bool persist) override {
        record("setDecoderUPCAConfiguration_", str(persist));
        (void)upca;
    }
    void setDecoderEAN13Configuration_(EAN13& ean13, bool persist) override {
        record("setDecoderEAN13Configuration_", str(persist));
        (void)ean13;
    }
    void setDecoderUPCE0Configuration_(UPCE0& upce0, bool persist) override {
        record("setDecoderUPCE0Configuration_", str(persist));
        (void)upce0;
    }
    void setDecoderEAN8Configuration_(EAN8& ean8, bool persist) override {
        record("setDecoderEAN8Configuration_", str(persist));
        (void)ean8;
    }
    void setDecoderCodabarConfiguration_(Codabar& codabar, bool persist) override {
        record("setDecoderCodabarConfiguration_", str(persist));
        (void)codabar;
    }
    void setDecoderCode39Configuration_(Code39& code39, bool persist) override {
        record("setDecoderCode39Configuration_", str(persist));
        (void)code39;
    }
    void setDecoderInterleaved2of5Configuration_(Interleaved2of5& interleaved2of5,
                                                 bool persist) override {
        record("setDecoderInterleaved2of5Configuration_", str(persist));
        (void)interleaved2of5;
    }
    void setDecoderNEC2of5Configuration_(NEC2of5& nec2of5, bool persist) override {
        record("setDecoderNEC2of5Configuration_", str(persist));
        (void)nec2of5;
    }
    void setDecoderCode93Configuration_(Code93& code93, bool persist) override {
        record("setDecoderCode93Configuration_", str(persist));
        (void)code93;
    }
    void setDecoderStraight2of5IndustrialConfiguration_(
        Straight2of5Industrial& straight2of5Industrial, bool persist) override {
        record("setDecoderStraight2of5IndustrialConfiguration_", str(persist));
        (void)straight2of5Industrial;
    }
    void setDecoderStraight2of5IATAConfiguration_(Straight2of5IATA& straight2of5IATA,
                                                  bool persist) override {
        record("setDecoderStraight2of5IATAConfiguration_", str(persist));
        (void)straight2of5IATA;
    }
    void setDecoderMatrix2of5Configuration_(Matrix2of5& matrix2of5, bool persist) override {
        record("setDecoderMatrix2of5Configuration_", str(persist));
        (void)matrix2of5;
    }
    void setDecoderCode11Configuration_(Code11& code11, bool persist) override {
        record("setDecoderCode11Configuration_", str(persist));
        (void)code11;
    }
    void setDecoderCode128Configuration_(Code128& code128, bool persist) override {
        record("setDecoderCode128Configuration_", str(persist));
        (void)code128;
    }
    void setDecoderGS1_128Configuration_(GS1_128& gs1_128, bool persist) override {
        record("setDecoderGS1_128Configuration_", str(persist));
        (void)gs1_128;
    }
    void setDecoderTelepenConfiguration_(Telepen& telepen, bool persist) override {
        record("setDecoderTelepenConfiguration_", str(persist));
        (void)telepen;
    }
    void setDecoderMSIConfiguration_(MSI& msi, bool persist) override {
        record("setDecoderMSIConfiguration_", str(persist));
        (void)msi;
    }
    void setDecoderGS1DataBarOmnidirectionalConfiguration_(
        GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool persist) override {
        record("setDecoderGS1DataBarOmnidirectionalConfiguration_", str(persist));
        (void)gs1DataBarOmnidirectional;
    }
    void setDecoderGS1DataBarLimitedConfiguration_(GS1DataBarLimited& gs1DataBarLimited,
                                                   bool persist) override {
        record("setDecoderGS1DataBarLimitedConfiguration_", str(persist));
        (void)gs1DataBarLimited;
    }
    void setDecoderGS1DataBarExpandedConfiguration_(GS1DataBarExpanded& gs1DataBarExpanded,
                                                    bool persist) override {
        record("setDecoderGS1DataBarExpandedConfiguration_", str(persist));
        (void)gs1DataBarExpanded;
    }
    void setDecoderCodablockAConfiguration_(CodablockA& codablockA, bool persist) override {
        record("setDecoderCodablockAConfiguration_", str(persist));
        (void)codablockA;
    }
    void setDecoderCodablockFConfiguration_(CodablockF& codablockF, bool persist) override {
        record("setDecoderCodablockFConfiguration_", str(persist));
        (void)codablockF;
    }
    void setDecoderPDF417Configuration_(PDF417& pdf417, bool persist) override {
        record("setDecoderPDF417Configuration_", str(persist));
        (void)pdf417;
    }
    void setDecoderDataMatrixConfiguration_(DataMatrix& dataMatrix, bool persist) override {
        record("setDecoderDataMatrixConfiguration_", str(persist));
        (void)dataMatrix;
    }
    void setDecoderMaxiCodeConfiguration_(MaxiCode& maxiCode, bool persist) override {
        record("setDecoderMaxiCodeConfiguration_", str(persist));
        (void)maxiCode;
    }
    void setDecoderAztecConfiguration_(Aztec& aztec, bool persist) override {
        record("setDecoderAztecConfiguration_", str(persist));
        (void)aztec;
    }
    void setDecoderChineseSensibleConfiguration_(ChineseSensible& chineseSensible,
                                                 bool persist) override {
        record("setDecoderChineseSensibleConfiguration_", str(persist));
        (void)chineseSensible;
    }
    void setDecoderMicroPDF417Configuration_(MicroPDF417& microPDF417, bool persist) override {
        record("setDecoderMicroPDF417Configuration_", str(persist));
        (void)microPDF417;
    }
    void setDecoderTCIFLinkedCode39Configuration_(TCIFLinkedCode39& tcifLinkedCode39,
                                                  bool persist) override {
        record("setDecoderTCIFLinkedCode39Configuration_", str(persist));
        (void)tcifLinkedCode39;
    }
    bool isOptimizedForMobilePhoneReading_() override {
        record("isOptimizedForMobilePhoneReading_", std::string());
        return true;
    }
    void sledProtocolDidReady_(const host::Notification& notification) override {
        record("sledProtocolDidReady_", std::string());
        (void)notification;
    }
    void setDecoderQRCodeConfiguration_(QRCode& qrCode, bool persist) override {
        record("setDecoderQRCodeConfiguration_", str(persist));
        (void)qrCode;
    }
    void requestDecoderSoftwareRevision_() override {
        record("requestDecoderSoftwareRevision_", std::string());
    }
    void requestEngineSerialNumber_() override {
        record("requestEngineSerialNumber_", std::string());
    }
    void requestDecoderEnhancedManualTriggerModeStatus_() override {
        record("requestDecoderEnhancedManualTriggerModeStatus_", std::string());
    }
    void decoderPassThrough_(const Bytes& data, bool returnData) override {
        record("decoderPassThrough_", str(returnData));
        (void)data;
    }
    void FactoryResetting_() override { record("FactoryResetting_", std::string()); }
    ProtocolConnectionStatus startMSRHardware_() override {
        record("startMSRHardware_", std::string());
        return ProtocolConnectionStatusAlreadyConnected;
    }
    void startMSRHardware_(double timeout) override { record("startMSRHardware_", str(timeout)); }
    void stopMSRHardware_() override { record("stopMSRHardware_", std::string()); }
    bool isMSRRunning_() override {
        record("isMSRRunning_", std::string());
        return true;
    }
    void enableMSRReader_() override { record("enableMSRReader_", std::string()); }
    void disableMSRReader_() override { record("disableMSRReader_", std::string()); }
    void requestMSRFirmwareVersion_() override {
        record("requestMSRFirmwareVersion_", std::string());
    }
    void requestMSRSerialNumber_() override { record("requestMSRSerialNumber_", std::string()); }
    void setMSRTrackSelection_(TrackSelection selection) override {
        record("setMSRTrackSelection_", str(selection));
    }
    void requestMSRSecurityLevel_() override { record("requestMSRSecurityLevel_", std::string()); }
    void requestMSRTrackSettings_() override { record("requestMSRTrackSettings_", std::string()); }
    void msrPassThrough_(const Bytes& data, bool returnData) override {
        record("msrPassThrough_", str(returnData));
        (void)data;
    }
    void enableMSRCrypto_(KeyManagementType keyType, EncryptionSetting setting) override {
        record("enableMSRCrypto_", str(keyType) + std::string(",") + str(setting));
    }
    ChargeStatus getChargeStatus_() override {
        record("getChargeStatus_", std::string());
        return ChargeStatusCharging;
    }
    BatteryStatus getBatteryStatus_() override {
        record("getBatteryStatus_", std::string());
        return BatteryStatus2Of4Bars;
    }
    void queryHIDTimeout_() override { record("queryHIDTimeout_", std::string()); }
    void setHIDTimeout_(int timeout) override { record("setHIDTimeout_", str(timeout)); }
    void requestBatteryVoltage_() override { record("requestBatteryVoltage_", std::string()); }
    void chargeBatteryThreshold_(int min, int max) override {
        record("chargeBatteryThreshold_", str(min) + std::string(",") + str(max));
    }
    void requestChargeStatus_() override { record("requestChargeStatus_", std::string()); }
    void requestPMMfgBlockData_() override { record("requestPMMfgBlockData_", std::string()); }
    ProtocolConnectionStatus startPMHardware_() override {
        record("startPMHardware_", std::string());
        return ProtocolConnectionStatusAlreadyConnected;
    }
    void startPMHardware_(double timeout) override { record("startPMHardware_", str(timeout)); }
    void stopPMHardware_() override { record("stopPMHardware_", std::string()); }
    void stopbatterymonitor_() override { record("stopbatterymonitor_", std::string()); }
    void forceBatteryLowShutdown_() override { record("forceBatteryLowShutdown_", std::string()); }
    bool debug_() override {
        record("debug_", std::string());
        return true;
    }
    void enableBatteryQuery_() override { record("enableBatteryQuery_", std::string()); }
    void disableBatteryQuery_() override { record("disableBatteryQuery_", std::string()); }
    void activateHID_() override { record("activateHID_", std::string()); }
    void deActivateHID_() override { record("deActivateHID_", std::string()); }
    void unLockHIDMode_() override { record("unLockHIDMode_", std::string()); }
    void lockHIDMode_() override { record("lockHIDMode_", std::string()); }
    void requestHIDStatus_() override { record("requestHIDStatus_", std::string()); }
    void updatefirmware_(const Bytes& updata) override {
        record("updatefirmware_", std::string());
        (void)updata;
    }
    void enableUpdateFirmware_() override { record("enableUpdateFirmware_", std::string()); }
    std::optional<SledFirmwareHeader> getfwHeader_(const std::string& filePath) override {
        record("getfwHeader_", str(filePath));
        return header_;
    }
    void startUpgradefirmware_(const std::string& filePath) override {
        record("startUpgradefirmware_", str(filePath));
    }
    void disableUpdateFirmware_() override { record("disableUpdateFirmware_", std::string()); }
    void feedbackBatteryQuery_() override { record("feedbackBatteryQuery_", std::string()); }
    void enableTriggerKey_() override { record("enableTriggerKey_", std::string()); }
    void disableTriggerKey_() override { record("disableTriggerKey_", std::string()); }
    TriggerKeyStatus requestTriggerKeyStatus_() override {
        record("requestTriggerKeyStatus_", std::string());
        return TriggerKeyStatusDisabled;
    }
    void setSolvaniHIDCharger_(bool enableCharge, int start, int stop,
                               int sledLimitPower) override {
        record("setSolvaniHIDCharger_", str(enableCharge) + std::string(",") + str(start) +
                                            std::string(",") + str(stop) + std::string(",") +
                                            str(sledLimitPower));
    }
    void sledDidConnect_(const host::Notification& notification) override {
        record("sledDidConnect_", std::string());
        (void)notification;
    }
    void sledDidDisconnect_(const host::Notification& notification) override {
        record("sledDidDisconnect_", std::string());
        (void)notification;
    }
    void removeDeadDelegateNodes_() override { record("removeDeadDelegateNodes_", std::string()); }
    ProtocolConnectionStatus connectProtocol_(const std::string& protocol) override {
        record("connectProtocol_", str(protocol));
        return ProtocolConnectionStatusAlreadyConnected;
    }
    void disconnectProtocol_(const std::string& protocol) override {
        record("disconnectProtocol_", str(protocol));
    }
    void suppressConnectionEventsWithDuration_(double seconds) override {
        record("suppressConnectionEventsWithDuration_", str(seconds));
    }
    void receivedAccessoryData_(const host::Notification& notification) override {
        record("receivedAccessoryData_", std::string());
        (void)notification;
    }
    std::shared_ptr<ProtocolController> getDecoderController_() override {
        record("getDecoderController_", std::string());
        return nullptr;
    }
    std::shared_ptr<ProtocolController> getMSRController_() override {
        record("getMSRController_", std::string());
        return nullptr;
    }
    std::shared_ptr<ProtocolController> getPMController_() override {
        record("getPMController_", std::string());
        return nullptr;
    }
    void lowBatteryShutoff() override { record("lowBatteryShutoff", std::string()); }
    void enteringBackground_(const host::Notification& notification) override {
        record("enteringBackground_", std::string());
        (void)notification;
    }
    void enteringForeground_(const host::Notification& notification) override {
        record("enteringForeground_", std::string());
        (void)notification;
    }
    void queryBatteryType_() override { record("queryBatteryType_", std::string()); }
    void queryBatteryDetailInfo_() override { record("queryBatteryDetailInfo_", std::string()); }
    void queryBatteryAuthStatus_() override { record("queryBatteryAuthStatus_", std::string()); }
    void setBatteryNotificationTime_(long seconds) override {
        record("setBatteryNotificationTime_", str(seconds));
    }
    void setBatteryChargingForAppleDevice_(const solvaniBatteryCharger& charger) override {
        record("setBatteryChargingForAppleDevice_", std::string());
        (void)charger;
    }
    void queryBatteryChargingStatus_() override {
        record("queryBatteryChargingStatus_", std::string());
    }
    void setMSRHID_(bool activate) override { record("setMSRHID_", str(activate)); }
    void queryMSRHIDMode_() override { record("queryMSRHIDMode_", std::string()); }
    void setLedScheme_(bool defaultScheme) override { record("setLedScheme_", str(defaultScheme)); }
    void esdSecurityQuery_(bool normal) override { record("esdSecurityQuery_", str(normal)); }

    std::shared_ptr<DelegateList> list_ = std::make_shared<DelegateList>();
    std::shared_ptr<ProtocolControllerMap> map_;
    std::shared_ptr<BatteryStatusAdapter> adapter_;
    std::shared_ptr<UpgradefirmwareManager> manager_;
    bool suppress_ = false;
    bool pending_ = false;
    bool debugFlag_ = false;
    double swipe_ = 0;

    std::shared_ptr<DelegateList> delegateNodeArray_() override { return list_; }
    void setDelegateNodeArray_(std::shared_ptr<DelegateList> l) override { list_ = std::move(l); }
    std::shared_ptr<ProtocolControllerMap> protocolControllers_() override { return map_; }
    void setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> m) override {
        map_ = std::move(m);
    }
    bool suppressConnectionEvents_() override { return suppress_; }
    void setSuppressConnectionEvents_(bool s) override { suppress_ = s; }
    std::shared_ptr<BatteryStatusAdapter> batteryStatusAdapter_() override { return adapter_; }
    void setBatteryStatusAdapter_(std::shared_ptr<BatteryStatusAdapter> a) override {
        adapter_ = std::move(a);
    }
    std::shared_ptr<UpgradefirmwareManager> upgradefirmware_() override { return manager_; }
    void setUpgradefirmware_(std::shared_ptr<UpgradefirmwareManager> m) override {
        manager_ = std::move(m);
    }
    bool pendingMSRShutdown_() override { return pending_; }
    void setPendingMSRShutdown_(bool p) override { pending_ = p; }
    double msrLastSwipeTime_() override { return swipe_; }
    void setMsrLastSwipeTime_(double t) override { swipe_ = t; }
    bool enableDebug_() override { return debugFlag_; }
    void setEnableDebug_(bool e) override { debugFlag_ = e; }
};

}  // namespace trevano::testing
