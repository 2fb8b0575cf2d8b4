#pragma once
// Placeholder until the data processor base lands.
#include "trevano/TrevanoEvents.h"
namespace trevano {
class DataProcessor {
public:
    virtual ~DataProcessor() = default;
    virtual void processesData(const Bytes& data, const DelegateList& delegates) = 0;
};
}  // namespace trevano
