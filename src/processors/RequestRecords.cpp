/*
 * Forwards each call to DataProcessor or to a shared decoder or PM processor, so callers can place
 * and end request records without including the processor headers. A record goes through
 * addAwaited, then startAnswerClock, then take when its query ends.
 */
#include "backend/RequestRecords.h"

#include <utility>

#include "processors/DataProcessor.h"
#include "processors/DecoderDataProcessor.h"
#include "processors/PMDataProcessor.h"

namespace trevano::records {

DataProcessor* decoderRecords() {
    return DecoderDataProcessor::sharedDecoderDataProcessor();
}

DataProcessor* pmRecords() {
    return PMDataProcessor::sharedPMDataProcessor();
}

// Gives the number that startAnswerClock and take need later; QueryBroker::issue reads 0 as no
// record placed.
std::uint64_t addAwaited(DataProcessor& processor, RequestType kind, const char* operation) {
    return processor.addAwaitedRequest(kind, operation);
}

void startAnswerClock(DataProcessor& processor, std::uint64_t record) {
    processor.startAnswerClock(record);
}

void take(DataProcessor& processor, std::uint64_t record) {
    processor.takeRequest(record);
}

double answerDeadlineFor(RequestType kind) {
    return DataProcessor::answerDeadlineFor(kind);
}

std::string describeUnanswered(RequestUnansweredReason reason, RequestType kind) {
    return DataProcessor::describeUnanswered(reason, kind);
}

void setFirmwareRevisionSource(std::function<std::string()> source) {
    DataProcessor::setFirmwareRevisionSource(std::move(source));
}

}  // namespace trevano::records
