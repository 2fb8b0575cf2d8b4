/*
 * Copies the dropped-message and skipped-byte counts of the two process-wide processors into one
 * struct, returned by value.
 */
#include "trevano/LinkCounters.h"

#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"

namespace trevano {

LinkCounters linkCounters() {
    // Each shared instance is made on first use, so counters can be asked for before either
    // channel has delivered a read.
    const DataProcessor& decoder = *DecoderDataProcessor::sharedDecoderDataProcessor();
    const DataProcessor& msr = *MSRDataProcessor::sharedMSRDataProcessor();
    LinkCounters counters;
    counters.decoderDroppedMessages = decoder.droppedMessageCount();
    counters.msrDroppedMessages = msr.droppedMessageCount();
    counters.decoderSkippedBytes = decoder.skippedByteCount();
    counters.msrSkippedBytes = msr.skippedByteCount();
    return counters;
}

}  // namespace trevano
