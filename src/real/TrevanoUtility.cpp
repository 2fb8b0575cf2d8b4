/*
 * Maps a model number to a sled type by its prefix, either for a given string or for the accessory
 * TrevanoReal reports.
 */
#include "real/TrevanoUtility.h"

#include <cctype>

#include "real/TrevanoReal.h"

namespace trevano {

SledType TrevanoUtility::deviceTypeForModelNumber(const std::string& modelNumber) {
    std::size_t i = 0;
    while (i < modelNumber.size() && std::isspace(static_cast<unsigned char>(modelNumber[i]))) ++i;
    // i never passes the size, so the subtraction cannot wrap; three characters must remain for
    // the reads below, so " SL" gives UNKNOW.
    if (modelNumber.size() - i < 3) return UNKNOW;
    const auto up = [&](std::size_t k) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(modelNumber[i + k])));
    };
    if (up(0) != 'S' || up(1) != 'L') return UNKNOW;
    if (modelNumber[i + 2] == '1') return TREVANO;
    if (modelNumber[i + 2] == '2') return SOLVANI;
    return UNKNOW;
}

SledType TrevanoUtility::getDeviceType() {
    std::shared_ptr<host::Accessory> sled = TrevanoReal::sledAccessory();
    return sled ? deviceTypeForModelNumber(sled->modelNumber()) : UNKNOW;
}

}  // namespace trevano
