// The request queue of the data processors: the records of the answers a channel awaits, their
// deadlines, and how a record ends without its answer.
//
// A record's clock starts when its request has left the phone (startAnswerClock, called by the
// channel once the message is written), so a request that waits behind others in the channel's
// write queue does not run out of time before the sled has even seen it.

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "processors/DataProcessor.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

// Identifiers are unique in the process, so that a stale one never names a newer record.
std::atomic<std::uint64_t> nextIdentifier{1};

double now() {
    return host::MainQueue::main().now();
}

// A record placed without an operation name is logged by the number of its kind.
std::string nameOf(const DataRequestInfo& record) {
    const std::string operation = record.operation();
    if (!operation.empty()) return operation;
    return "request of kind " + std::to_string(static_cast<int>(record.requestType()));
}


}  // namespace

std::string DataProcessor::describeUnanswered(RequestUnansweredReason reason, RequestType kind) {
    switch (reason) {
        case RequestUnansweredReasonDeadlinePassed: {
            // The cast cuts off any fraction, so a deadline of 2.5 s would read as 2 s in the
            // text.
            const int seconds = static_cast<int>(answerDeadlineFor(kind));
            return "no answer within " + std::to_string(seconds) + " s";
        }
        case RequestUnansweredReasonChannelClosed:
            return "its channel closed before the answer came";
        case RequestUnansweredReasonRefused:
            return "refused by the sled";
        case RequestUnansweredReasonAnswerLost:
            return "its answer was lost (a later request's answer came first)";
        case RequestUnansweredReasonTooManyWaiting:
            return "not sent: too many requests await answers already (" +
                   std::to_string(kMaxAwaitedRequests) + ")";
        case RequestUnansweredReasonAnswerUnusable:
            return "its answer was too short to hold a value";
    }
    return "ended";
}

double DataProcessor::answerDeadlineFor(RequestType kind) {
    (void)kind;  // no kind needs longer so far
    return kAnswerDeadline;
}

// Clocks may already be running when a handler is set, and armDeadlineTimer sets no timer without
// one, so arming here covers those earlier records.
void DataProcessor::setRequestEndHandler(RequestEndHandler handler) {
    requestEndHandler_ = std::move(handler);
    armDeadlineTimer();
}

// No write is tied to this record, so its clock starts at once. An identifier of 0 means the queue
// was full and nothing was added.
void DataProcessor::addDataRequestToQueue(RequestType requestType) {
    const std::uint64_t identifier = addAwaitedRequest(requestType, nullptr);
    if (identifier != 0) startAnswerClock(identifier);
}

// --- Figures of the queue ------------------------------------------------------------------------

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// Values beyond RequestTypeUndefined share its slot. A negative value becomes a huge std::size_t
// and lands there too, so the index never exceeds that slot.
std::size_t kindIndex(RequestType kind) {
    constexpr auto kLast = static_cast<std::size_t>(RequestTypeUndefined);
    const auto index = static_cast<std::size_t>(kind);
    return index <= kLast ? index : kLast;
}

}  // namespace

// Rebuilds the counts and the earliest deadline from the queue itself. A record whose clock has
// not started is counted but gives no deadline; if no clock runs, the earliest deadline stays at
// infinity.
void DataProcessor::countQueue() const {
    kindCounts_.fill(0);
    earliestDeadline_ = kNever;
    for (const DataRequestInfo& record : commandQueue_) {
        ++kindCounts_[kindIndex(record.requestType())];
        if (record.isAwaitingAnswer()) {
            earliestDeadline_ = std::min(earliestDeadline_, record.deadline());
        }
    }
    queueFiguresKnown_ = true;
}

std::uint64_t DataProcessor::addAwaitedRequest(RequestType requestType, const char* operation) {
    // Overdue records go first, so that they do not use up room this request could have.
    dropOverdueRequests();
    const DataRequestInfo record(requestType, operation, nextIdentifier.fetch_add(1));
    if (commandQueue_.size() >= kMaxAwaitedRequests) {
        // The record was never queued, yet its end is reported like that of a queued one. The
        // caller sees it by the 0, which names no record because numbering starts at 1.
        requestEnded(record, RequestUnansweredReasonTooManyWaiting);
        return 0;
    }
    commandQueue_.push_back(record);
    counted(requestType, +1);
    return record.identifier();
}

// Sets the record's deadline, counted from now. Only the first call for a record has this effect:
// a running clock is not extended, and an identifier that has left the queue matches nothing, so a
// late notice that a message was sent changes no other record.
void DataProcessor::startAnswerClock(std::uint64_t identifier) {
    for (DataRequestInfo& record : commandQueue_) {
        if (record.identifier() != identifier) continue;
        if (!record.isAwaitingAnswer()) {
            record.startAnswerClock(now() + answerDeadlineFor(record.requestType()));
            if (queueFiguresKnown_) {
                earliestDeadline_ = std::min(earliestDeadline_, record.deadline());
            }
        }
        armDeadlineTimer();
        return;
    }
}

