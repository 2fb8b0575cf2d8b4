#pragma once

// Backend operations of the emulated sled whose behaviour is not built yet, in one place. Each
// entry is X(result, name, (parameters), neutral result); TrevanoEmulatorPending.cpp gives every
// entry a body that does nothing and gives the neutral result. Building an operation means
// deleting its entry here and writing its body in TrevanoEmulator.cpp.

#define TREVANO_EMULATOR_PENDING_OPERATIONS(X)                                                     \
    X(ProtocolConnectionStatus, startDecoderHardware_, (),                                         \
      ProtocolConnectionStatusUnableToConnect)                                                     \
    X(void, startDecoderHardware_, (double timeout), )                                             \
    X(void, stopDecoderHardware_, (), )                                                            \
    X(bool, isDecoderRunning_, (), false)                                                          \
    X(bool, isSledProtocolReady_, (const std::string& protocolstr), false)                         \
    X(void, startDecoderScanning_, (), )                                                           \
    X(void, stopDecoderScanning_, (), )                                                            \
    X(void, enableDecoderScanning_, (), )                                                          \
    X(void, disableDecoderScanning_, (), )                                                         \
    X(void, enableDecoderPowerUpBeep_, (bool enabled), )                                           \
    X(void, requestDecoderPowerUpBeepStatus_, (), )                                                \
    X(void, requestDecoderSerialNumber_, (), )                                                     \
    X(void, enableDecoderTriggerClick_, (bool enabled, bool persist), )                            \
    X(void, requestDecoderTriggerClickStatus_, (), )                                               \
    X(void, enableDecoderBeeperForGoodRead_, (bool enable, bool persist), )                        \
    X(void, requestDecoderBeeperForGoodReadStatus_, (), )                                          \
    X(void, setDecoderGoodReadBeeperVolume_, (BeeperVolume beeperVolume, bool persist), )          \
    X(void, requestDecoderGoodReadBeeperVolumeStatus_, (), )                                       \
    X(void, setDecoderBeeperPitchGoodRead_, (BeeperPitch beeperPitch, bool persist), )             \
    X(void, requestDecoderBeeperPitchGoodReadStatus_, (), )                                        \
    X(void, setDecoderBeeperPitchError_, (BeeperErrorPitch beeperPitch, bool persist), )           \
    X(void, requestDecoderBeeperPitchErrorStatus_, (), )                                           \
    X(void, setDecoderBeeperDurationGoodRead_, (BeeperDuration beeperDuration, bool persist), )    \
    X(void, requestDecoderBeeperDurationGoodReadStatus_, (), )                                     \
    X(void, setDecoderNumberOfBeepsGoodRead_, (int numberOfBeeps, bool persist), )                 \
    X(void, requestDecoderNumberOfBeepsGoodReadStatus_, (), )                                      \
    X(void, setDecoderNumberOfBeepsError_, (int numberOfBeeps, bool persist), )                    \
    X(void, requestDecoderNumberOfBeepsErrorStatus_, (), )                                         \
    X(void, setDecoderGoodReadDelayInMilliSeconds_, (int delay, bool persist), )                   \
    X(void, requestDecoderGoodReadDelayInMilliSecondsStatus_, (), )                                \
    X(void, enableDecoderEnhancedManualTriggerMode_, (bool enable, bool persist), )                \
    X(void, setDecoderSerialTriggerTimeoutInMilliSeconds_, (int timeout, bool persist), )          \
    X(void, requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_, (), )                         \
    X(void, enableDecoderOptimizationsForMobilePhoneReading_, (bool enable, bool persist), )       \
    X(void, enableDecoderInterlacedAimerMode_, (bool enable, bool persist), )                      \
    X(void, requestDecoderInterlacedAimerModeStatus_, (), )                                        \
    X(void, enableDecoderPreferredSymbology_, (bool enable, bool persist), )                       \
    X(void, requestDecoderPreferredSymbologyStatus_, (), )                                         \
    X(void, setDecoderPreferredSymbologyToDefaultPersistSetting_, (bool persist), )                \
    X(void, setDecoderPreferredSymbologyTimeoutInMilliSeconds_, (int timeout, bool persist), )     \
    X(void, requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_, (), )                    \
    X(void, setDecoderHighPrioritySymbology_, (Symbology symbology, bool persist), )               \
    X(void, requestDecoderHighPrioritySymbologyStatus_, (), )                                      \
    X(void, setDecoderLowPrioritySymbology_, (Symbology symbology, bool persist), )                \
    X(void, requestDecoderLowPrioritySymbologyStatus_, (), )                                       \
    X(void, enableDecoderCentering_, (bool enable, bool persist), )                                \
    X(void, requestDecoderCenteringStatus_, (), )                                                  \
    X(void, setDecoderTopOfCenteringWindow_, (int locationAsPercent, bool persist), )              \
    X(void, requestDecoderTopOfCenteringWindowStatus_, (), )                                       \
    X(void, setDecoderBottomOfCenteringWindow_, (int locationAsPercent, bool persist), )           \
    X(void, requestDecoderBottomOfCenteringWindowStatus_, (), )                                    \
    X(void, setDecoderLeftOfCenteringWindow_, (int locationAsPercent, bool persist), )             \
    X(void, requestDecoderLeftOfCenteringWindowStatus_, (), )                                      \
    X(void, setDecoderRightOfCenteringWindow_, (int locationAsPercent, bool persist), )            \
    X(void, requestDecoderRightOfCenteringWindowStatus_, (), )                                     \
    X(void, requestDecoderRevision_, (), )                                                         \
    X(void, requestDecoderDriverRevision_, (), )                                                   \
    X(void, enableAllSymbologiesPersistSetting_, (bool persist), )                                 \
    X(void, enableDecoderAimer_, (bool persist), )                                                 \
    X(void, disableDecoderAimer_, (bool persist), )                                                \
    X(void, enableDecoderIllumination_, (bool persist), )                                          \
    X(void, disableDecoderIllumination_, (bool persist), )                                         \
    X(void, disableAllSymbologiesPersistSetting_, (bool persist), )                                \
    X(void, setDecoderUPCAConfiguration_, (UPCA & upca, bool persist), )                           \
    X(void, setDecoderEAN13Configuration_, (EAN13 & ean13, bool persist), )                        \
    X(void, setDecoderUPCE0Configuration_, (UPCE0 & upce0, bool persist), )                        \
    X(void, setDecoderEAN8Configuration_, (EAN8 & ean8, bool persist), )                           \
    X(void, setDecoderCodabarConfiguration_, (Codabar & codabar, bool persist), )                  \
    X(void, setDecoderCode39Configuration_, (Code39 & code39, bool persist), )                     \
    X(void, setDecoderInterleaved2of5Configuration_,                                               \
      (Interleaved2of5 & interleaved2of5, bool persist), )                                         \
    X(void, setDecoderNEC2of5Configuration_, (NEC2of5 & nec2of5, bool persist), )                  \
    X(void, setDecoderCode93Configuration_, (Code93 & code93, bool persist), )                     \
    X(void, setDecoderStraight2of5IndustrialConfiguration_,                                        \
      (Straight2of5Industrial & straight2of5Industrial, bool persist), )                           \
    X(void, setDecoderStraight2of5IATAConfiguration_,                                              \
      (Straight2of5IATA & straight2of5IATA, bool persist), )                                       \
    X(void, setDecoderMatrix2of5Configuration_, (Matrix2of5 & matrix2of5, bool persist), )         \
    X(void, setDecoderCode11Configuration_, (Code11 & code11, bool persist), )                     \
    X(void, setDecoderCode128Configuration_, (Code128 & code128, bool persist), )                  \
    X(void, setDecoderGS1_128Configuration_, (GS1_128 & gs1_128, bool persist), )                  \
    X(void, setDecoderTelepenConfiguration_, (Telepen & telepen, bool persist), )                  \
    X(void, setDecoderMSIConfiguration_, (MSI & msi, bool persist), )                              \
    X(void, setDecoderGS1DataBarOmnidirectionalConfiguration_,                                     \
      (GS1DataBarOmnidirectional & gs1DataBarOmnidirectional, bool persist), )                     \
    X(void, setDecoderGS1DataBarLimitedConfiguration_,                                             \
      (GS1DataBarLimited & gs1DataBarLimited, bool persist), )                                     \
    X(void, setDecoderGS1DataBarExpandedConfiguration_,                                            \
      (GS1DataBarExpanded & gs1DataBarExpanded, bool persist), )                                   \
    X(void, setDecoderCodablockAConfiguration_, (CodablockA & codablockA, bool persist), )         \
    X(void, setDecoderCodablockFConfiguration_, (CodablockF & codablockF, bool persist), )         \
    X(void, setDecoderPDF417Configuration_, (PDF417 & pdf417, bool persist), )                     \
    X(void, setDecoderDataMatrixConfiguration_, (DataMatrix & dataMatrix, bool persist), )         \
    X(void, setDecoderMaxiCodeConfiguration_, (MaxiCode & maxiCode, bool persist), )               \
    X(void, setDecoderAztecConfiguration_, (Aztec & aztec, bool persist), )                        \
    X(void, setDecoderChineseSensibleConfiguration_,                                               \
      (ChineseSensible & chineseSensible, bool persist), )                                         \
    X(void, setDecoderMicroPDF417Configuration_, (MicroPDF417 & microPDF417, bool persist), )      \
    X(void, setDecoderTCIFLinkedCode39Configuration_,                                              \
      (TCIFLinkedCode39 & tcifLinkedCode39, bool persist), )                                       \
    X(bool, isOptimizedForMobilePhoneReading_, (), false)                                          \
    X(void, sledProtocolDidReady_, (const host::Notification& notification), )                     \
    X(void, setDecoderQRCodeConfiguration_, (QRCode & qrCode, bool persist), )                     \
    X(void, requestDecoderSoftwareRevision_, (), )                                                 \
    X(void, requestEngineSerialNumber_, (), )                                                      \
    X(void, requestDecoderEnhancedManualTriggerModeStatus_, (), )                                  \
    X(void, decoderPassThrough_, (const Bytes& data, bool returnData), )                           \
    X(void, FactoryResetting_, (), )                                                               \
    X(ProtocolConnectionStatus, startMSRHardware_, (), ProtocolConnectionStatusUnableToConnect)    \
    X(void, startMSRHardware_, (double timeout), )                                                 \
    X(void, stopMSRHardware_, (), )                                                                \
    X(bool, isMSRRunning_, (), false)                                                              \
    X(void, enableMSRReader_, (), )                                                                \
    X(void, disableMSRReader_, (), )                                                               \
    X(void, requestMSRFirmwareVersion_, (), )                                                      \
    X(void, requestMSRSerialNumber_, (), )                                                         \
    X(void, setMSRTrackSelection_, (TrackSelection selection), )                                   \
    X(void, requestMSRSecurityLevel_, (), )                                                        \
    X(void, requestMSRTrackSettings_, (), )                                                        \
    X(void, msrPassThrough_, (const Bytes& data, bool returnData), )                               \
    X(void, enableMSRCrypto_, (KeyManagementType keyType, EncryptionSetting setting), )            \
    X(ChargeStatus, getChargeStatus_, (), ChargeStatusUndefined)                                   \
    X(BatteryStatus, getBatteryStatus_, (), BatteryStatusUndefined)                                \
    X(void, queryHIDTimeout_, (), )                                                                \
    X(void, setHIDTimeout_, (int timeout), )                                                       \
    X(void, requestBatteryVoltage_, (), )                                                          \
    X(void, chargeBatteryThreshold_, (int min, int max), )                                         \
    X(void, requestChargeStatus_, (), )                                                            \
    X(void, requestPMMfgBlockData_, (), )                                                          \
    X(ProtocolConnectionStatus, startPMHardware_, (), ProtocolConnectionStatusUnableToConnect)     \
    X(void, startPMHardware_, (double timeout), )                                                  \
    X(void, stopPMHardware_, (), )                                                                 \
    X(void, stopbatterymonitor_, (), )                                                             \
    X(void, forceBatteryLowShutdown_, (), )                                                        \
    X(void, enableBatteryQuery_, (), )                                                             \
    X(void, disableBatteryQuery_, (), )                                                            \
    X(void, activateHID_, (), )                                                                    \
    X(void, deActivateHID_, (), )                                                                  \
    X(void, unLockHIDMode_, (), )                                                                  \
    X(void, lockHIDMode_, (), )                                                                    \
    X(void, requestHIDStatus_, (), )                                                               \
    X(void, updatefirmware_, (const Bytes& updata), )                                              \
    X(void, enableUpdateFirmware_, (), )                                                           \
    X(std::optional<SledFirmwareHeader>, getfwHeader_, (const std::string& filePath),              \
      std::nullopt)                                                                                \
    X(void, startUpgradefirmware_, (const std::string& filePath), )                                \
    X(void, disableUpdateFirmware_, (), )                                                          \
    X(void, feedbackBatteryQuery_, (), )                                                           \
    X(void, enableTriggerKey_, (), )                                                               \
    X(void, disableTriggerKey_, (), )                                                              \
    X(TriggerKeyStatus, requestTriggerKeyStatus_, (), TriggerKeyStatusToggleFeatureUnsupported)    \
    X(void, setSolvaniHIDCharger_, (bool enableCharge, int start, int stop, int sledLimitPower), ) \
    X(void, sledDidConnect_, (const host::Notification& notification), )                           \
    X(void, sledDidDisconnect_, (const host::Notification& notification), )                        \
    X(ProtocolConnectionStatus, connectProtocol_, (const std::string& protocol),                   \
      ProtocolConnectionStatusUnableToConnect)                                                     \
    X(void, disconnectProtocol_, (const std::string& protocol), )                                  \
    X(void, suppressConnectionEventsWithDuration_, (double seconds), )                             \
    X(void, receivedAccessoryData_, (const host::Notification& notification), )                    \
    X(void, lowBatteryShutoff, (), )                                                               \
    X(void, enteringBackground_, (const host::Notification& notification), )                       \
    X(void, enteringForeground_, (const host::Notification& notification), )                       \
    X(void, queryBatteryType_, (), )                                                               \
    X(void, queryBatteryDetailInfo_, (), )                                                         \
    X(void, queryBatteryAuthStatus_, (), )                                                         \
    X(void, setBatteryNotificationTime_, (long seconds), )                                         \
    X(void, setBatteryChargingForAppleDevice_, (const solvaniBatteryCharger& charger), )           \
    X(void, queryBatteryChargingStatus_, (), )                                                     \
    X(void, setMSRHID_, (bool activate), )                                                         \
    X(void, queryMSRHIDMode_, (), )                                                                \
    X(void, setLedScheme_, (bool defaultScheme), )                                                 \
    X(void, esdSecurityQuery_, (bool normal), )
