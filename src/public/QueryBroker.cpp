/*
 * Sends typed queries and brings each to one end. issue checks the channel, places a record where
 * the broker does so, appends the query to pending_, sends the request and arms the timer. Ends
 * arrive through the delegate callbacks, the timer, cancel or abandonAll, and they take the query
 * out of pending_ before its completion runs, since that completion may issue another query. Two
 * flags mark the sensitive stretches of issue: placing_ while the record is added, issuing_ while
 * the request is sent.
 */
#include "public/QueryBroker.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/RequestRecords.h"
#include "formats/MSRFormat.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/host/Log.h"

namespace trevano {

namespace {

double now() {
    return host::MainQueue::main().now();
}

// The cast matters where char is signed: a byte of 0x80 or above would be negative there and count
// as filler.
bool isDecoderFiller(char c) {
    // The acknowledgement, the other control bytes and the padding around a value.
    return static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7f;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isDecoderFiller(text.front())) text.remove_prefix(1);
    while (!text.empty() && isDecoderFiller(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first run of digits and dots in `text` that holds a dot between digits ("31.04.02").
std::optional<std::string> dottedNumber(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Starts only at the first digit of a run, so the tail of a rejected run is not tried
        // again. In "5 v31.04.02" the 5 has no dot and is passed over, and the result is
        // "31.04.02".
        if (!isDigit(text[i]) || (i > 0 && (isDigit(text[i - 1]) || text[i - 1] == '.'))) continue;
        std::size_t end = i;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.')) ++end;
        while (end > i && text[end - 1] == '.') --end;
        // Trailing dots are already cut, so "12." becomes "12", holds no dot and is not accepted.
        const std::string run = text.substr(i, end - i);
        if (run.find('.') != std::string::npos) return run;
    }
    return std::nullopt;
}

std::string whyClosed(ProtocolCloseReason reason) {
    switch (reason) {
        case ProtocolCloseReasonUnplugged:
            return "the sled was unplugged";
        case ProtocolCloseReasonLowBatteryShutoff:
            return "the sled battery reached its shut-off level";
        case ProtocolCloseReasonBackground:
            return "the application entered the background";
        case ProtocolCloseReasonRequested:
            return "the channel was closed on request";
        case ProtocolCloseReasonSessionEnded:
            return "the system ended the session";
    }
    // Reached for a reason outside the cases above; with no default label, a compiler can still
    // warn about an enumerator left out.
    return "the channel closed";
}

}  // namespace

const char* queryChannelName(QueryChannel channel) {
    switch (channel) {
        case QueryChannel::Decoder:
            return "decoder";
        case QueryChannel::MSR:
            return "card reader";
        case QueryChannel::PM:
            return "power management";
    }
    return "";
}

std::string cleanQueryText(QueryChannel channel, const char* mnemonic, const std::string& text) {
    switch (channel) {
        case QueryChannel::MSR:
            // 'R', the operation, ':', the value, the check byte.
            if (text.size() >= msr::kMinimumAnswerSize && text[0] == msr::kAnswerLead &&
                text[msr::kAnswerValueIndex - 1] == msr::kAnswerSeparator) {
                // The last byte is the check byte, hence the extra 1 taken off the length.
                return text.substr(msr::kAnswerValueIndex,
                                   text.size() - msr::kAnswerValueIndex - 1);
            }
            return text;
        case QueryChannel::Decoder: {
            std::string_view rest = text;
            // The mnemonic must not be null on this channel, because string_view measures its
            // length. An empty one removes nothing.
            const std::string_view name = mnemonic;
            if (!name.empty() && rest.substr(0, name.size()) == name) {
                rest.remove_prefix(name.size());
            }
            std::string value = trimmed(rest);
            if (name.substr(0, 4) == "REV_") {
                // With mnemonic "REV_A", the text "REV_A v31.04.02 b7" is trimmed to "v31.04.02
                // b7" and gives "31.04.02". Without a dotted number the trimmed text is returned.
                if (std::optional<std::string> number = dottedNumber(value)) return *number;
            }
            return value;
        }
        case QueryChannel::PM:
            break;
    }
    return text;
}

QueryBroker::QueryBroker() = default;

QueryBroker::~QueryBroker() {
    abandonAll("the SDK was shut down before the answer came");
}

void QueryBroker::setBackend(TrevanoProtocol* backend) {
    if (backend == backend_) return;
    abandonAll("the backend was replaced before the answer came");
    // The counts belong to records of the earlier backend; kept, they would swallow the first
    // record ends of the new one.
    leftRecords_.clear();
    backend_ = backend;
    registered_ = false;
}

// Runs from issue, not from the constructor: shared_from_this needs a shared_ptr that already owns
// the broker, and throws std::bad_weak_ptr without one.
void QueryBroker::ensureRegistered() {
    if (registered_ || backend_ == nullptr) return;
    registered_ = true;
    backend_->addTrevanoDelegate_(shared_from_this());
}

// Dereferences backend_, so the caller must have ruled out null, as issue does. A card reader with
// a shutdown pending counts as closed.
bool QueryBroker::channelOpen(QueryChannel channel) const {
    switch (channel) {
        case QueryChannel::Decoder:
            return backend_->isDecoderRunning_();
        case QueryChannel::MSR:
            return backend_->isMSRRunning_() && !backend_->pendingMSRShutdown_();
        case QueryChannel::PM:
            return backend_->getPMController_() != nullptr;
    }
    return false;
}

// For the card reader `written` stays as the caller passed it, empty in issue, which then skips
// the clock and the queue arithmetic.
DataProcessor* QueryBroker::recordProcessorFor(
    QueryChannel channel, std::shared_ptr<ProtocolController>& written) const {
    switch (channel) {
        case QueryChannel::Decoder:
            written = backend_->getDecoderController_();
            return written ? records::decoderRecords() : nullptr;
        case QueryChannel::PM:
            written = backend_->getPMController_();
            return written ? records::pmRecords() : nullptr;
        case QueryChannel::MSR:
            break;
    }
    return nullptr;
}

void QueryBroker::takeRecord(const Pending& p) {
    if (p.processor != nullptr && p.record != 0) records::take(*p.processor, p.record);
}

void QueryBroker::issue(const Definition& query, Completion done, double timeout,
                        std::uint64_t ticket) {
    // Moves the completion out, so it can be used once, before `done` goes into pending_, and
    // issue must return straight after it.
    const auto endNow = [&](const std::string& reason) {
        host::Log::write(std::string(query.name) + ": " + reason);
        // Never inside the call itself.
        host::MainQueue::main().post([done = std::move(done), reason] {
            done(QueryOutcome::TimedOut, nullptr, reason, std::string());
        });
    };
    if (backend_ == nullptr || !channelOpen(query.channel)) {
        endNow(std::string("not sent: the ") + queryChannelName(query.channel) +
               " channel is not open");
        return;
    }
    ensureRegistered();
    std::shared_ptr<ProtocolController> channel;
    DataProcessor* processor = recordProcessorFor(query.channel, channel);
    std::uint64_t record = 0;
    if (processor != nullptr) {
        // addAwaited may call requestUnanswered before it returns. Without the flag, a refusal for
        // too many waiting would end an older query of the same kind; the new one is ended below
        // through record 0.
        placing_ = true;
        record = records::addAwaited(*processor, query.kind, query.name);
        placing_ = false;
        if (record == 0) {
            endNow(records::describeUnanswered(RequestUnansweredReasonTooManyWaiting, query.kind));
            return;
        }
    }
    // The record ends first; the broker's own deadline is a backstop at twice its length, or
    // the deadline itself where nothing placed a record the broker can see end.
    const double deadline = records::answerDeadlineFor(query.kind);
    // With a deadline of 5 seconds the backstop is 10 for the card reader or a placed record, and
    // 5 for a decoder or PM query without a processor.
    const double backstop = query.channel == QueryChannel::MSR || processor ? 2 * deadline
                                                                              : deadline;
    // Stored before the request is sent, so that an answer or refusal arriving during the send
    // finds the query.
    pending_.push_back(Pending{query, now() + backstop, std::move(done), std::nullopt, ticket,
                               ++serials_, processor, record});
    // Counted from the call, as the application sees it.
    if (std::isfinite(timeout) && timeout > 0.0) pending_.back().ownDue = now() + timeout;
    // The send can end this query or let a callback add others, so back() may be another query
    // afterwards; the serial finds the right one.
    const std::uint64_t serial = pending_.back().serial;
    const std::size_t queuedBefore = channel ? channel->pendingWriteCount() : 0;
    issuing_ = true;
    query.request(*backend_);
    issuing_ = false;
    if (processor != nullptr) {
        // The answer clock starts once the request has left the phone, as the card reader's do;
        // a request answered without a write (the battery detail record) starts it now.
        const bool wrote = channel->pendingWriteCount() > queuedBefore &&
                           channel->alsoWhenNewestSent([processor, record] {
                               records::startAnswerClock(*processor, record);
                           });
        if (!wrote) records::startAnswerClock(*processor, record);
    }
    // The backstop counts from when the request is expected to leave, like the record's clock.
    if (channel) {
        for (Pending& p : pending_) {
            if (p.serial != serial) continue;
            // With 3 writes waiting at 0.1 seconds each, `due` moves 0.3 seconds later. ownDue is
            // not moved.
            p.due += static_cast<double>(channel->pendingWriteCount()) * channel->writeDelay();
        }
    }
    armTimer();
}

template <class Match>
bool QueryBroker::completeOldest(Match match, QueryOutcome outcome, const void* value,
                                 const std::string& reason, const std::string& raw) {
    // pending_ is kept in order of issue, so the first match is the oldest. False means that no
    // waiting query matched.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (!match(it->query)) continue;
        // Out of the list before its callback runs: it ends once, and the callback may query.
        takeRecord(*it);
        Completion done = std::move(it->done);
        pending_.erase(it);
        finish(std::move(done), outcome, value, reason, raw);
        return true;
    }
    return false;
}

void QueryBroker::finish(Completion done, QueryOutcome outcome, const void* value,
                         const std::string& reason, const std::string& raw) {
    // Only ends without a value are postponed. A value points to a variable of the answering
    // callback, which is gone by the time a posted task runs, so a value is handed over at once.
    if (issuing_ && value == nullptr) {
        // Ended by its own request (refused before it was sent): never inside the call.
        host::MainQueue::main().post([done = std::move(done), outcome, reason] {
            done(outcome, nullptr, reason, std::string());
        });
        return;
    }
    done(outcome, value, reason, raw);
}

void QueryBroker::cancel(std::uint64_t ticket) {
    // Queries issued without a ticket store 0, so searching for 0 would cancel one of those.
    if (ticket == 0) return;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->ticket != ticket) continue;
        // Out of the list before its callback runs, as every end.
        takeRecord(*it);
        // The timer is not touched here. If it goes off for the cancelled query, expire ends only
        // what is due and armTimer runs again for the rest.
        leaveRecordBehind(*it);
        Completion done = std::move(it->done);
        pending_.erase(it);
        done(QueryOutcome::Cancelled, nullptr, "cancelled by the application", std::string());
        return;
    }
}

