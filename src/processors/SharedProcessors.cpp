#include "processors/SharedProcessors.h"

#include <new>

#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "processors/PMDataProcessor.h"

namespace trevano {

namespace {

// Ends the shared object's life and makes a fresh one in its place: every pointer the accessor
// has handed out refers to the new object (same complete type, not const).
template <class Processor>
void remake(Processor* shared) {
    shared->~Processor();
    ::new (static_cast<void*>(shared)) Processor();
}

}  // namespace

void resetSharedProcessors() {
    remake(DecoderDataProcessor::sharedDecoderDataProcessor());
    remake(MSRDataProcessor::sharedMSRDataProcessor());
    remake(PMDataProcessor::sharedPMDataProcessor());
}

}  // namespace trevano
