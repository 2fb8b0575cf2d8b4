#pragma once

// Backend operations of the real sled whose behaviour is not built yet, in one place. Each entry is
// X(result, name, (parameters), neutral result); TrevanoRealPending.cpp gives every entry a body
// that does nothing and gives the neutral result. Building an operation means deleting its entry
// here and writing its body in the file of its concern (TrevanoRealDecoder.cpp and so on).

// Decoder operations.
#define TREVANO_REAL_PENDING_DECODER(X)

// Magnetic stripe reader operations.
#define TREVANO_REAL_PENDING_MSR(X) \
    X(ProtocolConnectionStatus, startMSRHardware_, (), ProtocolConnectionStatusUnableToConnect) \
    X(void, startMSRHardware_, (double timeout), ) \
    X(void, stopMSRHardware_, (), ) \
    X(bool, isMSRRunning_, (), false) \
    X(void, enableMSRReader_, (), ) \
    X(void, disableMSRReader_, (), ) \
    X(void, requestMSRFirmwareVersion_, (), ) \
    X(void, requestMSRSerialNumber_, (), ) \
    X(void, setMSRTrackSelection_, (TrackSelection selection), ) \
    X(void, requestMSRSecurityLevel_, (), ) \
    X(void, requestMSRTrackSettings_, (), ) \
    X(void, msrPassThrough_, (const Bytes& data, bool returnData), ) \
    X(void, enableMSRCrypto_, (KeyManagementType keyType, EncryptionSetting setting), )

// Power-management, battery, HID, LED and trigger-key operations.
#define TREVANO_REAL_PENDING_PM(X) \
    X(ChargeStatus, getChargeStatus_, (), ChargeStatusUndefined) \
    X(BatteryStatus, getBatteryStatus_, (), BatteryStatusUndefined) \
    X(void, queryHIDTimeout_, (), ) \
    X(void, setHIDTimeout_, (int timeout), ) \
    X(void, requestBatteryVoltage_, (), ) \
    X(void, chargeBatteryThreshold_, (int min, int max), ) \
    X(void, requestChargeStatus_, (), ) \
    X(void, requestPMMfgBlockData_, (), ) \
    X(ProtocolConnectionStatus, startPMHardware_, (), ProtocolConnectionStatusUnableToConnect) \
    X(void, startPMHardware_, (double timeout), ) \
    X(void, stopPMHardware_, (), ) \
    X(void, stopbatterymonitor_, (), ) \
    X(void, forceBatteryLowShutdown_, (), ) \
    X(void, enableBatteryQuery_, (), ) \
    X(void, disableBatteryQuery_, (), ) \
    X(void, activateHID_, (), ) \
    X(void, deActivateHID_, (), ) \
    X(void, unLockHIDMode_, (), ) \
    X(void, lockHIDMode_, (), ) \
    X(void, requestHIDStatus_, (), ) \
    X(void, feedbackBatteryQuery_, (), ) \
    X(void, enableTriggerKey_, (), ) \
    X(void, disableTriggerKey_, (), ) \
    X(TriggerKeyStatus, requestTriggerKeyStatus_, (), TriggerKeyStatusToggleFeatureUnsupported) \
    X(void, setSolvaniHIDCharger_, (bool enableCharge, int start, int stop, int sledLimitPower), ) \
    X(void, queryBatteryType_, (), ) \
    X(void, queryBatteryDetailInfo_, (), ) \
    X(void, queryBatteryAuthStatus_, (), ) \
    X(void, setBatteryNotificationTime_, (long seconds), ) \
    X(void, setBatteryChargingForAppleDevice_, (const solvaniBatteryCharger& charger), ) \
    X(void, queryBatteryChargingStatus_, (), ) \
    X(void, setMSRHID_, (bool activate), ) \
    X(void, queryMSRHIDMode_, (), ) \
    X(void, setLedScheme_, (bool defaultScheme), ) \
    X(void, esdSecurityQuery_, (bool normal), )

// Firmware upgrade.
#define TREVANO_REAL_PENDING_FIRMWARE(X) \
    X(void, updatefirmware_, (const Bytes& updata), ) \
    X(void, enableUpdateFirmware_, (), ) \
    X(std::optional<SledFirmwareHeader>, getfwHeader_, (const std::string& filePath), std::nullopt) \
    X(void, startUpgradefirmware_, (const std::string& filePath), ) \
    X(void, disableUpdateFirmware_, (), )

#define TREVANO_REAL_PENDING_OPERATIONS(X) \
    TREVANO_REAL_PENDING_DECODER(X)        \
    TREVANO_REAL_PENDING_MSR(X)            \
    TREVANO_REAL_PENDING_PM(X)             \
    TREVANO_REAL_PENDING_FIRMWARE(X)
