#include "commands/DecoderTools.h"

#include <array>
#include <string_view>

namespace trevano {

namespace {

// Code of each Symbology, indexed by its value. Letters and digits only, so that a code can
// never be taken for a separator, terminator, query mark or ACK inside a menu command or answer.
constexpr std::string_view kCodes =
    "0"                           // SymbologyAll
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"  // SymbologyAustralianPost .. SymbologyIntelligentMailBarcode
    "abcdefghijklmnopqrstuvwxyz"  // SymbologyInterleaved2Of5 .. SymbologyUPCE
    "12"                          // SymbologyUPCEWithAddOn, SymbologyUPCE1
    "9";                          // SymbologyUndefined
constexpr std::size_t kSymbologyCount = SymbologyUndefined + 1;
static_assert(kCodes.size() == kSymbologyCount, "one code per Symbology");

constexpr std::array<std::int16_t, 256> makeReverse() {
    std::array<std::int16_t, 256> reverse{};
    for (auto& entry : reverse) entry = -1;
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        reverse[static_cast<unsigned char>(kCodes[i])] = static_cast<std::int16_t>(i);
    }
    return reverse;
}
constexpr std::array<std::int16_t, 256> kReverse = makeReverse();

constexpr bool codesAreDistinct() {
    std::size_t mapped = 0;
    for (std::int16_t entry : kReverse) mapped += entry >= 0;
    return mapped == kCodes.size();
}
static_assert(codesAreDistinct(), "two symbologies share a code");

}  // namespace

std::uint8_t DecoderTools::lookUpSymbologyCode(Symbology symbology) {
    const auto index = static_cast<std::int64_t>(symbology);
    if (index < 0 || index >= static_cast<std::int64_t>(kSymbologyCount)) {
        return static_cast<std::uint8_t>(kCodes[SymbologyUndefined]);
    }
    return static_cast<std::uint8_t>(kCodes[static_cast<std::size_t>(index)]);
}

Symbology DecoderTools::lookUpSymbologyFromCode(std::uint8_t code) {
    const std::int16_t index = kReverse[code];
    return index < 0 ? SymbologyUndefined : static_cast<Symbology>(index);
}

Symbology DecoderTools::symbologyOfBarcodeCode(std::uint8_t code) {
    const Symbology symbology = lookUpSymbologyFromCode(code);
    return symbology == SymbologyAll ? SymbologyUndefined : symbology;
}

Bytes DecoderTools::ConverBytetoNSData(std::uint8_t code) {
    return Bytes{code};
}

}  // namespace trevano
