#pragma once

// The facade: the one entry point of the SDK. There is one instance per process; it chooses the
// backend once (the emulated sled on a simulator host, the real sled otherwise) and hands every
// operation to it. Everything the sled reports arrives as callbacks on the delegates added with
// addTrevanoDelegate (see TrevanoEvents.h).
//
// Threading: call the facade on the main thread (the thread that drives host::MainQueue).

#include <memory>
#include <optional>
#include <string>

#include "trevano/ProtocolController.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/TrevanoProtocol.h"
#include "trevano/Types.h"

namespace trevano {

class Trevano {
public:
    // The singleton, made on the first call (thread-safe); never null.
    static Trevano* sharedTrevanoDevice();
    // The singleton with debug switched on.
    static Trevano* sharedTrevanoDeviceDebug();

    // The backend. Set while the facade is made; nothing in the library replaces it.
    TrevanoProtocol* TrevanoM() const { return TrevanoM_.get(); }
    void setTrevanoM(std::unique_ptr<TrevanoProtocol> backend) { TrevanoM_ = std::move(backend); }

    bool debug();

    // Debug and delegates.
    void enableTrevanoDebug(bool enable);
    void addTrevanoDelegate(const DelegatePointer& delegate);

    // Adds the callbacks that T overrides to those of the class named in TrevanoDelegate<Self>
    // before registering, so the callbacks a subclass adds are delivered too.
    template <detail::DelegateClass T>
    void addTrevanoDelegate(const std::shared_ptr<T>& delegate) {
        if (delegate) detail::includeCallbacksOf(*delegate);
        addTrevanoDelegate(DelegatePointer(delegate));
    }

    void removeTrevanoDelegate(const DelegatePointer& delegate);

    // Identity of the attached sled and version of the SDK.
    std::string getTrevanoName();
    std::string getTrevanoModelNumber();
    std::string getTrevanoSerialNumber();
    std::string getTrevanoFirmwareRevision();
    std::string getTrevanoHardwareRevision();
    std::string getTrevanoManufacturer();
    std::string getSDKbuildNumber();
    std::string getSDKshortVersion();
    std::string getSDKfullVersion();

    // Decoder.
    ProtocolConnectionStatus startDecoderHardware();

