#pragma once

// Turns what arrives on the MSR channel into delegate callbacks: card swipes, which come
// unasked, and the reader's answers, each paired with the oldest request record that may belong
// to it (docs/msr-wire-format.md).
//
// Threading: reads must be handed over one at a time (on the main thread); callbacks run
// synchronously on that thread.

#include "processors/DataProcessor.h"

namespace trevano {

class MSRDataProcessor : public DataProcessor {
public:
    static MSRDataProcessor* sharedMSRDataProcessor();

    void processesData(const Bytes& data, const DelegateList& delegates) override;

private:
    enum class Handled { Continue, EndOfRead };

    // wholeRead: what a pass-through answer hands on; none when the read holds card data.
    Handled handleMessage(const IncomingMessage& message, const Bytes* wholeRead,
                          const DelegateList& delegates);
    bool readHoldsCardData(const std::vector<Bytes>& chunks) const;
    std::span<const std::string_view> unframedTexts() const override;
    // The record the answer belongs to, taken from the queue; kind RequestTypeUndefined when none.
    DataRequestInfo takeRequestFor(const Bytes& answer, bool valid);
    // An acknowledgement in front of other bytes of a read: it answers a setting record at the
    // front of the queue, if there is one.
    void acknowledgeSetting(bool accepted, const DelegateList& delegates);
    // A setting record answered by MSR_NAK: one log line, settingRefused, requestUnanswered.
    void settingRefused(const DataRequestInfo& record, const DelegateList& delegates);
};

}  // namespace trevano
