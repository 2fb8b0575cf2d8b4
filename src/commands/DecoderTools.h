#pragma once

// The decoder's one-byte symbology codes: the value of the preferred- and low-priority
// symbology settings, and what the decoder answers when they are queried. Every Symbology has
// exactly one code and every code reads back as the Symbology it was written for; the table is
// in docs/decoder-symbology-codes.md.
//
// Stateless; safe on any thread.

#include <cstdint>

#include "trevano/Bytes.h"
#include "trevano/Types.h"

namespace trevano {

class DecoderTools {
public:
    // The code for a symbology. A value outside the enumeration gets the code of
    // SymbologyUndefined.
    static std::uint8_t lookUpSymbologyCode(Symbology symbology);
    // The symbology for a code; SymbologyUndefined for a byte that is no code.
    static Symbology lookUpSymbologyFromCode(std::uint8_t code);
    // The symbology of one barcode read, from the code byte in its message header. A read has
    // exactly one symbology, so the code that stands for all of them reads as SymbologyUndefined,
    // like a byte that is no code.
    static Symbology symbologyOfBarcodeCode(std::uint8_t code);
    // The bytes appended to a menu command for a code: the code itself, one byte.
    static Bytes ConverBytetoNSData(std::uint8_t code);

    DecoderTools() = delete;
};

}  // namespace trevano
