#pragma once

// The records of the answers one channel awaits, oldest first, with their deadlines.
//
// A record ends in one of two ways: an answer takes it, or it is reported unanswered (one log
// line, and the end handler) when its deadline passes, when its channel closes, when the sled
// refuses it, or when a later request's answer shows that its own was lost.
//
// Threading: no locks. Used on the main thread by the processor that owns it and the backend
// that fills it; it must not be changed while the processor takes from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trevano/TrevanoEvents.h"
#include "trevano/backend/DataRequestInfo.h"
#include "trevano/host/HandlerSlot.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

class RequestQueue {
public:
    using Records = std::deque<DataRequestInfo>;  // oldest entry at the front
    using EndHandler =
        std::function<void(const DataRequestInfo& record, RequestUnansweredReason reason)>;

    // How long an answer may take once its request has left the phone.
    static constexpr double kAnswerDeadline = 5.0;
    // At most this many records wait; a request beyond them is not placed.
    static constexpr std::size_t kMaxAwaited = 64;
    // The deadline of a kind: kAnswerDeadline for every kind so far.
    static double answerDeadlineFor(RequestType kind);
    // Why a record of `kind` ended without its answer, as its log line and the queries say it.
    static std::string describeUnanswered(RequestUnansweredReason reason, RequestType kind);

    RequestQueue() = default;
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    const Records& records() const { return records_; }
    // For callers that edit records in place: the figures kept below cannot follow such edits,
    // so they are worked out afresh when next needed.
    Records& recordsToEdit() {
        figuresKnown_ = false;
        return records_;
    }
    void replace(Records records) {
        records_ = std::move(records);
        figuresKnown_ = false;
    }
    bool empty() const { return records_.empty(); }

    // Hears of every record that ends without its answer. While one is installed, a timer on the
    // main queue enforces the deadlines; without one they are enforced when records are taken.
    // The handler stays until its token goes, or another replaces it.
    using EndHandlerToken =
        host::HandlerSlot<void(const DataRequestInfo&, RequestUnansweredReason)>::Token;
    [[nodiscard]] EndHandlerToken setEndHandler(EndHandler handler);

    // Appends a record placed by `operation` (a name that lives as long as the program, or
    // null), whose clock starts with startAnswerClock. Gives its identifier, or 0 when
    // kMaxAwaited records wait already: then nothing is placed, and the refusal is reported.
    std::uint64_t add(RequestType kind, const char* operation);
    // Starts the clock of the record with this identifier, if it still waits.
    void startAnswerClock(std::uint64_t identifier);
    // The oldest record into `record`, after ending those past their deadline; false (and
    // `record` unchanged) when none is left.
    bool takeNext(DataRequestInfo& record) {
        if (records_.empty()) return false;
        dropOverdue();
        if (records_.empty()) return false;
        record = records_.front();
        records_.pop_front();
        counted(record.requestType(), -1);
        return true;
    }
    // Takes the record with this identifier, unreported; false if it has gone.
    bool take(std::uint64_t identifier);
    // The `count` oldest records, taken (not reported: the caller ends them).
    std::vector<DataRequestInfo> takeFront(std::size_t count);
    // Ends the records whose deadline has passed; gives how many. Costs nothing while no
    // record's deadline can have come.
    std::size_t dropOverdue() {
        if (records_.empty()) return 0;
        if (!figuresKnown_) count();
        // No deadline comes before earliestDeadline_ (it may lag behind records that went).
        if (earliestDeadline_ == std::numeric_limits<double>::infinity()) return 0;
        return dropOverdueNow();
    }
    // Ends every record, for `reason`; gives how many.
    std::size_t endAll(RequestUnansweredReason reason);
    // Reports a record, already taken, that ended without its answer; `logged`: the caller has
    // written the log line itself.
    void ended(const DataRequestInfo& record, RequestUnansweredReason reason, bool logged = false);

    // Records of this kind waiting.
    std::size_t waitingOfKind(RequestType kind) const {
        if (!figuresKnown_) count();
        return kindCounts_[kindIndex(kind)];
    }

private:
    static constexpr std::size_t kindIndex(RequestType kind) {
        const auto index = static_cast<std::size_t>(kind);
        return index < kRequestTypeCount ? index : static_cast<std::size_t>(RequestTypeUndefined);
    }
    void counted(RequestType kind, int change) {
        if (figuresKnown_) kindCounts_[kindIndex(kind)] += static_cast<std::uint32_t>(change);
    }
    void count() const;
    std::size_t dropOverdueNow();
    void armDeadlineTimer();

    Records records_;
    // Figures of records_ kept as it changes: records per kind, and a time no deadline comes
    // before (infinite when no clock runs).
    mutable std::array<std::uint32_t, kRequestTypeCount> kindCounts_{};
    mutable double earliestDeadline_ = 0.0;
    mutable bool figuresKnown_ = false;
    host::HandlerSlot<void(const DataRequestInfo&, RequestUnansweredReason)> endHandler_;
    host::Deadline deadlineTimer_;
};

}  // namespace trevano
