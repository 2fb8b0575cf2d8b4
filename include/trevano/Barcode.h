#pragma once

// One barcode as the decoder read it: what decoderBarcodeReceived (TrevanoEvents.h) delivers,
// after the same barcode's decoderDataReceived and decoderRawDataReceived
// (docs/decoder-answers.md, "Symbology and arrival time").
//
// The symbology comes from the code byte that the scan engine puts in the message header of every
// barcode: the same one-byte codes as the preferred-symbology settings
// (docs/decoder-symbology-codes.md). A byte that is no code, and the code that stands for all
// symbologies, give SymbologyUndefined; `symbologyCode` keeps the byte as it came.
//
// Threading: a plain value; delivered on the main queue's thread.

#include <cstdint>
#include <string>

#include "trevano/Bytes.h"
#include "trevano/Types.h"

namespace trevano {

struct Barcode {
    // The data as UTF-8 text, exactly as decoderDataReceived gets it.
    std::string text;
    // The data's exact bytes, as decoderRawDataReceived gets them.
    Bytes data;
    Symbology symbology = SymbologyUndefined;
    // The header's code byte as the engine sent it.
    std::uint8_t symbologyCode = 0;
    // When the read that completed the barcode reached the library: seconds on the main queue's
    // clock (host::MainQueue::main().now()), so it compares with that clock only.
    double arrivalTime = 0.0;
};

}  // namespace trevano
