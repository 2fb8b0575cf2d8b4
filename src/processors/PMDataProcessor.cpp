#include "processors/PMDataProcessor.h"

namespace trevano {

PMDataProcessor* PMDataProcessor::sharedPMDataProcessor() {
    static PMDataProcessor* const instance = new PMDataProcessor();
    return instance;
}

// Not built yet: the bytes are dropped.
void PMDataProcessor::processesData(const Bytes& data, const DelegateList& delegates) {
    (void)data;
    (void)delegates;
}

}  // namespace trevano

namespace trevano {

bool PMDataProcessor::requestiDeviceVoltage(const Bytes& data) {
    return data.size() >= 4 && data[1] == 0x06 && data[2] == 0x00 && data[3] == 0x00;
}

}  // namespace trevano
