#pragma once

// Typed queries: a call per status request of the decoder, the card reader and the PM controller
// that completes exactly once, with the value, a refusal or a timeout.
//
//     device->queryDecoderRevision([](const trevano::QueryResult<std::string>& r) {
//         if (r.ok()) show(*r.value); else log(r.reason);
//     });
//
// The query sends the same request as its request... operation (requestDecoderRevision), so
// the delegates hear the answer as usual; the query takes it as well.
//
// Values: a text answer's value is the value alone, without the wire's framing: the card reader's
// serial number and firmware version without their "RN:"/"RV:" lead and check byte
// ("MSR00012345", "1.04.29"), the decoder's identity answers without their mnemonic and the
// acknowledgement, and its revisions as the dotted number in the text where it has one ("5.1.7",
// "31.04.02"). `raw` keeps the text as the delegates' callback carries it ("RN:MSR00012345k").
//
// Outcomes:
//   Value     the sled answered; `value` holds the answer.
//   Refused   the sled refused the request (a decoder mnemonic echoed with NAK or ENQ, MSR_NAK).
//   TimedOut  the request ended without an answer. `reason` says why: no answer within the
//             answer deadline (5 s), its answer was lost (a later request's answer came first),
//             a damaged answer, its channel closed or the sled was unplugged, the channel was not
//             open when the query was made, too many requests waiting, or the SDK was shut down.
//             A closed channel is a timeout with its reason rather than an outcome of its own:
//             in both the answer will not come, and a retry is the caller's choice. A query given
//             a timeout of its own ends at it, if it is sooner, with a reason that says so.
//   Cancelled the application cancelled it (QueryHandle::cancel) before it ended otherwise.
//
// Timeout and cancel: each query takes an optional timeout of its own, in seconds from the call
// (a positive finite number; anything else leaves the answer deadline alone), and the callback
// form gives a QueryHandle whose cancel() ends it. Whichever comes first ends it; it ends once.
// The request has been sent all the same: its answer, if it comes, still reaches the delegates.
//
// Callback form: the callback runs on the main queue's thread, never inside the call itself.
// A query made from another thread is handed to the main queue first.
//
// Future form: for code that runs off the main queue. The future is set on the main queue's
// thread. Waiting on it on that thread would deadlock (the answer is read there), so a future
// query made on the main queue's thread sends nothing and gives a ready future whose outcome is
// TimedOut, with a reason that says so. A future whose query could not reach the main queue (the
// queue was cleared) throws std::future_error (broken promise) instead of waiting for ever.
//
// Pairing: the answers of one kind are taken in order by the queries of that kind waiting
// (oldest first), whether the answer came for the query's own request or for another request of
// the same kind (the application's request..., the battery monitors' polls): the value is the
// sled's current one either way.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "trevano/EnumNames.h"

namespace trevano {

// How a query ended (above); toString gives the enumerator's name.
#define TREVANO_QUERY_OUTCOME_VALUES(X) \
    X(Value, 0)                         \
    X(Refused, 1)                       \
    X(TimedOut, 2)                      \
    X(Cancelled, 3)
enum class QueryOutcome { TREVANO_QUERY_OUTCOME_VALUES(TREVANO_ENUMERATOR) };
TREVANO_SCOPED_ENUM_NAMES(QueryOutcome, TREVANO_QUERY_OUTCOME_VALUES)

template <class T>
struct QueryResult {
    QueryOutcome outcome = QueryOutcome::TimedOut;
    std::optional<T> value;
    // Why there is no value; empty for Value.
    std::string reason;
    // A text answer as the sled's callback carried it, beside the clean value; empty for answers
    // that are not text and without a value.
    std::string raw;

    bool ok() const { return outcome == QueryOutcome::Value; }
};

template <class T>
using QueryCallback = std::function<void(const QueryResult<T>&)>;

// A query made with a callback, for cancelling it. Copyable; a default one names no query.
class QueryHandle {
public:
    QueryHandle() = default;
    // Ends the query as Cancelled, at the main queue's next turn (never inside this call),
    // unless it has ended by then; nothing for a query that has ended. Any thread, returns at
    // once.
    void cancel() const {
        if (cancel_) cancel_();
    }

private:
    friend class Trevano;
    explicit QueryHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    std::function<void()> cancel_;
};

}  // namespace trevano
