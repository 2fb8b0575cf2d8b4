#include "processors/DecoderDataProcessor.h"

namespace trevano {

DecoderDataProcessor* DecoderDataProcessor::sharedDecoderDataProcessor() {
    static DecoderDataProcessor* const instance = new DecoderDataProcessor();
    return instance;
}

// Not built yet: the bytes are dropped.
void DecoderDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    (void)data;
    (void)delegates;
}

}  // namespace trevano