    // Decoder.
    void startDecoderHardware(double timeout);
    void stopDecoderHardware();
    bool isDecoderRunning();
    bool isSledProtocolReady(const std::string& protocolstr);
    void startDecoderScanning();
    void stopDecoderScanning();
    void enableDecoderScanning();
    void disableDecoderScanning();
    void enableDecoderPowerUpBeep(bool enabled);
    void requestDecoderPowerUpBeepStatus();
    void requestDecoderSerialNumber();
    void enableDecoderTriggerClick(bool enabled, bool persist);
    void requestDecoderTriggerClickStatus();
    void enableDecoderBeeperForGoodRead(bool enable, bool persist);
    void requestDecoderBeeperForGoodReadStatus();
    void setDecoderGoodReadBeeperVolume(BeeperVolume beeperVolume, bool persist);
    void requestDecoderGoodReadBeeperVolumeStatus();
    void setDecoderBeeperPitchGoodRead(BeeperPitch beeperPitch, bool persist);
    void requestDecoderBeeperPitchGoodReadStatus();
    void setDecoderBeeperPitchError(BeeperErrorPitch beeperPitch, bool persist);
    void requestDecoderBeeperPitchErrorStatus();
    void setDecoderBeeperDurationGoodRead(BeeperDuration beeperDuration, bool persist);
    void requestDecoderBeeperDurationGoodReadStatus();
    void setDecoderNumberOfBeepsGoodRead(int numberOfBeeps, bool persist);
    void requestDecoderNumberOfBeepsGoodReadStatus();
    void setDecoderNumberOfBeepsError(int numberOfBeeps, bool persist);
    void requestDecoderNumberOfBeepsErrorStatus();
    void setDecoderGoodReadDelayInMilliSeconds(int delay, bool persist);
    void requestDecoderGoodReadDelayInMilliSecondsStatus();
    void enableDecoderEnhancedManualTriggerMode(bool enable, bool persist);
    void setDecoderSerialTriggerTimeoutInMilliSeconds(int timeout, bool persist);
    void requestDecoderSerialTriggerTimeoutInMilliSecondsStatus();
    void enableDecoderOptimizationsForMobilePhoneReading(bool enable, bool persist);
    void enableDecoderInterlacedAimerMode(bool enable, bool persist);
    void requestDecoderInterlacedAimerModeStatus();
    void enableDecoderPreferredSymbology(bool enable, bool persist);
    void requestDecoderPreferredSymbologyStatus();
    void setDecoderPreferredSymbologyToDefaultPersistSetting(bool persist);
    void setDecoderPreferredSymbologyTimeoutInMilliSeconds(int timeout, bool persist);
    void requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus();
    void setDecoderHighPrioritySymbology(Symbology symbology, bool persist);
    void requestDecoderHighPrioritySymbologyStatus();
    void setDecoderLowPrioritySymbology(Symbology symbology, bool persist);
    void requestDecoderLowPrioritySymbologyStatus();
    void enableDecoderCentering(bool enable, bool persist);
    void requestDecoderCenteringStatus();
    void setDecoderTopOfCenteringWindow(int locationAsPercent, bool persist);
    void requestDecoderTopOfCenteringWindowStatus();
    void setDecoderBottomOfCenteringWindow(int locationAsPercent, bool persist);
    void requestDecoderBottomOfCenteringWindowStatus();
    void setDecoderLeftOfCenteringWindow(int locationAsPercent, bool persist);
    void requestDecoderLeftOfCenteringWindowStatus();
    void setDecoderRightOfCenteringWindow(int locationAsPercent, bool persist);
    void requestDecoderRightOfCenteringWindowStatus();
    void requestDecoderRevision();
    void requestDecoderDriverRevision();
    void enableAllSymbologiesPersistSetting(bool persist);
    void enableDecoderAimer(bool persist);
    void disableDecoderAimer(bool persist);
    void enableDecoderIllumination(bool persist);
    void disableDecoderIllumination(bool persist);
    void disableAllSymbologiesPersistSetting(bool persist);
    void setDecoderUPCAConfiguration(UPCA& upca, bool persist);
    void setDecoderEAN13Configuration(EAN13& ean13, bool persist);
    void setDecoderUPCE0Configuration(UPCE0& upce0, bool persist);
    void setDecoderEAN8Configuration(EAN8& ean8, bool persist);
    void setDecoderCodabarConfiguration(Codabar& codabar, bool persist);
    void setDecoderCode39Configuration(Code39& code39, bool persist);
    void setDecoderInterleaved2of5Configuration(Interleaved2of5& interleaved2of5, bool persist);
    void setDecoderNEC2of5Configuration(NEC2of5& nec2of5, bool persist);
    void setDecoderCode93Configuration(Code93& code93, bool persist);
    void setDecoderStraight2of5IndustrialConfiguration(
        Straight2of5Industrial& straight2of5Industrial, bool persist);
    void setDecoderStraight2of5IATAConfiguration(Straight2of5IATA& straight2of5IATA, bool persist);
    void setDecoderMatrix2of5Configuration(Matrix2of5& matrix2of5, bool persist);
    void setDecoderCode11Configuration(Code11& code11, bool persist);
    void setDecoderCode128Configuration(Code128& code128, bool persist);
    void setDecoderGS1_128Configuration(GS1_128& gs1_128, bool persist);
    void setDecoderTelepenConfiguration(Telepen& telepen, bool persist);
    void setDecoderMSIConfiguration(MSI& msi, bool persist);
    void setDecoderGS1DataBarOmnidirectionalConfiguration(
        GS1DataBarOmnidirectional& gs1DataBarOmnidirectional, bool persist);
    void setDecoderGS1DataBarLimitedConfiguration(GS1DataBarLimited& gs1DataBarLimited,
                                                  bool persist);
    void setDecoderGS1DataBarExpandedConfiguration(GS1DataBarExpanded& gs1DataBarExpanded,
                                                   bool persist);
    void setDecoderCodablockAConfiguration(CodablockA& codablockA, bool persist);
    void setDecoderCodablockFConfiguration(CodablockF& codablockF, bool persist);
    void setDecoderPDF417Configuration(PDF417& pdf417, bool persist);
    void setDecoderDataMatrixConfiguration(DataMatrix& dataMatrix, bool persist);
    void setDecoderMaxiCodeConfiguration(MaxiCode& maxiCode, bool persist);
    void setDecoderAztecConfiguration(Aztec& aztec, bool persist);
    void setDecoderChineseSensibleConfiguration(ChineseSensible& chineseSensible, bool persist);
    void setDecoderMicroPDF417Configuration(MicroPDF417& microPDF417, bool persist);
    void setDecoderTCIFLinkedCode39Configuration(TCIFLinkedCode39& tcifLinkedCode39, bool persist);
    bool isOptimizedForMobilePhoneReading();
    void sledProtocolDidReady(const host::Notification& notification);
    void setDecoderQRCodeConfiguration(QRCode& qrCode, bool persist);
    void requestDecoderSoftwareRevision();
    void requestEngineSerialNumber();
    void requestDecoderEnhancedManualTriggerModeStatus();
    void decoderPassThrough(const Bytes& data, bool returnData);
    void FactoryResetting();

