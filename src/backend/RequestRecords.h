#pragma once

// What the facade's queries need of the channels' request records, without the processors'
// headers: the facade sits above the backend interface only, and the processors define these
// (processors/RequestRecords.cpp).
//
// Threading: main queue's thread only, as the processors.

#include <cstdint>
#include <functional>
#include <string>

#include "trevano/RequestType.h"
#include "trevano/TrevanoEvents.h"

namespace trevano {

class DataProcessor;

namespace records {

// The processors of the decoder and PM channels, whose answers pair by mnemonic or code.
DataProcessor* decoderRecords();
DataProcessor* pmRecords();

// DataProcessor::addAwaitedRequest, startAnswerClock and takeRequest.
std::uint64_t addAwaited(DataProcessor& processor, RequestType kind, const char* operation);
void startAnswerClock(DataProcessor& processor, std::uint64_t record);
void take(DataProcessor& processor, std::uint64_t record);

// DataProcessor::answerDeadlineFor and describeUnanswered.
double answerDeadlineFor(RequestType kind);
std::string describeUnanswered(RequestUnansweredReason reason, RequestType kind);

// Where every processor reads the attached sled's firmware revision.
void setFirmwareRevisionSource(std::function<std::string()> source);

}  // namespace records

}  // namespace trevano
