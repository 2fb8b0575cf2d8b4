#pragma once

// The one list of the SDK's operations. Every copy of the operation set is generated from it: the
// backend interface's pure virtuals (backend/TrevanoProtocol.h), the facade's declarations and
// plain forwarders (Trevano.h, Trevano.cpp), the backends' override declarations and the test
// backends. It is the application's list of the facade's operations too (the kinds say which
// rows the facade has), so it stays beside Trevano.h.
// The decoder settings' set and request operations are expanded into it from their rows
// (TREVANO_DECODER_SETTINGS, DecoderSettings.h), and so are their queries below.
//
// Each entry is X(kind, result, name, (parameters), (arguments), neutral):
//
//   kind        where the operation exists and how the facade carries it out:
//                 FWD      facade `name` forwards unchanged to backend `name_`
//                 OWN      facade `name` has its own body (Trevano.cpp); backend `name_` exists too
//                 FACADE   facade `name` only, with its own body
//                 BACKEND  backend `name_` only
//                 MANAGER  backend `name` only, without the underscore: the battery monitors'
//                          shut-off request (BatteryStatusManagerProtocol)
//   result      the result type, void for none
//   name        the facade's name; the backend's is the same plus "_" (except for MANAGER)
//   parameters  the parameter list as declared, with names
//   arguments   the same names, to pass the parameters on
//   neutral     the result that claims nothing was done: never a success (a connect gives
//               ProtocolConnectionStatusUnableToConnect); empty for void. A forwarder gives it
//               while the facade has no backend (setTrevanoM(nullptr)).
//
// Two entries of one name are overloads. The facade's class operations (sharedTrevanoDevice,
// sharedTrevanoDeviceDebug) and the TrevanoM accessors are its own, declared in Trevano.h; the
// backend interface's properties are declared in backend/TrevanoProtocol.h. The list only names
// types; expand it where they are declared (after backend/TrevanoProtocol.h's includes).

#include "trevano/DecoderSettings.h"
#include "trevano/SledState.h"

