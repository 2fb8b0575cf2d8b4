// A record's clock starts when its request has left the phone (startAnswerClock, called by the
// channel once the message is written), so a request that waits behind others in the channel's
// write queue does not run out of time before the sled has even seen it.

#include "processors/RequestQueue.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

// Identifiers are unique in the process, so that a stale one never names a newer record.
std::atomic<std::uint64_t> nextIdentifier{1};

// Deadlines are times on this clock: startAnswerClock adds the allowed wait to it, and
// dropOverdueNow compares against it.
double now() {
    return host::MainQueue::main().now();
}

// A record with an empty operation name is described by the number of its kind, so its log line
// still says something.
std::string nameOf(const DataRequestInfo& record) {
    const std::string operation = record.operation();
    if (!operation.empty()) return operation;
    return "request of kind " + std::to_string(static_cast<int>(record.requestType()));
}

constexpr double kNever = std::numeric_limits<double>::infinity();

}  // namespace

std::string RequestQueue::describeUnanswered(RequestUnansweredReason reason, RequestType kind) {
    switch (reason) {
        case RequestUnansweredReasonDeadlinePassed: {
            // The cast cuts fractions off: 5.0 reads as "5 s", but a deadline of 2.5 would read as
            // "2 s".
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
                   std::to_string(kMaxAwaited) + ")";
        case RequestUnansweredReasonAnswerUnusable:
            return "its answer was too short to hold a value";
    }
    return "ended";
}

double RequestQueue::answerDeadlineFor(RequestType kind) {
    (void)kind;  // no kind needs longer so far
    return kAnswerDeadline;
}

RequestQueue::EndHandlerToken RequestQueue::setEndHandler(EndHandler handler) {
    EndHandlerToken token = endHandler_.set(std::move(handler));
    // Clocks may already be running, and without a handler no timer was armed for them.
    armDeadlineTimer();
    return token;
}

// Const because it writes only the mutable figures, which lets waitingOfKind call it. Records
// whose clock has not started count towards their kind but not towards the earliest deadline.
void RequestQueue::count() const {
    kindCounts_.fill(0);
    earliestDeadline_ = kNever;
    for (const DataRequestInfo& record : records_) {
        ++kindCounts_[kindIndex(record.requestType())];
        if (record.isAwaitingAnswer()) {
            earliestDeadline_ = std::min(earliestDeadline_, record.deadline());
        }
    }
    figuresKnown_ = true;
}

std::uint64_t RequestQueue::add(RequestType requestType, const char* operation) {
    // Expired records give up their places first, so they cannot cause a refusal at the limit.
    dropOverdue();
    const DataRequestInfo record(requestType, operation, nextIdentifier.fetch_add(1));
    if (records_.size() >= kMaxAwaited) {
        // This record never entered records_, so no count is taken back; its identifier is used up
        // all the same.
        ended(record, RequestUnansweredReasonTooManyWaiting);
        return 0;
    }
    records_.push_back(record);
    counted(requestType, +1);
    return record.identifier();
}

void RequestQueue::startAnswerClock(std::uint64_t identifier) {
    for (DataRequestInfo& record : records_) {
        if (record.identifier() != identifier) continue;
        // A second call for the same record keeps the first deadline. Started at time 100, a
        // record is due at 105, even if this runs again at 103.
        if (!record.isAwaitingAnswer()) {
            record.startAnswerClock(now() + answerDeadlineFor(record.requestType()));
            // When the figures are not known, count() will pick this deadline up from the record
            // itself.
            if (figuresKnown_) {
                earliestDeadline_ = std::min(earliestDeadline_, record.deadline());
            }
        }
        armDeadlineTimer();
        return;
    }
}

bool RequestQueue::take(std::uint64_t identifier) {
    const auto it = std::find_if(
        records_.begin(), records_.end(),
        [identifier](const DataRequestInfo& r) { return r.identifier() == identifier; });
    if (it == records_.end()) return false;
    // Must come before the erase, which invalidates the iterator. earliestDeadline_ stays as it
    // is: at worst it is too early, which costs one pass in dropOverdueNow that finds nothing and
    // corrects it.
    counted(it->requestType(), -1);
    records_.erase(it);
    return true;
}

std::vector<DataRequestInfo> RequestQueue::takeFront(std::size_t count) {
    // Asking for more than there is takes everything; without the clamp the end iterator would run
    // past the deque.
    count = std::min(count, records_.size());
    const auto end = records_.begin() + static_cast<std::ptrdiff_t>(count);
    std::vector<DataRequestInfo> taken(records_.begin(), end);
    records_.erase(records_.begin(), end);
    for (const DataRequestInfo& record : taken) counted(record.requestType(), -1);
    return taken;
}

// Relies on earliestDeadline_ being current or too early, so it is called through dropOverdue,
// which runs count() first when the figures are not known.
std::size_t RequestQueue::dropOverdueNow() {
    const double time = now();
    if (time < earliestDeadline_) return 0;
    std::vector<DataRequestInfo> overdue;
    // Rebuilt in the loop from the records that stay, in the same pass that removes the others.
    earliestDeadline_ = kNever;
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->isAwaitingAnswer() && it->deadline() <= time) {
            overdue.push_back(*it);
            counted(it->requestType(), -1);
            it = records_.erase(it);
        } else {
            if (it->isAwaitingAnswer())
                earliestDeadline_ = std::min(earliestDeadline_, it->deadline());
            ++it;
        }
    }
    // Reported once the queue is consistent: a listener may place a new request.
    for (const DataRequestInfo& record : overdue) {
        ended(record, RequestUnansweredReasonDeadlinePassed);
    }
    return overdue.size();
}

std::size_t RequestQueue::endAll(RequestUnansweredReason reason) {
    // The queue is emptied before anything is reported, so a request that the end handler places
    // goes into the fresh queue and is not ended with the old ones.
    const Records all = std::exchange(records_, Records{});
    figuresKnown_ = false;
    for (const DataRequestInfo& record : all) ended(record, reason);
    return all.size();
}

void RequestQueue::ended(const DataRequestInfo& record, RequestUnansweredReason reason,
                         bool logged) {
    if (!logged) {
        host::Log::writeLazily([&] {
            return nameOf(record) + ": " + describeUnanswered(reason, record.requestType()) +
                   "; the request is dropped";
        });
    }
    endHandler_(record, reason);
}

void RequestQueue::armDeadlineTimer() {
    // Without a handler, deadlines are enforced only by calls to dropOverdue, as add and takeNext
    // make.
    if (!endHandler_) return;
    // Worked out from the records, because earliestDeadline_ may be stale or belong to a record
    // already taken.
    double earliest = std::numeric_limits<double>::infinity();
    for (const DataRequestInfo& record : records_) {
        if (record.isAwaitingAnswer()) earliest = std::min(earliest, record.deadline());
    }
    if (earliest == std::numeric_limits<double>::infinity()) return;
    // The timer ends with the queue, and its task with it.
    deadlineTimer_.armAt(earliest, [this] {
        dropOverdue();
        // Goes on to the next deadline: with records due at 105 and 107, the task at 105 ends the
        // first and arms the timer for 107.
        armDeadlineTimer();
    });
}

}  // namespace trevano
