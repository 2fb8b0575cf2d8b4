#pragma once

// The request kinds that tag every write on a channel and every entry of a processor's request
// queue, and the request record itself. Names are spelled exactly as the protocol
// description lists them, misspellings included.

#include <cstdint>

namespace trevano {

enum RequestType : std::int32_t {
    // Decoder (0 to 31)
    RequestTypeDecoderPassThrough = 0,
    RequestTypeDecoderGeneralSetting = 1,
    RequestTypeDecoderStart = 2,
    RequestTypeDecoderHeader = 3,
    RequestTypeDecoderDecode = 4,
    RequestTypeDecoderRevision = 5,
    RequestTypeDecoderDriverRevision = 6,
    RequestTypeDecoderSoftwareRevision = 7,
    RequestTypeEngineSerialNumber = 8,
    RequestTypeDecoderBeeperForGoodRead = 9,
    RequestTypeDecoderTriggerClick = 10,
    RequestTypeDecoderPowerUpBeep = 11,
    RequestTypeDecoderVolumnForGoodRead = 12,
    RequestTypeDecoderBeeperPitchGoodRead = 13,
    RequestTypeDecoderBeeperPitchError = 14,
    RequestTypeDecoderBeeperDuration = 15,
    RequestTypeDecoderNumberOfBeepsGoodRead = 16,
    RequestTypeDecoderNumberOfBeepsErrorRead = 17,
    RequestTypeDecoderDelayInMiliseconds = 18,
    RequestTypeDecoderEnhancedManualTriggerMode = 19,
    RequestTypeDecoderSerialNumber = 20,
    RequestTypeDecoderSerialTriggerTimeout = 21,
    RequestTypeDecoderInterlacedAimerMode = 22,
    RequestTypeDecoderEnableHighPrioritySymbology = 23,
    RequestTypeDecoderHighPrioritySymbology = 24,
    RequestTypeDecoderLowPrioritySymbology = 25,
    RequestTypeDecoderSymbologyTimeout = 26,
    RequestTypeDecoderCentering = 27,
    RequestTypeDecoderTopOfCenteringWindow = 28,
    RequestTypeDecoderBottomOfCenteringWindow = 29,
    RequestTypeDecoderLeftOfCenteringWindow = 30,
    RequestTypeDecoderRightOfCenteringWindow = 31,
    // MSR (32 to 40)
    RequestTypeMSRPassThrough = 32,
    RequestTypeMSRGeneralSetting = 33,
    RequestTypeEnableCrypto = 34,
    RequestTypeMSRSerialNumber = 35,
    RequestTypeMSRFrimwareVersion = 36,
    RequestTypeMSRReaderStatus = 37,
    RequestTypeMSRSecurityLevel = 38,
    RequestTypeMSRTrackSelection = 39,
    RequestTypeMSRAllSettings = 40,
    // Power management (41 to 51)
    RequestTypePMPassThrough = 41,
    RequestYypePMGeneralSettings = 42,
    RequestTypePMBatterVoltage = 43,
    RequestTypePMChargeBatteryThreshold = 44,
    RequestTypePMChargeStatus = 45,
    RequestTypePMBlockData = 46,
    RequestTypePMHIDStatus = 47,
    RequestTypePMHIDTimeoutValue = 48,
    RequestTypePMHIDSettingTimeout = 49,
    RequestTypePMUpdateFirmware = 50,
    RequestTypePMTriggerKeyStatus = 51,
    // Smart battery and sled extras (52 to 59)
    RequestTypeBatteryType = 52,
    RequestTypeBatteryDetailInfoType = 53,
    RequestTypeBatteryAuthStatusType = 54,
    RequestTypeBatteryNotificationTimeType = 55,
    RequestTypeBatteryChargingType = 56,
    RequestTypeBatteryChargingStatusType = 57,
    RequestTypeMSRHIDModeType = 58,
    RequestTypeLedScheme = 59,
    // A write after which no answer is awaited.
    RequestTypeNoResponse = 60,
    // No request: what an empty request queue yields.
    RequestTypeUndefined = 61,
};

// One entry of a request queue: the kind of answer awaited, and what the queue needs to end the
// wait: the operation that placed it (for log lines and reports; never a value), an identifier
// unique in the process, and the answer's deadline once the request has left the phone.
class DataRequestInfo {
public:
    // initWithRequestType
    explicit DataRequestInfo(RequestType requestType, const char* operation = nullptr,
                             std::uint64_t identifier = 0)
        : requestType_(requestType), operation_(operation), identifier_(identifier) {}

    RequestType requestType() const { return requestType_; }
    // The placing operation's name ("requestMSRSerialNumber"), or empty.
    const char* operation() const { return operation_ ? operation_ : ""; }
    std::uint64_t identifier() const { return identifier_; }

    // Whether the answer's clock runs, and when the wait ends (queue time, seconds).
    bool isAwaitingAnswer() const { return awaiting_; }
    double deadline() const { return deadline_; }
    void startAnswerClock(double deadline) {
        awaiting_ = true;
        deadline_ = deadline;
    }

private:
    RequestType requestType_;
    const char* operation_;
    std::uint64_t identifier_;
    bool awaiting_ = false;
    double deadline_ = 0.0;
};

}  // namespace trevano