    // Magnetic stripe reader.
    ProtocolConnectionStatus startMSRHardware();

    // Magnetic stripe reader.
    void startMSRHardware(double timeout);
    void stopMSRHardware();
    bool isMSRRunning();
    void enableMSRReader();
    void disableMSRReader();
    void requestMSRFirmwareVersion();
    void requestMSRSerialNumber();
    void setMSRTrackSelection(TrackSelection selection);
    void requestMSRSecurityLevel();
    void requestMSRTrackSettings();
    void msrPassThrough(const Bytes& data, bool returnData);
    void enableMSRCrypto(KeyManagementType keyType, EncryptionSetting setting);

    // Power management, battery, keyboard emulation (HID), LED and trigger key.
    void queryHIDTimeout();
    void setHIDTimeout(int timeout);
    void requestBatteryVoltage();
    void requestChargeStatus();
    void requestPMMfgBlockData();
    ProtocolConnectionStatus startPMHardware();
    void startPMHardware(double timeout);
    void stopPMHardware();
    void stopbatterymonitor();
    void forceBatteryLowShutdown();
    void enableBatteryQuery();
    void disableBatteryQuery();
    void activateHID();
    void deActivateHID();
    void unLockHIDMode();
    void lockHIDMode();
    void requestHIDStatus();
    void updatefirmware(const Bytes& updata);
    void enableUpdateFirmware();
    std::optional<SledFirmwareHeader> getfwHeader(const std::string& filePath);
    void disableUpdateFirmware();
    void feedbackBatteryQuery();
    void enableTriggerKey();
    void disableTriggerKey();
    TriggerKeyStatus requestTriggerKeyStatus();
    void setSolvaniHIDCharger(bool enableCharge, int start, int stop, int sledLimitPower);

    // Connection. The notification handlers are public, but an application has no reason to call
    // them.
    void sledDidConnect(const host::Notification& notification);
    void sledDidDisconnect(const host::Notification& notification);
    void removeDeadDelegateNodes();
    ProtocolConnectionStatus connectProtocol(const std::string& protocol);
    void disconnectProtocol(const std::string& protocol);
    void suppressConnectionEventsWithDuration(double seconds);
    void receivedAccessoryData(const host::Notification& notification);
    void enteringBackground(const host::Notification& notification);
    void enteringForeground(const host::Notification& notification);
    void queryBatteryType();
    void queryBatteryDetailInfo();
    void queryBatteryAuthStatus();
    void setBatteryNotificationTime(long seconds);
    void setBatteryChargingForAppleDevice(const solvaniBatteryCharger& charger);
    void queryBatteryChargingStatus();
    void setMSRHID(bool activate);
    void queryMSRHIDMode();
    void setLedScheme(bool defaultScheme);
    void esdSecurityQuery(bool normal);

    // The open channels (none when the protocol is not connected).
    std::shared_ptr<ProtocolController> getDecoderController();
    std::shared_ptr<ProtocolController> getMSRController();
    std::shared_ptr<ProtocolController> getPMController();

    void setChargeBatteryThreshold(int min, int max);
    // The battery adapter's view; ChargeStatusNotCharging / BatteryStatusPowerSourceConnected (the
    // value 0) until the backend has made its adapter.
    ChargeStatus getChargeStatus();
    BatteryStatus getBatteryStatus();

    // Firmware upgrade.
    void startUpdateFirmware(const std::string& filePath);
    std::optional<SledFirmwareHeader> getFirmwareHeader(const std::string& filePath);
    void startUpgradefirmware(const std::string& filePath);

    // Chooses the backend from the host machine identifier: "x86_64", "i386" and "i586" exactly
    // select the emulated sled, anything else the real one.
    static bool isSimulatorMachine(const std::string& machineIdentifier);

    Trevano();
    ~Trevano();
    Trevano(const Trevano&) = delete;
    Trevano& operator=(const Trevano&) = delete;

private:
    std::unique_ptr<TrevanoProtocol> TrevanoM_;
};

}  // namespace trevano
