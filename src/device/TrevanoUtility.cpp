#include "device/TrevanoUtility.h"

#include <cctype>

#include "trevano/ProtocolStrings.h"

namespace trevano {

SledType TrevanoUtility::deviceTypeForModelNumber(const std::string& modelNumber) {
    std::size_t i = 0;
    while (i < modelNumber.size() && std::isspace(static_cast<unsigned char>(modelNumber[i]))) ++i;
    if (modelNumber.size() - i < 3) return UNKNOW;
    const auto up = [&](std::size_t k) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(modelNumber[i + k])));
    };
    if (up(0) != 'S' || up(1) != 'L') return UNKNOW;
    if (modelNumber[i + 2] == '1') return TREVANO;
    if (modelNumber[i + 2] == '2') return SOLVANI;
    return UNKNOW;
}

std::shared_ptr<host::Accessory> TrevanoUtility::sledAccessory() {
    const std::string& pm = pmProtocolString();
    for (const auto& accessory : host::AccessoryManager::shared().connectedAccessories()) {
        for (const std::string& protocol : accessory->protocolStrings()) {
            if (protocol == pm) return accessory;
        }
    }
    return nullptr;
}

SledType TrevanoUtility::getDeviceType() {
    std::shared_ptr<host::Accessory> sled = sledAccessory();
    return sled ? deviceTypeForModelNumber(sled->modelNumber()) : UNKNOW;
}

}  // namespace trevano
