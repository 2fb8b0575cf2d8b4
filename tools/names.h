#pragma once

// The names the program prints for the SDK's enumerations: each value's enumerator as the public
// headers spell it, so that a reader can look it up and a script can match it. A value outside
// the enumeration prints as "unknown (N)".

#include <string>

#include "trevano/RequestType.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/Types.h"

namespace trevano::tool {

std::string name(ProtocolConnectionStatus value);
std::string name(HIDState value);
std::string name(ScanKeyState value);
std::string name(BeeperVolume value);
std::string name(BeeperPitch value);
std::string name(BeeperErrorPitch value);
std::string name(BeeperDuration value);
std::string name(TrackSelection value);
std::string name(SecurityLevel value);
std::string name(KeyManagementType value);
std::string name(EncryptionSetting value);
std::string name(Symbology value);
std::string name(ChargeStatus value);
std::string name(BatteryStatus value);
std::string name(TriggerKeyStatus value);
std::string name(LedScheme value);
std::string name(UpgradeFirmwareResult value);
std::string name(SledType value);
std::string name(RequestType value);
std::string name(ProtocolCloseReason value);
std::string name(RequestUnansweredReason value);
}  // namespace trevano::tool
