#pragma once

#include "processors/DataProcessor.h"

namespace trevano {

class DecoderDataProcessor : public DataProcessor {
public:
    static DecoderDataProcessor* sharedDecoderDataProcessor();

    void processesData(const Bytes& data, const DelegateList& delegates) override;
};

}  // namespace trevano
