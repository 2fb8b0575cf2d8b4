#pragma once

// What the SDK dropped of the data that arrived on the decoder and MSR channels, for an
// application that wants to show or log the health of the link (docs/data-integrity.md).
//
// Threading: main queue's thread only (the processors run there).

#include <cstdint>

namespace trevano {

struct LinkCounters {
    // Messages given up as damaged or incomplete (each also logged once), and on the MSR channel
    // card data dropped as damaged. Never delivered through a callback.
    std::uint64_t decoderDroppedMessages = 0;
    std::uint64_t msrDroppedMessages = 0;
    // Bytes that fitted no packet and were skipped.
    std::uint64_t decoderSkippedBytes = 0;
    std::uint64_t msrSkippedBytes = 0;
};

// The counts since the facade's backend was made (a new backend starts them at zero).
LinkCounters linkCounters();

}  // namespace trevano
