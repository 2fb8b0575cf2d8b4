// Arbitrary settings files for the mock data's reader.

#include <cstdint>
#include <optional>
#include <string>

#include "trevano/backend/MockData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<std::string> address, port;
    // Built with an explicit length, so zero bytes inside the input reach the reader too.
    const std::string xml(reinterpret_cast<const char*>(data), size);
    if (trevano::MockData::readSettings(xml, address, port)) {
        // value_or covers a setting left unset; the volatile store keeps the compiler from
        // dropping the sum.
        volatile std::size_t n = address.value_or("").size() + port.value_or("").size();
        (void)n;
    }
    return 0;
}
