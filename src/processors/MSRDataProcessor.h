#pragma once

#include "processors/DataProcessor.h"

namespace trevano {

class MSRDataProcessor : public DataProcessor {
public:
    static MSRDataProcessor* sharedMSRDataProcessor();

    void processesData(const Bytes& data, const DelegateList& delegates) override;
};

}  // namespace trevano