#define TREVANO_OPERATIONS(X)                                                                      \
    /* Debug and delegates. */                                                                     \
    X(OWN, bool, debug, (), (), false)                                                             \
    X(FWD, void, enableTrevanoDebug, (bool enable), (enable), )                                    \
    /* The application's registration: a delegate that comes while a sled is attached and */       \
    /* announced hears trevanoConnected, and the battery state once known, for itself (the */      \
    /* backend's addApplicationDelegate_). The library's own parts register with the backend's */  \
    /* addTrevanoDelegate_, and hear only what everyone hears. */                                  \
    X(OWN, void, addTrevanoDelegate, (const DelegatePointer& delegate), (delegate), )              \
    X(BACKEND, void, addApplicationDelegate, (const DelegatePointer& delegate), (delegate), )      \
    X(FWD, void, removeTrevanoDelegate, (const DelegatePointer& delegate), (delegate), )           \
    X(FWD, void, removeDeadDelegateNodes, (), (), )                                                \
                                                                                                   \
    /* Identity of the attached sled and version of the SDK. */                                    \
    X(FWD, std::string, getTrevanoName, (), (), std::string())                                     \
    X(FWD, std::string, getTrevanoModelNumber, (), (), std::string())                              \
    X(FWD, std::string, getTrevanoSerialNumber, (), (), std::string())                             \
    X(FWD, std::string, getTrevanoFirmwareRevision, (), (), std::string())                         \
    X(FWD, std::string, getTrevanoHardwareRevision, (), (), std::string())                         \
    X(FWD, std::string, getTrevanoManufacturer, (), (), std::string())                             \
    X(FWD, std::string, getSDKbuildNumber, (), (), std::string())                                  \
    X(FWD, std::string, getSDKshortVersion, (), (), std::string())                                 \
    X(FWD, std::string, getSDKfullVersion, (), (), std::string())                                  \
    /* The sled attached now, with its identity; none while no sled is attached (SledState.h). */  \
    X(FWD, std::optional<SledIdentity>, attachedSled, (), (), std::nullopt)                        \
                                                                                                   \
    /* Connection. */                                                                              \
    X(FWD, bool, isSledProtocolReady, (const std::string& protocolstr), (protocolstr), false)      \
    X(FWD, ProtocolConnectionStatus, connectProtocol, (const std::string& protocol), (protocol),   \
      ProtocolConnectionStatusUnableToConnect)                                                     \
    X(FWD, void, disconnectProtocol, (const std::string& protocol), (protocol), )                  \
    X(FWD, void, suppressConnectionEventsWithDuration, (double seconds), (seconds), )              \
    /* The protocol's channel now (SledState.h); Closed for a string that is none of the three. */ \
    X(FWD, ChannelState, channelState, (const std::string& protocol), (protocol),                  \
      ChannelState::Closed)                                                                        \
    /* The open channels (none when the protocol is not connected); the facade reads the map. */   \
    X(OWN, std::shared_ptr<ProtocolController>, getDecoderController, (), (), nullptr)             \
    X(OWN, std::shared_ptr<ProtocolController>, getMSRController, (), (), nullptr)                 \
    X(OWN, std::shared_ptr<ProtocolController>, getPMController, (), (), nullptr)                  \
    /* Handlers of the system's and the channels' notifications: public on the facade, but an */   \
    /* application has no reason to call them. */                                                  \
    X(FWD, void, sledDidConnect, (const host::Notification& notification), (notification), )       \
    X(FWD, void, sledDidDisconnect, (const host::Notification& notification), (notification), )    \
    X(FWD, void, enteringBackground, (const host::Notification& notification), (notification), )   \
    X(FWD, void, enteringForeground, (const host::Notification& notification), (notification), )   \
    X(FWD, void, sledProtocolDidReady, (const host::Notification& notification), (notification), ) \
    X(FWD, void, receivedAccessoryData, (const host::Notification& notification),                  \
      (notification), )                                                                            \
                                                                                                   \
    /* Decoder: hardware and scanning. */                                                          \
    X(FWD, ProtocolConnectionStatus, startDecoderHardware, (), (),                                 \
      ProtocolConnectionStatusUnableToConnect)                                                     \
    X(FWD, void, startDecoderHardware, (double timeout), (timeout), )                              \
    X(FWD, void, stopDecoderHardware, (), (), )                                                    \
    X(FWD, bool, isDecoderRunning, (), (), false)                                                  \
    X(FWD, void, startDecoderScanning, (), (), )                                                   \
    X(FWD, void, stopDecoderScanning, (), (), )                                                    \
    X(FWD, void, enableDecoderScanning, (), (), )                                                  \
    X(FWD, void, disableDecoderScanning, (), (), )                                                 \
    X(FWD, void, FactoryResetting, (), (), )                                                       \
    X(FWD, void, decoderPassThrough, (const Bytes& data, bool returnData), (data, returnData), )   \
                                                                                                   \
    /* Decoder: beeper, trigger, aimer and illumination. */                                        \
    /* The settings with a status form: set and request (DecoderSettings.h). */                    \
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_OPERATIONS, X)                                        \
    X(FWD, void, enableDecoderOptimizationsForMobilePhoneReading, (bool enable, bool persist),     \
      (enable, persist), )                                                                         \
    X(FWD, bool, isOptimizedForMobilePhoneReading, (), (), false)                                  \
    X(FWD, void, enableDecoderAimer, (bool persist), (persist), )                                  \
    X(FWD, void, disableDecoderAimer, (bool persist), (persist), )                                 \
    X(FWD, void, enableDecoderIllumination, (bool persist), (persist), )                           \
    X(FWD, void, disableDecoderIllumination, (bool persist), (persist), )                          \
                                                                                                   \
    /* Decoder: preferred and priority symbologies, centering window. */                           \
    X(FWD, void, setDecoderPreferredSymbologyToDefaultPersistSetting, (bool persist), (persist), ) \
                                                                                                   \
    /* Decoder: identity requests. */                                                              \
    X(FWD, void, requestDecoderSerialNumber, (), (), )                                             \
    X(FWD, void, requestDecoderRevision, (), (), )                                                 \
    X(FWD, void, requestDecoderDriverRevision, (), (), )                                           \
    X(FWD, void, requestDecoderSoftwareRevision, (), (), )                                         \
    X(FWD, void, requestEngineSerialNumber, (), (), )                                              \
                                                                                                   \
    /* Decoder: symbology configuration. The backend may correct a record in place. */             \
    X(FWD, void, enableAllSymbologiesPersistSetting, (bool persist), (persist), )                  \
    X(FWD, void, disableAllSymbologiesPersistSetting, (bool persist), (persist), )                 \
    X(FWD, void, setDecoderUPCAConfiguration, (UPCA & upca, bool persist), (upca, persist), )      \
    X(FWD, void, setDecoderEAN13Configuration, (EAN13 & ean13, bool persist), (ean13, persist), )  \
    X(FWD, void, setDecoderUPCE0Configuration, (UPCE0 & upce0, bool persist), (upce0, persist), )  \
    X(FWD, void, setDecoderEAN8Configuration, (EAN8 & ean8, bool persist), (ean8, persist), )      \
    X(FWD, void, setDecoderCodabarConfiguration, (Codabar & codabar, bool persist),                \
      (codabar, persist), )                                                                        \
    X(FWD, void, setDecoderCode39Configuration, (Code39 & code39, bool persist),                   \
      (code39, persist), )                                                                         \
    X(FWD, void, setDecoderInterleaved2of5Configuration,                                           \
      (Interleaved2of5 & interleaved2of5, bool persist), (interleaved2of5, persist), )             \
    X(FWD, void, setDecoderNEC2of5Configuration, (NEC2of5 & nec2of5, bool persist),                \
      (nec2of5, persist), )                                                                        \
    X(FWD, void, setDecoderCode93Configuration, (Code93 & code93, bool persist),                   \
      (code93, persist), )                                                                         \
    X(FWD, void, setDecoderStraight2of5IndustrialConfiguration,                                    \
      (Straight2of5Industrial & straight2of5Industrial, bool persist),                             \
      (straight2of5Industrial, persist), )                                                         \
    X(FWD, void, setDecoderStraight2of5IATAConfiguration,                                          \
      (Straight2of5IATA & straight2of5IATA, bool persist), (straight2of5IATA, persist), )          \
    X(FWD, void, setDecoderMatrix2of5Configuration, (Matrix2of5 & matrix2of5, bool persist),       \
      (matrix2of5, persist), )                                                                     \
    X(FWD, void, setDecoderCode11Configuration, (Code11 & code11, bool persist),                   \
      (code11, persist), )                                                                         \
    X(FWD, void, setDecoderCode128Configuration, (Code128 & code128, bool persist),                \
      (code128, persist), )                                                                        \
    X(FWD, void, setDecoderGS1_128Configuration, (GS1_128 & gs1_128, bool persist),                \
      (gs1_128, persist), )                                                                        \
    X(FWD, void, setDecoderTelepenConfiguration, (Telepen & telepen, bool persist),                \
      (telepen, persist), )                                                                        \
    X(FWD, void, setDecoderMSIConfiguration, (MSI & msi, bool persist), (msi, persist), )          \
    X(FWD, void, setDecoderGS1DataBarOmnidirectionalConfiguration,                                 \
      (GS1DataBarOmnidirectional & gs1DataBarOmnidirectional, bool persist),                       \
      (gs1DataBarOmnidirectional, persist), )                                                      \
    X(FWD, void, setDecoderGS1DataBarLimitedConfiguration,                                         \
      (GS1DataBarLimited & gs1DataBarLimited, bool persist), (gs1DataBarLimited, persist), )       \
    X(FWD, void, setDecoderGS1DataBarExpandedConfiguration,                                        \
      (GS1DataBarExpanded & gs1DataBarExpanded, bool persist), (gs1DataBarExpanded, persist), )    \
    X(FWD, void, setDecoderCodablockAConfiguration, (CodablockA & codablockA, bool persist),       \
      (codablockA, persist), )                                                                     \
    X(FWD, void, setDecoderCodablockFConfiguration, (CodablockF & codablockF, bool persist),       \
      (codablockF, persist), )                                                                     \
    X(FWD, void, setDecoderPDF417Configuration, (PDF417 & pdf417, bool persist),                   \
      (pdf417, persist), )                                                                         \
    X(FWD, void, setDecoderDataMatrixConfiguration, (DataMatrix & dataMatrix, bool persist),       \
      (dataMatrix, persist), )                                                                     \
    X(FWD, void, setDecoderMaxiCodeConfiguration, (MaxiCode & maxiCode, bool persist),             \
      (maxiCode, persist), )                                                                       \
    X(FWD, void, setDecoderAztecConfiguration, (Aztec & aztec, bool persist), (aztec, persist), )  \
    X(FWD, void, setDecoderChineseSensibleConfiguration,                                           \
      (ChineseSensible & chineseSensible, bool persist), (chineseSensible, persist), )             \
    X(FWD, void, setDecoderMicroPDF417Configuration, (MicroPDF417 & microPDF417, bool persist),    \
      (microPDF417, persist), )                                                                    \
    X(FWD, void, setDecoderTCIFLinkedCode39Configuration,                                          \
      (TCIFLinkedCode39 & tcifLinkedCode39, bool persist), (tcifLinkedCode39, persist), )          \
    X(FWD, void, setDecoderQRCodeConfiguration, (QRCode & qrCode, bool persist),                   \
      (qrCode, persist), )                                                                         \
                                                                                                   \
    /* Magnetic stripe reader. */                                                                  \
    X(FWD, ProtocolConnectionStatus, startMSRHardware, (), (),                                     \
      ProtocolConnectionStatusUnableToConnect)                                                     \
    X(FWD, void, startMSRHardware, (double timeout), (timeout), )                                  \
    X(FWD, void, stopMSRHardware, (), (), )                                                        \
    X(FWD, bool, isMSRRunning, (), (), false)                                                      \
    X(FWD, void, enableMSRReader, (), (), )                                                        \
    X(FWD, void, disableMSRReader, (), (), )                                                       \
    X(FWD, void, requestMSRFirmwareVersion, (), (), )                                              \
    X(FWD, void, requestMSRSerialNumber, (), (), )                                                 \
    X(FWD, void, setMSRTrackSelection, (TrackSelection selection), (selection), )                  \
    X(FWD, void, requestMSRSecurityLevel, (), (), )                                                \
    X(FWD, void, requestMSRTrackSettings, (), (), )                                                \
    X(FWD, void, msrPassThrough, (const Bytes& data, bool returnData), (data, returnData), )       \
    X(FWD, void, enableMSRCrypto, (KeyManagementType keyType, EncryptionSetting setting),          \
      (keyType, setting), )                                                                        \
                                                                                                   \
    /* Power management and battery. */                                                            \
    X(FWD, ProtocolConnectionStatus, startPMHardware, (), (),                                      \
      ProtocolConnectionStatusUnableToConnect)                                                     \
    X(FWD, void, startPMHardware, (double timeout), (timeout), )                                   \
    X(FWD, void, stopPMHardware, (), (), )                                                         \
    X(FWD, void, stopbatterymonitor, (), (), )                                                     \
    X(FWD, void, requestBatteryVoltage, (), (), )                                                  \
    X(FWD, void, requestChargeStatus, (), (), )                                                    \
    X(FWD, void, requestPMMfgBlockData, (), (), )                                                  \
    X(FWD, void, forceBatteryLowShutdown, (), (), )                                                \
    X(FWD, void, feedbackBatteryQuery, (), (), )                                                   \
    X(FWD, void, enableBatteryQuery, (), (), )                                                     \
    X(FWD, void, disableBatteryQuery, (), (), )                                                    \
    X(FWD, void, queryBatteryType, (), (), )                                                       \
    X(FWD, void, queryBatteryDetailInfo, (), (), )                                                 \
    X(FWD, void, queryBatteryAuthStatus, (), (), )                                                 \
    X(FWD, void, queryBatteryChargingStatus, (), (), )                                             \
    X(FWD, void, setSolvaniHIDCharger,                                                             \
      (bool enableCharge, int start, int stop, int sledLimitPower),                                \
      (enableCharge, start, stop, sledLimitPower), )                                               \
    X(FWD, void, setBatteryNotificationTime, (long seconds), (seconds), )                          \
    X(FWD, void, setBatteryChargingForAppleDevice, (const solvaniBatteryCharger& charger),         \
      (charger), )                                                                                 \
    X(FACADE, void, setChargeBatteryThreshold, (int min, int max), (min, max), )                   \
    X(BACKEND, void, chargeBatteryThreshold, (int min, int max), (min, max), )                     \
    /* The battery adapter's view on the facade: ChargeStatusNotCharging and */                    \
    /* BatteryStatusPowerSourceConnected (the value 0) until the backend has made its adapter. */  \
    X(OWN, ChargeStatus, getChargeStatus, (), (), ChargeStatusUndefined)                           \
    X(OWN, BatteryStatus, getBatteryStatus, (), (), BatteryStatusUndefined)                        \
    /* What batteryStateChanged said last; nothing known (no percent, voltage or charge status) */ \
    /* while no sled is attached or before its battery has been read. */                           \
    X(FWD, BatteryState, batteryState, (), (), BatteryState())                                     \
    X(MANAGER, void, lowBatteryShutoff, (), (), )                                                  \
                                                                                                   \
    /* Keyboard emulation (HID), LED and trigger key. */                                           \
    X(FWD, void, activateHID, (), (), )                                                            \
    X(FWD, void, deActivateHID, (), (), )                                                          \
    X(FWD, void, unLockHIDMode, (), (), )                                                          \
    X(FWD, void, lockHIDMode, (), (), )                                                            \
    X(FWD, void, requestHIDStatus, (), (), )                                                       \
    X(FWD, void, queryHIDTimeout, (), (), )                                                        \
    X(FWD, void, setHIDTimeout, (int timeout), (timeout), )                                        \
    X(FWD, void, setMSRHID, (bool activate), (activate), )                                         \
    X(FWD, void, queryMSRHIDMode, (), (), )                                                        \
    X(FWD, void, setLedScheme, (bool defaultScheme), (defaultScheme), )                            \
    X(FWD, void, esdSecurityQuery, (bool normal), (normal), )                                      \
    X(FWD, void, enableTriggerKey, (), (), )                                                       \
    X(FWD, void, disableTriggerKey, (), (), )                                                      \
    X(FWD, TriggerKeyStatus, requestTriggerKeyStatus, (), (),                                      \
      TriggerKeyStatusToggleFeatureUnsupported)                                                    \
                                                                                                   \
    /* Firmware upgrade. */                                                                        \
    X(FWD, void, enableUpdateFirmware, (), (), )                                                   \
    X(FWD, void, disableUpdateFirmware, (), (), )                                                  \
    X(FWD, void, updatefirmware, (const Bytes& updata), (updata), )                                \
    X(FWD, std::optional<SledFirmwareHeader>, getfwHeader, (const std::string& filePath),          \
      (filePath), std::nullopt)                                                                    \
    /* A second name on the facade: gives getfwHeader. */                                          \
    X(FACADE, std::optional<SledFirmwareHeader>, getFirmwareHeader, (const std::string& filePath), \
      (filePath), std::nullopt)                                                                    \
    /* The facade's startUpdateFirmware calls the backend's startUpgradefirmware_; the facade's */ \
    /* startUpgradefirmware is a second name for startUpdateFirmware. */                           \
    X(FACADE, void, startUpdateFirmware, (const std::string& filePath), (filePath), )              \
    X(OWN, void, startUpgradefirmware, (const std::string& filePath), (filePath), )                \
                                                                                                   \
    /* Reconnect: reopens the channels the application had open and lost (unplug, session */       \
    /* ended, low battery, background), each as its start...Hardware() would; sledReconnected */   \
    /* follows once per reopen (ReconnectResult.h, docs/lifecycle.md). */                          \
    X(FWD, ReopenChannelsStatus, reopenChannels, (), (), ReopenChannelsUnavailable)                \
    /* Off by default. On: when a sled comes back after an unplug, the channels open at the */     \
    /* unplug are reopened as reopenChannels would, once the sled has been greeted */              \
    /* (trevanoConnected); sledReconnected reports it. */                                          \
    X(FWD, void, setReopenChannelsAfterReplug, (bool reopen), (reopen), )                          \
    X(FWD, bool, reopensChannelsAfterReplug, (), (), false)

