#include "trevano/Trevano.h"

#include <atomic>
#include <mutex>

#include "backend/Backends.h"
#include "backend/RequestRecords.h"
#include "battery/BatteryStatusAdapter.h"
#include "public/FacadeDispatch.h"
#include "public/QueryBroker.h"
#include "public/SharedFacade.h"
#include "trevano/host/Application.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

// Made once on first use; only the testing reset destroys it.
std::mutex g_sharedMutex;
// Read without the mutex once the facade exists; g_sharedMutex orders only its making and
// destruction.
std::atomic<Trevano*> g_shared{nullptr};

}  // namespace

bool Trevano::isSimulatorMachine(const std::string& machineIdentifier) {
    return machineIdentifier == "x86_64" || machineIdentifier == "i386" ||
           machineIdentifier == "i586";
}

Trevano::Trevano() : queries_(std::make_shared<QueryBroker>()) {
    if (isSimulatorMachine(host::Device::machineIdentifier())) {
        TrevanoM_ = makeEmulatedBackend();
    } else {
        TrevanoM_ = makeRealBackend();
    }
    queries_->setBackend(TrevanoM_.get());
}

Trevano::~Trevano() {
    // While the backend is still whole: a query's callback may still call into the SDK.
    queries_->abandonAll("the SDK was shut down before the answer came");
    // A callback run by abandonAll may have issued another query, and dropping the backend ends
    // that one too. A queued startQuery task may still hold the broker for a moment, so it must
    // not keep a pointer to a destroyed backend.
    queries_->setBackend(nullptr);
}

// The broker is switched first, while the old backend still exists, because the move assignment
// below destroys it. The new backend must not be null: the forwarding methods dereference
// TrevanoM_ unchecked.
void Trevano::setTrevanoM(std::unique_ptr<TrevanoProtocol> backend) {
    queries_->setBackend(backend.get());
    TrevanoM_ = std::move(backend);
}

Trevano* Trevano::sharedTrevanoDevice() {
    if (Trevano* device = g_shared.load(std::memory_order_acquire)) return device;
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (Trevano* device = g_shared.load(std::memory_order_relaxed)) return device;
    // Lives until the process ends (or a testing reset); the backend's queued work may refer to
    // it at any time.
    Trevano* device = new Trevano();
    g_shared.store(device, std::memory_order_release);
    // The processors choose their framing by the firmware of the sled now attached.
    records::setFirmwareRevisionSource(
        [] { return Trevano::sharedTrevanoDevice()->getTrevanoFirmwareRevision(); });
    const std::string stars(62, '*');
    host::Log::write(stars);
    TrevanoProtocol& backend = *device->TrevanoM();
    host::Log::write("Trevano SDK Version: " + backend.getSDKshortVersion_());
    host::Log::write("Build Number: " + backend.getSDKbuildNumber_());
    host::Log::write("Trevano Trevano sled firmware: " + backend.getTrevanoFirmwareRevision_());
    host::Log::write("iOS System Version: " + host::Device::systemVersion());
    host::Log::write(stars);
    return device;
}

// The pointer is taken out of g_shared before the delete, and a null one makes the delete do
// nothing. Pointers handed out earlier dangle afterwards.
void destroySharedTrevanoDevice() {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    delete g_shared.exchange(nullptr, std::memory_order_acq_rel);
}

Trevano* Trevano::sharedTrevanoDeviceDebug() {
    Trevano* device = sharedTrevanoDevice();
    device->enableTrevanoDebug(true);
    return device;
}

bool Trevano::debug() {
    return onMainQueue([this] { return TrevanoM_->enableDebug_(); });
}

void Trevano::addTrevanoDelegate(const DelegatePointer& delegate) {
    // The application's delegates catch up on the sled they missed; the library's own parts
    // register with the backend directly.
    onMainQueue([this](const DelegatePointer& d) { TrevanoM_->addApplicationDelegate_(d); },
                delegate);
}