void QueryBroker::leaveRecordBehind(const Pending& p) {
    // Only the card reader needs counting: takeRecord has already taken back a record the broker
    // placed. Two cancelled queries of one kind make the count 2, and the next two ends of that
    // kind are charged to them.
    if (p.query.channel == QueryChannel::MSR) ++leftRecords_[p.query.kind];
}

bool QueryBroker::endsLeftRecord(RequestType kind) {
    const auto it = leftRecords_.find(kind);
    if (it == leftRecords_.end()) return false;
    // A count that reaches zero is erased, so a stored count is at least 1 and the decrement
    // cannot wrap around.
    if (--it->second == 0) leftRecords_.erase(it);
    return true;
}

void QueryBroker::answered(Id id, RequestType kind, const void* value, bool valid,
                           const std::string& raw) {
    // The oldest record of the kind takes the answer: one left behind, if any, is done. Its
    // value is the sled's current one, so a query waiting still takes it.
    endsLeftRecord(kind);
    if (valid) {
        // An answer is matched by query id, whereas requestUnanswered has only the request kind to
        // go by.
        completeOldest([id](const Definition& s) { return s.id == id; }, QueryOutcome::Value, value,
                       {}, raw);
    } else {
        completeOldest([id](const Definition& s) { return s.id == id; }, QueryOutcome::TimedOut,
                       nullptr, "the answer was damaged");
    }
}