// Helpers to read an entry's kind. TREVANO_OP_ON_BACKEND(kind), TREVANO_OP_ON_FACADE(kind) and
// TREVANO_OP_FORWARDED(kind) give 1 or 0; TREVANO_OP_BACKEND_NAME(kind, name) gives the backend's
// name of the operation (for a FACADE entry, which has none, the name itself).
#define TREVANO_OP_ON_BACKEND(kind) TREVANO_PP_CAT(TREVANO_OP_ON_BACKEND_, kind)
#define TREVANO_OP_ON_BACKEND_FWD 1
#define TREVANO_OP_ON_BACKEND_OWN 1
#define TREVANO_OP_ON_BACKEND_FACADE 0
#define TREVANO_OP_ON_BACKEND_BACKEND 1
#define TREVANO_OP_ON_BACKEND_MANAGER 1

#define TREVANO_OP_ON_FACADE(kind) TREVANO_PP_CAT(TREVANO_OP_ON_FACADE_, kind)
#define TREVANO_OP_ON_FACADE_FWD 1
#define TREVANO_OP_ON_FACADE_OWN 1
#define TREVANO_OP_ON_FACADE_FACADE 1
#define TREVANO_OP_ON_FACADE_BACKEND 0
#define TREVANO_OP_ON_FACADE_MANAGER 0

