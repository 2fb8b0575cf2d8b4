#pragma once

#include <memory>
#include <string>

#include "trevano/Types.h"
#include "trevano/host/Accessory.h"

namespace trevano {

class TrevanoUtility {
public:
    // The model of the sled now attached: the model number of the first connected accessory that
    // offers the PM protocol, by prefix ("SL1" first model, "SL2" second model, case-insensitive,
    // leading white space ignored). UNKNOW without a sled or for any other model number.
    static SledType getDeviceType();
    // The first connected accessory that offers the PM protocol: the sled, or none.
    static std::shared_ptr<host::Accessory> sledAccessory();
    static SledType deviceTypeForModelNumber(const std::string& modelNumber);
};

}  // namespace trevano
