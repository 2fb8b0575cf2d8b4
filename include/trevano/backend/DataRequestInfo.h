#pragma once

// Backend plumbing: applications use Trevano.h and the headers beside it. This is the request
// record that the processors' request queues and the backends share; the kinds it carries are
// trevano/RequestType.h.

#include <cstdint>

#include "trevano/RequestType.h"

namespace trevano {

// One entry of a request queue: the kind of answer awaited, and what the queue needs to end the
// wait: the operation that placed it (for log lines and reports; never a value), an identifier
// unique in the process, and the answer's deadline once the request has left the phone.
class DataRequestInfo {
public:
    // initWithRequestType
    explicit DataRequestInfo(RequestType requestType, const char* operation = nullptr,
                             std::uint64_t identifier = 0)
        : requestType_(requestType), operation_(operation), identifier_(identifier) {}

    RequestType requestType() const { return requestType_; }
    // The placing operation's name ("requestMSRSerialNumber"), or empty.
    const char* operation() const { return operation_ ? operation_ : ""; }
    std::uint64_t identifier() const { return identifier_; }

    // Whether the answer's clock runs, and when the wait ends (queue time, seconds).
    bool isAwaitingAnswer() const { return awaiting_; }
    double deadline() const { return deadline_; }
    void startAnswerClock(double deadline) {
        awaiting_ = true;
        deadline_ = deadline;
    }

private:
    RequestType requestType_;
    const char* operation_;
    std::uint64_t identifier_;
    bool awaiting_ = false;
    double deadline_ = 0.0;
};

}  // namespace trevano