#define TREVANO_OP_FORWARDED(kind) TREVANO_PP_CAT(TREVANO_OP_FORWARDED_, kind)
#define TREVANO_OP_FORWARDED_FWD 1
#define TREVANO_OP_FORWARDED_OWN 0
#define TREVANO_OP_FORWARDED_FACADE 0
#define TREVANO_OP_FORWARDED_BACKEND 0
#define TREVANO_OP_FORWARDED_MANAGER 0

#define TREVANO_OP_BACKEND_NAME(kind, name) TREVANO_PP_CAT(TREVANO_OP_BACKEND_NAME_, kind)(name)
#define TREVANO_OP_BACKEND_NAME_FWD(name) name##_
#define TREVANO_OP_BACKEND_NAME_OWN(name) name##_
#define TREVANO_OP_BACKEND_NAME_BACKEND(name) name##_
#define TREVANO_OP_BACKEND_NAME_MANAGER(name) name
#define TREVANO_OP_BACKEND_NAME_FACADE(name) name

// Preprocessor helpers. TREVANO_PP_IF(c)(text) gives text when c is 1 and nothing when c is 0.
// TREVANO_PP_COMMA_ARGS(a, b) gives ", a, b", and nothing for an empty list, so that an
// entry's (arguments) can follow other arguments: f(x TREVANO_PP_COMMA_ARGS arguments).
#define TREVANO_PP_CAT(a, b) TREVANO_PP_CAT_I(a, b)
#define TREVANO_PP_CAT_I(a, b) a##b
#define TREVANO_PP_STR(x) TREVANO_PP_STR_I(x)
#define TREVANO_PP_STR_I(x) #x
#define TREVANO_PP_IF(c) TREVANO_PP_CAT(TREVANO_PP_IF_, c)
#define TREVANO_PP_IF_1(...) __VA_ARGS__
#define TREVANO_PP_IF_0(...)
#define TREVANO_PP_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

