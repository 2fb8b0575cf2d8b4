#pragma once

// The emulated-sled backend, chosen on simulator hosts. It opens no accessory: it keeps a few
// flags and a settings store and answers on the main queue after fixed delays, so that an
// application can be exercised end to end without a sled.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/PendingOperations.h"
#include "emulator/EmuProcessors.h"
#include "trevano/TrevanoProtocol.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

// The internal broadcast of an emulated card swipe.
inline constexpr const char* SledSwippingCardNotification = "SLED_SWIPPING_CARD";
// The separator of the pieces of a scripted command text.
inline constexpr const char* EmulatorCommandMarker = "VelmordanCommand";

// What this backend has built, by backend name; every other operation keeps the defaults of
// PendingOperations. Building one means adding its line here and writing its body in
// TrevanoEmulator*.cpp.
#define TREVANO_EMULATOR_BUILT_debug_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableTrevanoDebug_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_addTrevanoDelegate_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_removeTrevanoDelegate_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_removeDeadDelegateNodes_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoName_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoModelNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoSerialNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoFirmwareRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoHardwareRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getTrevanoManufacturer_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getSDKbuildNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getSDKshortVersion_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getSDKfullVersion_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_isSledProtocolReady_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_connectProtocol_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disconnectProtocol_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_suppressConnectionEventsWithDuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getDecoderController_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getMSRController_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getPMController_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_sledDidConnect_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_sledDidDisconnect_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enteringBackground_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enteringForeground_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_sledProtocolDidReady_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_receivedAccessoryData_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_startDecoderHardware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_stopDecoderHardware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_isDecoderRunning_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_startDecoderScanning_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_stopDecoderScanning_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderScanning_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableDecoderScanning_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_FactoryResetting_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_decoderPassThrough_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderPowerUpBeep_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderPowerUpBeepStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderTriggerClick_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderTriggerClickStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderBeeperForGoodRead_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderBeeperForGoodReadStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderGoodReadBeeperVolume_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderGoodReadBeeperVolumeStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderBeeperPitchGoodRead_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderBeeperPitchGoodReadStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderBeeperPitchError_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderBeeperPitchErrorStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderBeeperDurationGoodRead_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderBeeperDurationGoodReadStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderNumberOfBeepsGoodRead_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderNumberOfBeepsGoodReadStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderNumberOfBeepsError_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderNumberOfBeepsErrorStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderGoodReadDelayInMilliSeconds_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderGoodReadDelayInMilliSecondsStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderEnhancedManualTriggerMode_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderEnhancedManualTriggerModeStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderSerialTriggerTimeoutInMilliSeconds_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_ \
    TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderOptimizationsForMobilePhoneReading_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_isOptimizedForMobilePhoneReading_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderInterlacedAimerMode_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderInterlacedAimerModeStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderAimer_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableDecoderAimer_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderIllumination_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableDecoderIllumination_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderPreferredSymbology_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderPreferredSymbologyStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderPreferredSymbologyToDefaultPersistSetting_ \
    TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderPreferredSymbologyTimeoutInMilliSeconds_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_ \
    TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderHighPrioritySymbology_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderHighPrioritySymbologyStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderLowPrioritySymbology_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderLowPrioritySymbologyStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableDecoderCentering_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderCenteringStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderTopOfCenteringWindow_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderTopOfCenteringWindowStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderBottomOfCenteringWindow_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderBottomOfCenteringWindowStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderLeftOfCenteringWindow_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderLeftOfCenteringWindowStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderRightOfCenteringWindow_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderRightOfCenteringWindowStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderSerialNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderDriverRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestDecoderSoftwareRevision_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestEngineSerialNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableAllSymbologiesPersistSetting_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableAllSymbologiesPersistSetting_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderUPCAConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderEAN13Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderUPCE0Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderEAN8Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCodabarConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCode39Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderInterleaved2of5Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderNEC2of5Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCode93Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderStraight2of5IndustrialConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderStraight2of5IATAConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderMatrix2of5Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCode11Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCode128Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderGS1_128Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderTelepenConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderMSIConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderGS1DataBarOmnidirectionalConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderGS1DataBarLimitedConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderGS1DataBarExpandedConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCodablockAConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderCodablockFConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderPDF417Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderDataMatrixConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderMaxiCodeConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderAztecConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderChineseSensibleConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderMicroPDF417Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderTCIFLinkedCode39Configuration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setDecoderQRCodeConfiguration_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_startMSRHardware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_stopMSRHardware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_isMSRRunning_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableMSRReader_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableMSRReader_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestMSRFirmwareVersion_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestMSRSerialNumber_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setMSRTrackSelection_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestMSRSecurityLevel_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestMSRTrackSettings_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_msrPassThrough_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableMSRCrypto_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_startPMHardware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_stopPMHardware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_stopbatterymonitor_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestBatteryVoltage_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestChargeStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestPMMfgBlockData_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_forceBatteryLowShutdown_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_feedbackBatteryQuery_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableBatteryQuery_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableBatteryQuery_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_queryBatteryType_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_queryBatteryDetailInfo_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_queryBatteryAuthStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_queryBatteryChargingStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setSolvaniHIDCharger_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setBatteryNotificationTime_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setBatteryChargingForAppleDevice_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_chargeBatteryThreshold_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getChargeStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getBatteryStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_lowBatteryShutoff TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_activateHID_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_deActivateHID_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_unLockHIDMode_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_lockHIDMode_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestHIDStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_queryHIDTimeout_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setHIDTimeout_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setMSRHID_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_queryMSRHIDMode_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_setLedScheme_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_esdSecurityQuery_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableTriggerKey_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableTriggerKey_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_requestTriggerKeyStatus_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_enableUpdateFirmware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_disableUpdateFirmware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_updatefirmware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_getfwHeader_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_startUpgradefirmware_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILT_reopenChannels_ TREVANO_PP_MEMBER
