#pragma once

// Completes the typed queries (trevano/Query.h). The broker is a delegate of the backend: it
// hears the answers, the records that end unanswered, the refusals and the channels that close,
// as any delegate does, and ends the oldest query of the matching kind with each.
//
// Every query rides on a request record, and the record's end decides a query that gets no
// answer: its deadline (counted from when the request has left the phone), a lost or unusable
// answer, a refusal, a closed channel. The card reader's requests place their records
// themselves. The decoder's and the PM controller's requests place none (their answers pair by
// mnemonic or code), so the broker places one for each of its own queries on that channel's
// processor and takes it back when the answer or refusal comes; the application's own requests
// there still place none. A later backstop of the broker's own covers a record that cannot end
// (a backend without channels, a request that wrote nothing), so that no query waits for ever.
//
// Threading: main queue's thread only; the facade hands calls from other threads over.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "backend/Channels.h"
#include "trevano/Query.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

class DataProcessor;
class ProtocolController;

// The channel a query's request is written to.
using QueryChannel = ChannelKind;

// The value in a text answer: without the card reader's "R?:" lead and check byte, or the
// decoder's mnemonic, acknowledgement and padding; a decoder revision ("REV_..." mnemonics) as the
// first dotted number in it, where there is one. Text of another shape is given back as it is.
std::string cleanQueryText(QueryChannel channel, const char* mnemonic, const std::string& text);

enum class QueryId : unsigned {
#define TREVANO_QUERY_ID(name, ...) name,
    TREVANO_QUERIES(TREVANO_QUERY_ID)
#undef TREVANO_QUERY_ID
};

// What a query is: its name, the kind and channel of its request, the decoder mnemonic that a
// refusal names, and how the request is sent.
struct QueryDefinition {
    QueryId id;
    const char* name;
    RequestType kind;
    QueryChannel channel;
    const char* mnemonic;
    void (*request)(TrevanoProtocol& backend);
};

class QueryBroker : public TrevanoDelegate<QueryBroker>,
                    public std::enable_shared_from_this<QueryBroker> {
public:
    using Id = QueryId;
    using Definition = QueryDefinition;

    // Hands a query its outcome; `value` points to the query's value type, null without one;
    // `raw` is a text answer as its callback carried it.
    using Completion = std::function<void(QueryOutcome outcome, const void* value,
                                          const std::string& reason, const std::string& raw)>;

    QueryBroker();
    ~QueryBroker() override;

    // The backend the queries go to; the queries waiting on an earlier one end (TimedOut).
    void setBackend(TrevanoProtocol* backend);
    // Sends the query's request and keeps it until one of its ends comes: an answer, a record's
    // end, the backstop, its own timeout (seconds; none unless positive and finite) or a cancel
    // of its ticket (a number the caller chose, 0 for none).
    void issue(const Definition& query, Completion done, double timeout = 0.0,
               std::uint64_t ticket = 0);
    // Ends the query of that ticket as Cancelled, if it still waits.
    void cancel(std::uint64_t ticket);
    // Ends every waiting query as TimedOut with `reason`.
    void abandonAll(const std::string& reason);
    std::size_t waiting() const { return pending_.size(); }

#define TREVANO_QUERY_ANSWER(name, type, request, kind, channel, mnemonic, answer, params, value, \
                             valid)                                                               \
    void answer params override {                                                                 \
        const type got = value;                                                                   \
        answeredWith(Id::name, kind, QueryChannel::channel, mnemonic, got, valid);                \
    }
    TREVANO_QUERIES(TREVANO_QUERY_ANSWER)
#undef TREVANO_QUERY_ANSWER

    void requestUnanswered(RequestType request, RequestUnansweredReason reason) override;
    void settingRefused(const std::string& protocol, const std::string& setting) override;
    void protocolClosed(const std::string& protocol, ProtocolCloseReason reason) override;
    void trevanoDisconnected() override;

private:
    struct Pending {
        Definition query;
        double due;
        Completion done;
        // Its own timeout's end, when sooner than `due`; the application's ticket for cancel.
        std::optional<double> ownDue;
        std::uint64_t ticket = 0;
        std::uint64_t serial = 0;
        // The record the broker placed for it (decoder and PM), taken back when it ends.
        DataProcessor* processor = nullptr;
        std::uint64_t record = 0;
    };

    void answered(Id id, RequestType kind, const void* value, bool valid, const std::string& raw);
    template <class T>
    void answeredWith(Id id, RequestType kind, QueryChannel, const char*, const T& got,
                      bool valid) {
        answered(id, kind, &got, valid, std::string());
    }
    // A text answer: the query's value is the clean one, the text is kept as its raw answer.
    void answeredWith(Id id, RequestType kind, QueryChannel channel, const char* mnemonic,
                      const std::string& got, bool valid) {
        const std::string clean = cleanQueryText(channel, mnemonic, got);
        answered(id, kind, &clean, valid, got);
    }
    // A query that ended before its record (its own timeout, a cancel) leaves the record of a
    // card-reader request behind, which the broker cannot take back: the record's own end is
    // then not a later query's.
    void leaveRecordBehind(const Pending& p);
    bool endsLeftRecord(RequestType kind);
    // Takes the oldest waiting query that `match` accepts and completes it.
    template <class Match>
    bool completeOldest(Match match, QueryOutcome outcome, const void* value,
                        const std::string& reason, const std::string& raw = std::string());
    void finish(Completion done, QueryOutcome outcome, const void* value,
                const std::string& reason, const std::string& raw = std::string());
    void endChannel(QueryChannel channel, const std::string& reason);
    bool channelOpen(QueryChannel channel) const;
    // The processor a decoder or PM query places its record on, with the channel it is written
    // to; none for the card reader (its requests place their own) or without a channel.
    DataProcessor* recordProcessorFor(QueryChannel channel,
                                      std::shared_ptr<ProtocolController>& written) const;
    static void takeRecord(const Pending& p);
    static double dueOf(const Pending& p) { return p.ownDue ? std::min(p.due, *p.ownDue) : p.due; }
    void ensureRegistered();
    void armTimer();
    void expire();

    TrevanoProtocol* backend_ = nullptr;
    bool registered_ = false;
    std::uint64_t serials_ = 0;
    bool issuing_ = false;
    // Set while a record is placed: a refusal then (too many waiting) is the new query's own.
    bool placing_ = false;
    std::deque<Pending> pending_;  // oldest first
    // Card-reader records left behind, by kind, oldest first among that kind's records.
    std::map<RequestType, unsigned> leftRecords_;
    host::Deadline timer_;  // the backstop
};

const char* queryChannelName(QueryChannel channel);

}  // namespace trevano