// The typed queries (Query.h): one entry per query, each riding on an existing request operation.
//
// Each entry is Q(name, type, request, kind, channel, mnemonic, answer, (parameters), value,
// valid):
//
//   name        the facade's query: name(QueryCallback<type>) and name() giving a std::future
//   type        the value's type
//   request     the operation that sends the request (the facade's name)
//   kind        the request's RequestType: a record of that kind that ends unanswered ends the
//               oldest query of the kind waiting
//   channel     Decoder, MSR or PM
//   mnemonic    the decoder's mnemonic, by which a refusal names the request; "" elsewhere
//   answer      the delegate callback that carries the answer, with its (parameters)
//   value       the value, from the parameters; valid: whether the answer is usable
//
// Where the request operation is itself named query... (queryHIDTimeout, queryBatteryType), the
// typed query adds "Value" (queryHIDTimeoutValue, queryBatteryTypeValue): the future form takes
// no arguments, so the two could not share a name.
#define TREVANO_QUERIES(Q)                                                                         \
    Q(queryDecoderRevision, std::string, requestDecoderRevision, RequestTypeDecoderRevision,       \
      Decoder, "REV_DR", decoderRevisionReceived, (const std::string& v), v, true)                 \
    Q(queryDecoderDriverRevision, std::string, requestDecoderDriverRevision,                       \
      RequestTypeDecoderDriverRevision, Decoder, "REV_SD", decoderDriverRevision,                  \
      (const std::string& v), v, true)                                                             \
    Q(queryDecoderSoftwareRevision, std::string, requestDecoderSoftwareRevision,                   \
      RequestTypeDecoderSoftwareRevision, Decoder, "REV_WA", decoderSoftwareRevision,              \
      (const std::string& v), v, true)                                                             \
    Q(queryDecoderSerialNumber, std::string, requestDecoderSerialNumber,                           \
      RequestTypeDecoderSerialNumber, Decoder, "SERNUM", decoderSerialNumber,                      \
      (const std::string& v), v, true)                                                             \
    Q(queryEngineSerialNumber, std::string, requestEngineSerialNumber,                             \
      RequestTypeEngineSerialNumber, Decoder, "USBSRN", EngineSerialNumber,                        \
      (const std::string& v), v, true)                                                             \
    /* The settings (DecoderSettings.h). */                                                        \
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_QUERY, Q)                                             \
    Q(queryMSRFirmwareVersion, std::string, requestMSRFirmwareVersion,                             \
      RequestTypeMSRFrimwareVersion, MSR, "", msrFirewareVersion,                                  \
      (const std::string& v, bool valid), v, valid)                                                \
    Q(queryMSRSerialNumber, std::string, requestMSRSerialNumber, RequestTypeMSRSerialNumber, MSR,  \
      "", msrSerialNumber, (const std::string& v, bool valid), v, valid)                           \
    Q(queryMSRSecurityLevel, SecurityLevel, requestMSRSecurityLevel, RequestTypeMSRSecurityLevel,  \
      MSR, "", msrCurrentSecurityLevel, (SecurityLevel v, bool valid), v, valid)                   \
    Q(queryMSRTrackSettings, TrackSelection, requestMSRTrackSettings,                              \
      RequestTypeMSRTrackSelection, MSR, "", msrCurrentTrackSelection,                             \
      (TrackSelection v, bool valid), v, valid)                                                    \
    Q(queryBatteryVoltage, float, requestBatteryVoltage, RequestTypePMBatterVoltage, PM, "",       \
      pmBatteryVoltage, (float v), v, true)                                                        \
    Q(queryChargeStatus, ChargeStatus, requestChargeStatus, RequestTypePMChargeStatus, PM, "",     \
      pmChargeStatus, (ChargeStatus v), v, true)                                                   \
    Q(queryPMMfgBlockData, MfgBlockData, requestPMMfgBlockData, RequestTypePMBlockData, PM, "",    \
      pmMfgBlockData, (MfgBlockData & v), v, true)                                                 \
    Q(queryHIDStatus, HIDState, requestHIDStatus, RequestTypePMHIDStatus, PM, "", stateHID,        \
      (HIDState v), v, true)                                                                       \
    Q(queryHIDTimeoutValue, long, queryHIDTimeout, RequestTypePMHIDTimeoutValue, PM, "",           \
      responseHIDTimeout, (long v), v, true)                                                       \
    Q(queryMSRHIDModeValue, bool, queryMSRHIDMode, RequestTypeMSRHIDModeType, PM, "",              \
      responseMSRHIDMode, (bool v), v, true)                                                       \
    Q(queryBatteryTypeValue, long, queryBatteryType, RequestTypeBatteryType, PM, "",               \
      responseBatteryType, (long v), v, true)                                                      \
    Q(queryBatteryAuthStatusValue, bool, queryBatteryAuthStatus, RequestTypeBatteryAuthStatusType, \
      PM, "", responseBatteryAuthStatus, (bool v), v, true)                                        \
    Q(queryBatteryDetailInfoValue, solvaniBatteryDetailInfo, queryBatteryDetailInfo,               \
      RequestTypeBatteryDetailInfoType, PM, "", responseBatteryDetailInformation,                  \
      (const solvaniBatteryDetailInfo& v), v, true)                                                \
    Q(queryBatteryChargingStatusValue, solvaniBatteryChargingInfo, queryBatteryChargingStatus,     \
      RequestTypeBatteryChargingStatusType, PM, "", responseBatteryCharging,                       \
      (const solvaniBatteryChargingInfo& v), v, true)