RequestType DataProcessor::getAndRemoveNextCommand() {
    const std::optional<DataRequestInfo> record = takeNextRequest();
    return record ? record->requestType() : RequestTypeUndefined;
}

std::optional<DataRequestInfo> DataProcessor::takeNextRequest() {
    DataRequestInfo record(RequestTypeUndefined);
    if (!takeNextRequest(record)) return std::nullopt;
    return record;
}

// Removes one record wherever it stands. The earliest deadline is not recomputed here and may end
// up earlier than any that remains; this costs at most one needless scan in
// dropOverdueRequestsNow, which then corrects it.
bool DataProcessor::takeRequest(std::uint64_t identifier) {
    const auto it = std::find_if(commandQueue_.begin(), commandQueue_.end(),
                                 [identifier](const DataRequestInfo& r) {
                                     return r.identifier() == identifier;
                                 });
    if (it == commandQueue_.end()) return false;
    counted(it->requestType(), -1);
    commandQueue_.erase(it);
    return true;
}

// Takes the oldest records first, and no more than there are: asking for 5 from a queue of 3 gives
// 3. They are copied out before the erase, which destroys the originals.
std::vector<DataRequestInfo> DataProcessor::takeFrontRequests(std::size_t count) {
    count = std::min(count, commandQueue_.size());
    const auto end = commandQueue_.begin() + static_cast<std::ptrdiff_t>(count);
    std::vector<DataRequestInfo> taken(commandQueue_.begin(), end);
    commandQueue_.erase(commandQueue_.begin(), end);
    for (const DataRequestInfo& record : taken) counted(record.requestType(), -1);
    return taken;
}

std::size_t DataProcessor::dropOverdueRequestsNow() {
    const double time = now();
    // Relies on earliestDeadline_ being no later than any running deadline; then nothing can be
    // overdue yet and the scan is skipped.
    if (time < earliestDeadline_) return 0;
    std::vector<DataRequestInfo> overdue;
    earliestDeadline_ = kNever;
    for (auto it = commandQueue_.begin(); it != commandQueue_.end();) {
        // A deadline equal to the present time has passed. At time 30, records due at 28 and 30
        // go, while one due at 31 stays and becomes the earliest.
        if (it->isAwaitingAnswer() && it->deadline() <= time) {
            overdue.push_back(*it);
            counted(it->requestType(), -1);
            it = commandQueue_.erase(it);
        } else {
            if (it->isAwaitingAnswer())
                earliestDeadline_ = std::min(earliestDeadline_, it->deadline());
            ++it;
        }
    }
    // Reported once the queue is consistent: a listener may place a new request.
    for (const DataRequestInfo& record : overdue) {
        requestEnded(record, RequestUnansweredReasonDeadlinePassed);
    }
    return overdue.size();
}

std::size_t DataProcessor::endAwaitedRequests(RequestUnansweredReason reason) {
    // The queue is emptied before the first report, so a request that a listener places meanwhile
    // enters the new queue and is not ended with the old ones. The figures are marked unknown
    // because they still describe the old queue.
    const CommandQueue ended = std::exchange(commandQueue_, CommandQueue{});
    queueFiguresKnown_ = false;
    for (const DataRequestInfo& record : ended) requestEnded(record, reason);
    return ended.size();
}

void DataProcessor::requestEnded(const DataRequestInfo& record, RequestUnansweredReason reason,
                                 bool logged) {
    if (!logged) {
        host::Log::write(nameOf(record) + ": " + describeUnanswered(reason, record.requestType()) +
                         "; the request is dropped");
    }
    if (requestEndHandler_) {
        const RequestEndHandler handler = requestEndHandler_;  // it may replace itself
        handler(record, reason);
    }
}

// Keeps one timer for the earliest running deadline. Without a handler there is nobody to tell in
// time, so no timer is set and overdue records wait until a later call drops them.
void DataProcessor::armDeadlineTimer() {
    if (!requestEndHandler_) return;
    double earliest = std::numeric_limits<double>::infinity();
    for (const DataRequestInfo& record : commandQueue_) {
        if (record.isAwaitingAnswer()) earliest = std::min(earliest, record.deadline());
    }
    if (earliest == std::numeric_limits<double>::infinity()) return;
    if (deadlineTimerArmed_) {
        // A timer due no later is kept; at worst it fires early, drops nothing and arms the next
        // one. With a timer due at 10, an earliest deadline of 12 keeps it and one of 8 replaces
        // it.
        if (deadlineTimerDue_ <= earliest) return;
        host::MainQueue::main().cancel(deadlineTimer_);
    }
    deadlineTimerArmed_ = true;
    deadlineTimerDue_ = earliest;
    std::weak_ptr<bool> alive = alive_;
    deadlineTimer_ = host::MainQueue::main().postAfter(earliest - now(), [this, alive] {
        // An expired token means the object that set the timer is gone, even if
        // resetSharedProcessors has since built a new one at the same address, so no member may be
        // touched.
        if (alive.expired()) return;
        deadlineTimerArmed_ = false;
        dropOverdueRequests();
        armDeadlineTimer();
    });
}

}  // namespace trevano
