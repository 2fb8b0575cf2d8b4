#include "processors/MSRDataProcessor.h"

namespace trevano {

MSRDataProcessor* MSRDataProcessor::sharedMSRDataProcessor() {
    static MSRDataProcessor* const instance = new MSRDataProcessor();
    return instance;
}

// Not built yet: the bytes are dropped.
void MSRDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    (void)data;
    (void)delegates;
}

}  // namespace trevano
