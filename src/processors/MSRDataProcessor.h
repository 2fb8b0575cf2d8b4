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
    using Span = std::span<const std::uint8_t>;

    // wholeRead: what a pass-through answer hands on; none when the read holds card data.
    // `buffers`: where a callback's bytes and text are put together.
    Handled handleMessage(Span message, const Bytes* wholeRead, const DelegateSnapshot& delegates,
                          ReadBuffers& buffers);
    bool readHoldsCardData(std::span<const Chunk> chunks, bool older) const;
    std::span<const std::string_view> unframedTexts() const override;
    // The record the answer belongs to, taken from the queue; kind RequestTypeUndefined when none.
    // Costs O(1) apart from the records it finds lost and drops.
    DataRequestInfo takeRequestFor(Span answer, bool valid);
    // An acknowledgement in front of other bytes of a read: it answers a setting record at the
    // front of the queue, if there is one.
    void acknowledgeSetting(bool accepted, const DelegateSnapshot& delegates);
    // A setting record answered by MSR_NAK: one log line, settingRefused, requestUnanswered.
    void settingRefused(const DataRequestInfo& record, const DelegateSnapshot& delegates);
    // An answer too short for its value: requestUnanswered (AnswerUnusable), and the read ends.
    Handled unusableAnswer(const DataRequestInfo& record);

    // What a read dropped, counted as it goes and logged in one summary line when the read ends,
    // so that a read of thousands of such messages costs no line (and no formatting) for each.
    struct ReadNotes;
    class ReadNotesScope;
    void writeReadNotes(const ReadNotes& notes);
    ReadNotes* notes_ = nullptr;  // the read being handled (the innermost, when reads nest)
};

}  // namespace trevano