#define TREVANO_EMULATOR_BUILDS(name) TREVANO_PP_IN(TREVANO_EMULATOR_BUILT_, name)

class TrevanoEmulator final : public PendingOperations {
public:
    TrevanoEmulator();
    ~TrevanoEmulator() override;
    TrevanoEmulator(const TrevanoEmulator&) = delete;
    TrevanoEmulator& operator=(const TrevanoEmulator&) = delete;

    // The operations this backend has built (those in the set above), from the list in
    // TrevanoOperations.h.
#define TREVANO_EMULATOR_OVERRIDE(kind, result, name, params, args, neutral) \
    TREVANO_BUILT_OVERRIDE(TREVANO_EMULATOR_BUILDS, kind, result, name, params)
    TREVANO_OPERATIONS(TREVANO_EMULATOR_OVERRIDE)
#undef TREVANO_EMULATOR_OVERRIDE

    // Scripted commands from whoever drives the emulator: pieces separated by
    // EmulatorCommandMarker, each a three-character code and a body (docs/emulator.md).
    void paserCommands(const std::string& msg);
    // An emulated card swipe (also the handler of SledSwippingCardNotification).
    void sledSwippingCard(const host::Notification& notification);

    // The address and port a command server should use, read at creation.
    const std::string& ipAddress() const {
        return ipAddress_;
    }
    int port() const {
        return port_;
    }

    // Read access for tests and tools.
    bool isSledConnected() const {
        return state_->connected;
    }
    const EmuDecProcessor& decoderProcessor() const {
        return state_->decoder;
    }
    const EmuMsrProcessor& msrProcessor() const {
        return state_->msr;
    }

private:
    // Everything a delayed delivery reads; each delivery holds it alive until it has run.
    struct State {
        std::map<std::string, int> settings;
        bool connected = false;
        bool decoderStarted = false;
        bool msrStarted = false;
        bool msrReading = false;
        std::string name = "Ostrel2";
        std::string manufacturer = "emulator manufacture";
        std::string modelNumber = "emulator Model number";
        std::string serialNumber = "emulator serial Number";
        std::string firmwareRevision = "emulator Firmware rev";
        std::string hardwareRevision = "emulator manufacture";
        TrackSelection trackSelection = TrackSelectionAnyTrack;
        EmuDecProcessor decoder;
        EmuMsrProcessor msr;
        // A reopen's report is on its way (reopenChannels_).
        bool reopening = false;
    };
    using Delivery = std::function<void(State&, const std::shared_ptr<DelegateList>&)>;

    bool decoderGate() const {
        return state_->connected && state_->decoderStarted;
    }
    bool msrGate() const {
        return state_->connected && state_->msrStarted && state_->msrReading;
    }
    void later(double seconds, Delivery delivery);
    void storeAndAnswer(const std::string& key, int value, Delivery delivery);
    void registerForNotificationsOnce();
    bool nameAnnouncesConnection();

    std::shared_ptr<State> state_;
    EmuIpinfo ipInfo_;
    std::string ipAddress_;
    int port_ = 0;
    std::vector<host::Observation> observations_;
    host::Observation swipeObservation_;
};

}  // namespace trevano