void QueryBroker::requestUnanswered(RequestType request, RequestUnansweredReason reason) {
    // The query being placed ends itself when it is refused; other records that end meanwhile
    // (overdue ones dropped first) still end their queries.
    if (placing_ && reason == RequestUnansweredReasonTooManyWaiting) return;
    // The end of a record whose query has ended already.
    if (endsLeftRecord(request)) return;
    // Only an outright refusal is reported as Refused; the other reasons become TimedOut, with the
    // text telling them apart.
    const QueryOutcome outcome =
        reason == RequestUnansweredReasonRefused ? QueryOutcome::Refused : QueryOutcome::TimedOut;
    completeOldest([request](const Definition& s) { return s.kind == request; }, outcome, nullptr,
                   records::describeUnanswered(reason, request));
}

// A protocol that maps to no channel compares unequal to Decoder and is ignored as well.
void QueryBroker::settingRefused(const std::string& protocol, const std::string& setting) {
    // The card reader's refusals end their records too, and so come through requestUnanswered.
    if (channelOfProtocol(protocol) != QueryChannel::Decoder) return;
    completeOldest(
        [&setting](const Definition& s) {
            // Compares the characters, since `setting` is a std::string; the name must match the
            // mnemonic exactly.
            return s.channel == QueryChannel::Decoder && setting == s.mnemonic;
        },
        QueryOutcome::Refused, nullptr, "the decoder refused " + setting);
}

