#pragma once

// The facade: the one entry point of the SDK. There is one instance per process; it chooses the
// backend once (the emulated sled on a simulator host, the real sled otherwise) and hands every
// operation to it. Everything the sled reports arrives as callbacks on the delegates added with
// addTrevanoDelegate (see TrevanoEvents.h).
//
// Threading (the words are defined in docs/api-tour.md, "The thread-safety words"): the library
// runs on the main queue's thread, the thread that drives host::MainQueue::main() (see
// host::MainQueue::isQueueThread()), and every callback is delivered on that thread. Each member
// below says which thread it allows. Other headers say so for their own calls; a call that no
// header marks is main-queue only.

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "trevano/Query.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/TrevanoOperations.h"
#include "trevano/Types.h"
// Backend types the facade shows: the channels (getDecoderController, ...) and TrevanoM().
#include "trevano/backend/ProtocolController.h"
#include "trevano/backend/TrevanoProtocol.h"

namespace trevano {

class QueryBroker;
struct QueryDefinition;

class Trevano {
public:
    // The singleton, made on the first call; never null. Any thread.
    static Trevano* sharedTrevanoDevice();
    // The singleton with debug switched on. Any thread.
    static Trevano* sharedTrevanoDeviceDebug();

    // The backend. Set while the facade is made; nothing in the library replaces it. Any thread;
    // the backend itself is main-queue only.
    TrevanoProtocol* TrevanoM() const { return TrevanoM_.get(); }
    // Queries still waiting on the backend replaced end as TimedOut. Main-queue only.
    void setTrevanoM(std::unique_ptr<TrevanoProtocol> backend);

    // The operations, from the one list in TrevanoOperations.h. Each forwards to the backend
    // operation of the same name plus "_", with the same arguments, and gives its result
    // unchanged; the list marks the few that do otherwise.
    //
    // Threading: an operation with a result is "any thread, waits for the main queue"; one
    // without (void) is "any thread, returns at once": off the main queue's thread its arguments
    // are copied, so a record the backend corrects in place is not updated for the caller.
#define TREVANO_FACADE_DECLARATION(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_FACADE(kind))(result name params;)
    TREVANO_OPERATIONS(TREVANO_FACADE_DECLARATION)
#undef TREVANO_FACADE_DECLARATION

    // The typed queries (Query.h), from TREVANO_QUERIES in TrevanoOperations.h: each sends its
    // request and completes exactly once, with the value, a refusal or a timeout. The callback
    // form is any thread, returns at once, and calls back on the main queue's thread; the future
    // form is for code off that thread (on it, the future is ready at once with TimedOut, and
    // nothing is sent). Each takes a timeout of its own (seconds) as a second form, and the
    // callback form gives a handle that cancels it.
#define TREVANO_QUERY_DECLARATION(name, type, ...)               \
    QueryHandle name(QueryCallback<type> done);                  \
    QueryHandle name(QueryCallback<type> done, double timeout);  \
    std::future<QueryResult<type>> name();                       \
    std::future<QueryResult<type>> name(double timeout);
    TREVANO_QUERIES(TREVANO_QUERY_DECLARATION)
#undef TREVANO_QUERY_DECLARATION

    // Adds the callbacks that T overrides to those of the class named in TrevanoDelegate<Self>
    // before registering, so the callbacks a subclass adds are delivered too. Any thread,
    // returns at once; the counting runs on the calling thread, so do not register one object
    // from two threads at once.
    template <detail::DelegateClass T>
    void addTrevanoDelegate(const std::shared_ptr<T>& delegate) {
        if (delegate) detail::includeCallbacksOf(*delegate);
        addTrevanoDelegate(DelegatePointer(delegate));
    }

    // Chooses the backend from the host machine identifier: "x86_64", "i386" and "i586" exactly
    // select the emulated sled, anything else the real one. Any thread.
    static bool isSimulatorMachine(const std::string& machineIdentifier);

    Trevano();
    ~Trevano();
    Trevano(const Trevano&) = delete;
    Trevano& operator=(const Trevano&) = delete;

private:
    using QueryCompletion =
        std::function<void(QueryOutcome, const void*, const std::string&, const std::string&)>;
    template <class T>
    std::future<QueryResult<T>> futureQuery(const QueryDefinition& query, double timeout);
    QueryHandle startQuery(const QueryDefinition& query, double timeout, QueryCompletion done);

    // Declared first, so that it outlives the backend: the backend's last reports reach it.
    std::shared_ptr<QueryBroker> queries_;
    std::unique_ptr<TrevanoProtocol> TrevanoM_;
};

}  // namespace trevano
