#pragma once

#include "processors/DataProcessor.h"

namespace trevano {

class PMDataProcessor : public DataProcessor {
public:
    static PMDataProcessor* sharedPMDataProcessor();

    void processesData(const Bytes& data, const DelegateList& delegates) override;
    // Whether the read is the sled asking for the phone's battery level.
    static bool requestiDeviceVoltage(const Bytes& data);
};

}  // namespace trevano