void QueryBroker::endChannel(QueryChannel channel, const std::string& reason) {
    // Completions are collected first and run after the loop: one that issues a query changes
    // pending_, which would invalidate the iterator, and its new query must not be ended by this
    // pass.
    std::vector<Completion> ended;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->query.channel == channel) {
            takeRecord(*it);
            ended.push_back(std::move(it->done));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (Completion& done : ended) {
        // Goes through finish so that a channel closing during a send does not call back inside
        // issue.
        finish(std::move(done), QueryOutcome::TimedOut, nullptr, reason);
    }
}

void QueryBroker::protocolClosed(const std::string& protocol, ProtocolCloseReason reason) {
    const std::string why = "its channel closed before the answer came: " + whyClosed(reason);
    if (const std::optional<QueryChannel> channel = channelOfProtocol(protocol)) {
        endChannel(*channel, why);
    }
}

void QueryBroker::trevanoDisconnected() {
    abandonAll("the sled was unplugged before the answer came");
}

void QueryBroker::abandonAll(const std::string& reason) {
    // Reset before the completions run, because a query issued by one of them arms the timer again
    // and that must last.
    timer_.reset();
    // Swapping the list out leaves pending_ empty, so queries added by the completions wait
    // normally and are not ended here.
    std::deque<Pending> ended = std::exchange(pending_, {});
    for (Pending& p : ended) p.done(QueryOutcome::TimedOut, nullptr, reason, std::string());
}

void QueryBroker::armTimer() {
    if (pending_.empty()) return;
    // Starting from the front's `due` is enough, as dueOf is never later. With `due` at 20 and 12
    // and an own timeout at 5 on the first, the timer is set for 5.
    double earliest = pending_.front().due;
    for (const Pending& p : pending_) earliest = std::min(earliest, dueOf(p));
    timer_.armAt(earliest, [this] {
        expire();
        armTimer();
    });
}

void QueryBroker::expire() {
    const double time = now();
    std::vector<std::pair<Completion, std::string>> ended;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (dueOf(*it) <= time) {
            takeRecord(*it);
            // Tells which limit applies even when both have passed: `due` 110 and ownDue 103 give
            // the own timeout at 103 and also at 120. On a tie the backstop is reported.
            const bool own = it->ownDue && *it->ownDue < it->due;
            // The query's own timeout can pass while the card reader's record still waits, so its
            // later end has to be accounted for.
            if (own) leaveRecordBehind(*it);
            const std::string why =
                own ? "no answer within the query's own timeout"
                    : records::describeUnanswered(RequestUnansweredReasonDeadlinePassed,
                                                  it->query.kind);
            host::Log::write(std::string(it->query.name) + ": " + why);
            ended.emplace_back(std::move(it->done), why);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // Run after the loop, when pending_ is no longer being walked. armTimer follows in the timer
    // callback and covers queries that these completions add.
    for (auto& [done, why] : ended) done(QueryOutcome::TimedOut, nullptr, why, std::string());
}

}  // namespace trevano
