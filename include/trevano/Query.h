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
// Outcomes:
//   Value     the sled answered; `value` holds the answer.
//   Refused   the sled refused the request (a decoder mnemonic echoed with NAK or ENQ, MSR_NAK).
//   TimedOut  the request ended without an answer. `reason` says why: no answer within the
//             answer deadline (5 s), its answer was lost (a later request's answer came first),
//             a damaged answer, its channel closed or the sled was unplugged, the channel was not
//             open when the query was made, too many requests waiting, or the SDK was shut down.
//             A closed channel is a timeout with its reason rather than an outcome of its own:
//             in both the answer will not come, and a retry is the caller's choice.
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

namespace trevano {

enum class QueryOutcome { Value, Refused, TimedOut };

template <class T>
struct QueryResult {
    QueryOutcome outcome = QueryOutcome::TimedOut;
    std::optional<T> value;
    // Why there is no value; empty for Value.
    std::string reason;

    bool ok() const { return outcome == QueryOutcome::Value; }
};

template <class T>
using QueryCallback = std::function<void(const QueryResult<T>&)>;

}  // namespace trevano