namespace {

// Null when the backend has no controller map or no entry for the protocol. It uses find because
// operator[] would insert an empty entry into the backend's own map.
std::shared_ptr<ProtocolController> controllerFrom(TrevanoProtocol& backend,
                                                   const std::string& protocol) {
    std::shared_ptr<ProtocolControllerMap> map = backend.protocolControllers_();
    if (!map) return nullptr;
    auto it = map->find(protocol);
    return it == map->end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<ProtocolController> Trevano::getDecoderController() {
    return onMainQueue([this] { return controllerFrom(*TrevanoM_, decoderProtocolString()); });
}
std::shared_ptr<ProtocolController> Trevano::getMSRController() {
    return onMainQueue([this] { return controllerFrom(*TrevanoM_, msrProtocolString()); });
}
std::shared_ptr<ProtocolController> Trevano::getPMController() {
    return onMainQueue([this] { return controllerFrom(*TrevanoM_, pmProtocolString()); });
}

void Trevano::setChargeBatteryThreshold(int min, int max) {
    onMainQueue([this](int lo, int hi) { TrevanoM_->chargeBatteryThreshold_(lo, hi); }, min, max);
}

// Without an adapter the answer is ChargeStatusNotCharging, which a caller cannot tell from a real
// reading. TrevanoReal makes its adapter in a queued task, so there is none right after
// construction.
ChargeStatus Trevano::getChargeStatus() {
    return onMainQueue([this] {
        std::shared_ptr<BatteryStatusAdapter> adapter = TrevanoM_->batteryStatusAdapter_();
        return adapter ? adapter->getChargeStatus() : ChargeStatusNotCharging;
    });
}

BatteryStatus Trevano::getBatteryStatus() {
    return onMainQueue([this] {
        std::shared_ptr<BatteryStatusAdapter> adapter = TrevanoM_->batteryStatusAdapter_();
        return adapter ? adapter->getBatteryStatus() : BatteryStatusPowerSourceConnected;
    });
}

void Trevano::startUpdateFirmware(const std::string& filePath) {
    onMainQueue([this](const std::string& path) { TrevanoM_->startUpgradefirmware_(path); },
                filePath);
}

// Runs on the caller's own thread: it only calls getfwHeader with the path and touches neither the
// backend nor the main queue.
std::optional<SledFirmwareHeader> Trevano::getFirmwareHeader(const std::string& filePath) {
    return getfwHeader(filePath);
}

void Trevano::startUpgradefirmware(const std::string& filePath) {
    startUpdateFirmware(filePath);
}

// Typed queries.

namespace {

// The tickets the handles cancel by; 0 names no query.
std::atomic<std::uint64_t> g_queryTickets{0};

}  // namespace

QueryHandle Trevano::startQuery(const QueryDefinition& query, double timeout,
                                QueryCompletion done) {
    const std::uint64_t ticket = ++g_queryTickets;
    std::weak_ptr<QueryBroker> broker = queries_;
    QueryHandle handle([broker, ticket] {
        // Posted even on the main queue's thread: the callback never runs inside cancel().
        host::MainQueue::main().post([broker, ticket] {
            if (std::shared_ptr<QueryBroker> b = broker.lock()) b->cancel(ticket);
        });
    });
    if (facadeOnQueueThread()) {
        queries_->issue(query, std::move(done), timeout, ticket);
        return handle;
    }
    // The broker may be gone by the time the queue runs this (the SDK reset): then the task and
    // `done` are dropped, and a future's promise with them (std::future_error, not a hang).
    host::MainQueue::main().post(
        [broker, query, timeout, ticket, done = std::move(done)]() mutable {
            if (std::shared_ptr<QueryBroker> b = broker.lock()) {
                b->issue(query, std::move(done), timeout, ticket);
            }
        });
    return handle;
}

namespace {

template <class T>
QueryResult<T> resultOf(QueryOutcome outcome, const void* value, const std::string& reason,
                        const std::string& raw) {
    QueryResult<T> result;
    result.outcome = outcome;
    if (value != nullptr) result.value = *static_cast<const T*>(value);
    result.reason = reason;
    result.raw = raw;
    return result;
}

using Completion =
    std::function<void(QueryOutcome, const void*, const std::string&, const std::string&)>;

// One completion per value type rather than per query.
template <class T>
Completion completionOf(QueryCallback<T> done) {
    return [done = std::move(done)](QueryOutcome outcome, const void* value,
                                    const std::string& why, const std::string& raw) {
        if (done) done(resultOf<T>(outcome, value, why, raw));
    };
}

// A future's promise, and how to settle it, without its type: the typed part of a future query
// is only the promise itself.
using Settle = void (*)(void* promise, QueryOutcome outcome, const void* value,
                        const std::string& why, const std::string& raw);

template <class T>
void settle(void* promise, QueryOutcome outcome, const void* value, const std::string& why,
            const std::string& raw) {
    static_cast<std::promise<QueryResult<T>>*>(promise)->set_value(
        resultOf<T>(outcome, value, why, raw));
}

Completion settling(std::shared_ptr<void> promise, Settle settle) {
    return [promise = std::move(promise), settle](QueryOutcome outcome, const void* value,
                                                  const std::string& why, const std::string& raw) {
        settle(promise.get(), outcome, value, why, raw);
    };
}

// Waiting on the main queue's thread would stop the queue that reads the answer: there the
// future fails at once instead. Gives whether it did.
bool failedOnQueueThread(const QueryDefinition& query, void* promise, Settle settle) {
    if (!facadeOnQueueThread()) return false;
    const std::string reason = std::string("not sent: ") + query.name +
                               "() gives a future, which must not be awaited on the main "
                               "queue's thread; use the callback form there";
    host::Log::write(reason);
    settle(promise, QueryOutcome::TimedOut, nullptr, reason, std::string());
    return true;
}

}  // namespace

template <class T>
std::future<QueryResult<T>> Trevano::futureQuery(const QueryDefinition& query, double timeout) {
    auto promise = std::make_shared<std::promise<QueryResult<T>>>();
    std::future<QueryResult<T>> future = promise->get_future();
    if (!failedOnQueueThread(query, promise.get(), &settle<T>)) {
        startQuery(query, timeout, settling(std::move(promise), &settle<T>));
    }
    return future;
}

#define TREVANO_QUERY_BODY(name, type, request, kind, channel, mnemonic, ...)        \
    namespace {                                                                      \
    const QueryDefinition name##Definition{                                          \
        QueryId::name, #name, kind, QueryChannel::channel, mnemonic,                 \
        [](TrevanoProtocol& backend) { backend.request##_(); }};                     \
    }                                                                                \
    QueryHandle Trevano::name(QueryCallback<type> done) {                            \
        return startQuery(name##Definition, 0.0,                                     \
                          completionOf<type>(std::move(done)));                      \
    }                                                                                \
    QueryHandle Trevano::name(QueryCallback<type> done, double timeout) {            \
        return startQuery(name##Definition, timeout,                                 \
                          completionOf<type>(std::move(done)));                      \
    }                                                                                \
    std::future<QueryResult<type>> Trevano::name() {                                 \
        return futureQuery<type>(name##Definition, 0.0);                             \
    }                                                                                \
    std::future<QueryResult<type>> Trevano::name(double timeout) {                   \
        return futureQuery<type>(name##Definition, timeout);                         \
    }
TREVANO_QUERIES(TREVANO_QUERY_BODY)
#undef TREVANO_QUERY_BODY

// Everything else forwards unchanged to the backend operation of the same name plus "_", on the
// main queue's thread. Without a backend (setTrevanoM(nullptr)) it does nothing and gives the
// operation's neutral result.
#define TREVANO_FACADE_FORWARD(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_FORWARDED(kind))                             \
    (result Trevano::name params {                                        \
        return onMainQueue([this](auto&... a) -> result {                 \
            if (!TrevanoM_) return neutral;                               \
            return TrevanoM_->TREVANO_OP_BACKEND_NAME(kind, name)(a...);  \
        } TREVANO_PP_COMMA_ARGS args);                                    \
    })
TREVANO_OPERATIONS(TREVANO_FACADE_FORWARD)
#undef TREVANO_FACADE_FORWARD

}  // namespace trevano
