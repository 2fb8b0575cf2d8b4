#pragma once

// The event interfaces and the delegate registry.
//
// A delegate is an object whose class derives from TrevanoDelegate<Self> and overrides any of the
// callbacks below; every callback is optional:
//
//     class ScanListener : public trevano::TrevanoDelegate<ScanListener> {
//     public:
//         void decoderDataReceived(const std::string& barcode) override { ... }
//     };
//     auto listener = std::make_shared<ScanListener>();
//     trevano::Trevano::sharedTrevanoDevice()->addTrevanoDelegate(listener);
//
// TrevanoDelegate<Self> records at compile time which callbacks Self overrides, so the library
// knows exactly whether a delegate implements a callback (some behaviours depend on it). Only Self
// itself can derive from TrevanoDelegate<Self>. Override callbacks publicly, with their exact
// signature, and do not overload their names: anything else stops the build with a message that
// names the callback.
//
// A subclass may add callbacks of its own (class B : public A, A : TrevanoDelegate<A>).
// addTrevanoDelegate looks at the class of the std::shared_ptr it is given, so register a B
// through a std::shared_ptr<B> (std::make_shared<B>() is one). A B registered through a
// std::shared_ptr<A> is registered with A's callbacks only, and the registration writes a line
// to the diagnostic log saying so: the library cannot see B's callbacks from there.
//
// The registry holds delegates weakly: keep your std::shared_ptr alive for as long as you want
// events; a destroyed delegate is skipped. While an event (or a read of the sled's bytes, whose
// events share one delivery) is being delivered, the library holds the delegates it delivers to:
// one whose last owner lets it go meanwhile hears nothing more and is destroyed when that delivery
// ends.
//
// Threading: callbacks arrive on the main thread (the thread that drives host::MainQueue).

#include <array>
#include <bitset>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "trevano/Barcode.h"
#include "trevano/BatteryState.h"
#include "trevano/CardFields.h"
#include "trevano/DecoderSettings.h"
#include "trevano/ReconnectResult.h"
#include "trevano/RequestType.h"
#include "trevano/Types.h"

namespace trevano {

// ProtocolCloseReason and RequestUnansweredReason are in Types.h, with every enumeration
// and its names.

namespace detail {
// What a default callback body does with its parameters: nothing.
template <class... Args>
constexpr void ignoreCallbackArguments(const Args&...) noexcept {}
}  // namespace detail

// The callbacks, each X(name, (parameters), (parameter names)), all returning void. These two
// lists are their only declaration: the interfaces' virtuals below, the callback identifiers and
// the checks made on a delegate class all come from them.

// The public events: TrevanoEventsProtocol's callbacks.
#define TREVANO_PUBLIC_EVENTS(X)                                                                   \
    /* Sled connection and channel readiness. */                                                   \
    X(trevanoConnected, (), ())                                                                    \
    X(trevanoDisconnected, (), ())                                                                 \
    X(decoderReady, (), ())                                                                        \
    X(msrReady, (), ())                                                                            \
    X(pmReady, (), ())                                                                             \
                                                                                                   \
    /* Decoder: barcodes and answers to status requests. */                                        \
    X(decoderDataReceived, (const std::string& barcode), (barcode))                                \
    X(decoderRawDataReceived, (const Bytes& data), (data))                                         \
    X(decoderRevisionReceived, (const std::string& revision), (revision))                          \
    X(decoderSoftwareRevision, (const std::string& revision), (revision))                          \
    X(decoderDriverRevision, (const std::string& revision), (revision))                            \
    X(decoderSerialNumber, (const std::string& serial), (serial))                                  \
    X(EngineSerialNumber, (const std::string& serial), (serial))                                   \
    /* The settings' answers (DecoderSettings.h). */                                               \
    TREVANO_DECODER_SETTINGS(TREVANO_SETTING_CALLBACK, X)                                          \
    X(decoderPassThroughReturnData, (const Bytes& data), (data))                                   \
                                                                                                   \
    X(triggerKey, (TriggerKeyStatus status), (status))                                             \
                                                                                                   \
    /* Magnetic stripe reader. */                                                                  \
    X(msrStringDataReceived, (const std::string& data, bool validData), (data, validData))         \
    X(msrRawDataReceived, (const Bytes& data, bool validData), (data, validData))                  \
    X(msrFirewareVersion, (const std::string& version, bool validData), (version, validData))      \
    X(msrSerialNumber, (const std::string& serial, bool validData), (serial, validData))           \
    X(msrCurrentTrackSelection, (TrackSelection selection, bool validData),                        \
      (selection, validData))                                                                      \
    X(msrCurrentSecurityLevel, (SecurityLevel level, bool validData), (level, validData))          \
    X(msrPassThroughReturnData, (const Bytes& data), (data))                                       \
                                                                                                   \
    /* Power management and battery. */                                                            \
    X(pmChargeStatusChange, (ChargeStatus status), (status))                                       \
    X(pmBatteryStatusChange, (BatteryStatus status), (status))                                     \
    X(pmLowBatteryWarning, (), ())                                                                 \
    X(pmLowBatteryShutdown, (), ())                                                                \
    /* Each delegate receives its own copy of the block. */                                        \
    X(pmMfgBlockData, (MfgBlockData & data), (data))                                               \
    X(stateHID, (HIDState state), (state))                                                         \
    X(responseHIDTimeout, (long timeout), (timeout))                                               \
    X(responseHIDChangedDetail, (const std::string& detail), (detail))                             \
    X(scanKeyAction, (ScanKeyState state), (state))                                                \
                                                                                                   \
    /* Firmware upgrade. */                                                                        \
    X(upgradingFirmwareResult, (UpgradeFirmwareResult result), (result))                           \
    X(upgradePercent, (double percent), (percent))                                                 \
    X(upgradeFirmwareCompleted, (), ())                                                            \
                                                                                                   \
    X(responseBatteryDetailInformation, (const solvaniBatteryDetailInfo& info), (info))            \
    X(responseMSRHIDMode, (bool activated), (activated))                                           \
    X(responseLedScheme, (const LedSchemeResponse& response), (response))                          \
                                                                                                   \
    /* Lifecycle reports (docs/lifecycle.md). */                                                   \
    /* A protocol's channel closed; the requests it still awaited have just been reported */       \
    /* through requestUnanswered (ChannelClosed). */                                               \
    X(protocolClosed, (const std::string& protocol, ProtocolCloseReason reason),                   \
      (protocol, reason))                                                                          \
    /* A request whose answer was awaited ended without it. */                                     \
    X(requestUnanswered, (RequestType request, RequestUnansweredReason reason), (request, reason)) \
    /* The sled refused a setting: `setting` names it (a decoder mnemonic, or the library's */     \
    /* operation or command), never the value sent. */                                             \
    X(settingRefused, (const std::string& protocol, const std::string& setting),                   \
      (protocol, setting))                                                                         \
                                                                                                   \
    /* The fields of a clear swipe (CardFields.h), after its msrStringDataReceived and */          \
    /* msrRawDataReceived: the account number masked unless setCardFieldsWithFullAccountNumber */  \
    /* asked for it whole, or the error naming the track and field that could not be read. Not */  \
    /* given for an encrypted swipe. */                                                            \
    X(msrCardFieldsReceived, (const CardFieldsResult& result), (result))                           \
    /* The sled battery's percentage, voltage or charge status changed (BatteryState.h), on */     \
    /* either sled model; once more with nothing known when the sled goes away. */                 \
    X(batteryStateChanged, (const BatteryState& state), (state))                                   \
                                                                                                   \
    /* The reopen that reopenChannels started has settled: which channels are back and which */    \
    /* are not, and why. Once per reopen; a call that joined a running reopen gets no callback */  \
    /* of its own. */                                                                              \
    X(sledReconnected, (const ReconnectResult& result), (result))                                  \
                                                                                                   \
    /* A barcode with its symbology and arrival time (Barcode.h), after the same barcode's */      \
    /* decoderDataReceived and decoderRawDataReceived. Nothing extra is done for it unless a */    \
    /* delegate implements it. */                                                                  \
    X(decoderBarcodeReceived, (const Barcode& barcode), (barcode))

// TrevanoPrivateEventsProtocol's callbacks: raw readings passed between the library's own
// components (battery monitors, firmware upgrade). They are delivered like public events, so an
// application delegate may implement them too. msrPassThroughReturnData and pmMfgBlockData belong
// to this set as well; they are the same callbacks as in TrevanoEventsProtocol.
#define TREVANO_PRIVATE_EVENTS(X)                                                                 \
    X(pmBatteryVoltage, (float voltage), (voltage))                                               \
    X(pmChargeStatus, (ChargeStatus status), (status))                                            \
    X(responseBatteryInformationFromNotification, (const solvaniBatteryDetailInfo& info), (info)) \
    X(responseBatteryCharging, (const solvaniBatteryChargingInfo& info), (info))                  \
    X(responseBatteryType, (long type), (type))                                                   \
    X(responseBatteryAuthStatus, (bool authenticated), (authenticated))                           \
    X(upFirmware, (const Bytes& data), (data))

// Every callback of both interfaces.
#define TREVANO_EVENT_CALLBACKS(X) TREVANO_PUBLIC_EVENTS(X) TREVANO_PRIVATE_EVENTS(X)

#define TREVANO_EVENT_VIRTUAL(name, params, args) \
    virtual void name params {                    \
        detail::ignoreCallbackArguments args;     \
    }

// The public events (TREVANO_PUBLIC_EVENTS). Default bodies do nothing.
class TrevanoEventsProtocol {
public:
    virtual ~TrevanoEventsProtocol() = default;

    TREVANO_PUBLIC_EVENTS(TREVANO_EVENT_VIRTUAL)
};

// The library's own readings (TREVANO_PRIVATE_EVENTS). Default bodies do nothing.
class TrevanoPrivateEventsProtocol {
public:
    virtual ~TrevanoPrivateEventsProtocol() = default;

    TREVANO_PRIVATE_EVENTS(TREVANO_EVENT_VIRTUAL)
};

#undef TREVANO_EVENT_VIRTUAL

// One identifier per callback.
enum class EventCallback : unsigned {
#define TREVANO_EVENT_ID(name, params, args) name,
    TREVANO_EVENT_CALLBACKS(TREVANO_EVENT_ID)
#undef TREVANO_EVENT_ID
        count
};

using EventCallbackSet = std::bitset<static_cast<std::size_t>(EventCallback::count)>;

// The callback's name ("trevanoConnected"), or "unknown (N)".
inline std::string toString(EventCallback callback) {
    switch (callback) {
#define TREVANO_EVENT_NAME_CASE(name, params, args) \
    case EventCallback::name:                       \
        return #name;
        TREVANO_EVENT_CALLBACKS(TREVANO_EVENT_NAME_CASE)
#undef TREVANO_EVENT_NAME_CASE
        case EventCallback::count:
            break;
    }
    return detail::unknownEnumerator(static_cast<std::int32_t>(callback));
}

namespace detail {
template <class T>
void includeCallbacksOf(T& delegate);
}  // namespace detail

// What the registry holds: an object that can receive every callback and says which ones it
// implements. Derive from TrevanoDelegate<Self>, not from this class.
class TrevanoDelegateObject : public TrevanoEventsProtocol, public TrevanoPrivateEventsProtocol {
public:
    bool implements(EventCallback callback) const {
        return implemented_.test(static_cast<std::size_t>(callback));
    }
    const EventCallbackSet& implementedCallbacks() const { return implemented_; }
    // Whether the callbacks of the object's own (most derived) class have been taken into
    // account; false for a subclass object seen only through a base class so far.
    bool knowsOwnClass() const { return typeid(*this) == *analysedClass_; }

protected:
    TrevanoDelegateObject(EventCallbackSet implemented, const std::type_info& analysedClass)
        : implemented_(implemented), analysedClass_(&analysedClass) {}

private:
    template <class T>
    friend void detail::includeCallbacksOf(T& delegate);
    friend class DelegateSnapshot;

    EventCallbackSet implemented_;
    // The most derived class whose overrides are in implemented_.
    const std::type_info* analysedClass_;
    // Owners that are delivery snapshots (main thread only): a delegate whose only owners are
    // snapshots has been let go by everyone else.
    mutable std::size_t heldBySnapshots_ = 0;
};

namespace detail {

// The shape of a member, for telling an override from a same-named member that hides the
// callback; noexcept is dropped because an override may add it.
template <class Member>
struct CallbackShape {
    using type = void;  // not a member function
};
template <class C, class R, class... A>
struct CallbackShape<R (C::*)(A...)> {
    using type = R(A...);
};
template <class C, class R, class... A>
struct CallbackShape<R (C::*)(A...) noexcept> {
    using type = R(A...);
};

// A callback counts as implemented when Self (or a class between Self and the interface)
// declares it: &Self::name then names a member of that class, not of the interface. &Self::name
// is ill-formed when Self's override is not public or the name is overloaded; both are reported
// here rather than as an error deep inside the detection.
template <class Self>
EventCallbackSet overriddenCallbacks() {
    EventCallbackSet set;
#define TREVANO_EVENT_DETECT(name, params, args)                                                  \
    static_assert(                                                                                \
        requires { &Self::name; },                                                                \
        "trevano delegate: the callback '" #name                                                  \
        "' is not public, or its name is overloaded, in the delegate class; override "            \
        "it once and publicly");                                                                  \
    if constexpr (requires { &Self::name; }) {                                                    \
        static_assert(                                                                            \
            std::is_same_v<typename CallbackShape<decltype(&Self::name)>::type,                   \
                           typename CallbackShape<decltype(&TrevanoDelegateObject::name)>::type>, \
            "trevano delegate: '" #name                                                           \
            "' in the delegate class does not have the callback's signature, so it "              \
            "hides the callback instead of overriding it");                                       \
        if constexpr (!std::is_same_v<decltype(&Self::name),                                      \
                                      decltype(&TrevanoDelegateObject::name)>)                    \
            set.set(static_cast<std::size_t>(EventCallback::name));                               \
    }
    TREVANO_EVENT_CALLBACKS(TREVANO_EVENT_DETECT)
#undef TREVANO_EVENT_DETECT
    return set;
}

// Adds the callbacks that T overrides to those the delegate is known to implement. The object is
// a T, so each of them is in effect whatever class the object was made as.
template <class T>
void includeCallbacksOf(T& delegate) {
    static_assert(std::is_base_of_v<TrevanoDelegateObject, T>);
    TrevanoDelegateObject& object = delegate;
    object.implemented_ |= overriddenCallbacks<T>();
    if (typeid(delegate) == typeid(T)) object.analysedClass_ = &typeid(T);
}

// A class whose objects can be registered as delegates.
template <class T>
concept DelegateClass = std::is_base_of_v<TrevanoDelegateObject, T> && !std::is_const_v<T>;

// Maps a callback's member pointer to its identifier.
template <auto Member>
struct CallbackIdOf;
#define TREVANO_EVENT_MEMBER(name, params, args)                    \
    template <>                                                     \
    struct CallbackIdOf<&TrevanoDelegateObject::name> {             \
        static constexpr EventCallback value = EventCallback::name; \
    };
TREVANO_EVENT_CALLBACKS(TREVANO_EVENT_MEMBER)
#undef TREVANO_EVENT_MEMBER

}  // namespace detail

template <class Self>
class TrevanoDelegate : public TrevanoDelegateObject {
private:
    // Private, with Self as the only friend: a class that names another class as Self does not
    // compile (its constructor cannot reach this one).
    TrevanoDelegate() : TrevanoDelegateObject(detail::overriddenCallbacks<Self>(), typeid(Self)) {}
    friend Self;
};

using DelegatePointer = std::shared_ptr<TrevanoDelegateObject>;

// One registration: a weak reference to a delegate. Two nodes are the same registration when
// they were made for the same delegate object, whether or not it still exists; cleared nodes
// hold none and equal each other.
class WeakZeroingDelegateNode {
public:
    explicit WeakZeroingDelegateNode(const DelegatePointer& delegate)
        : delegate_(delegate), identity_(delegate.get()) {}

    // The delegate while it exists; none once it has been destroyed or cleared.
    DelegatePointer delegate() const { return delegate_.lock(); }
    void setDelegate(std::nullptr_t) {
        delegate_.reset();
        identity_ = nullptr;
    }
    bool holds(const TrevanoDelegateObject* object) const {
        return object != nullptr && identity_ == object && !delegate_.expired();
    }
    // Whether the node still names this object (it has not been cleared); for a holder that keeps
    // the object alive itself.
    bool names(const TrevanoDelegateObject* object) const { return identity_ == object; }
    bool isDead() const { return delegate_.expired(); }
    // The owner test tells a dead delegate from a newer object made at the same address.
    bool operator==(const WeakZeroingDelegateNode& other) const {
        return identity_ == other.identity_ && !delegate_.owner_before(other.delegate_) &&
               !other.delegate_.owner_before(delegate_);
    }

private:
    std::weak_ptr<TrevanoDelegateObject> delegate_;
    const TrevanoDelegateObject* identity_;
};

using DelegateNodePointer = std::shared_ptr<WeakZeroingDelegateNode>;
using DelegateList = std::vector<DelegateNodePointer>;

namespace detail {
// Debug builds check at every delivery that it runs on the main queue's thread.
void assertDeliveryThread();
}  // namespace detail

// The delegates of a list as they were when an event or a read began, for delivering to them
// (the delivery rule, used for every callback the library raises): visit them in order; skip one
// whose node has been cleared meanwhile (removed), one that nobody but delivery snapshots owns any
// more (destroyed by its owners), and one that does not implement the callback; call the others.
//
// Taking it locks each delegate once, so that walking it is a pointer walk; the delegates are
// kept alive while it exists, which is what lets a delegate add or remove delegates, or drop its
// last owner, from inside a callback. One that its owners let go meanwhile is skipped at once and
// destroyed when the snapshot ends. The processors take one snapshot per read; every other event
// takes its own (forEachDelegate).
//
// Threading: main thread only, like every delivery.
class DelegateSnapshot {
public:
    explicit DelegateSnapshot(const DelegateList& list);
    ~DelegateSnapshot();
    DelegateSnapshot(const DelegateSnapshot&) = delete;
    DelegateSnapshot& operator=(const DelegateSnapshot&) = delete;

    // The nodes the list held (those whose delegate was already gone included).
    std::size_t nodeCount() const { return nodes_; }
    // Delegates taken (live when the snapshot began).
    std::size_t size() const { return size_; }

    // Calls `call(delegate)` for each delegate that is still live and implements `callback`.
    template <class Call>
    void forEach(EventCallback callback, Call&& call) const {
        for (std::size_t i = 0; i < size_; ++i) {
            TrevanoDelegateObject* d = deliverable(i, callback);
            if (d != nullptr) call(*d);
        }
    }
    // The delegate at `index` if it is still live and implements `callback`, else none.
    TrevanoDelegateObject* deliverable(std::size_t index, EventCallback callback) const {
        const Entry& e = entry(index);
        TrevanoDelegateObject* d = e.delegate.get();
        if (!d->implements(callback) || !e.node->names(d)) return nullptr;
        return static_cast<std::size_t>(e.delegate.use_count()) > d->heldBySnapshots_ ? d : nullptr;
    }
    // Whether some delegate that is still live implements `callback`.
    bool anyImplements(EventCallback callback) const {
        for (std::size_t i = 0; i < size_; ++i) {
            if (deliverable(i, callback) != nullptr) return true;
        }
        return false;
    }

private:
    struct Entry {
        DelegateNodePointer node;
        DelegatePointer delegate;
    };
    static constexpr std::size_t kInline = 8;

    const Entry& entry(std::size_t index) const {
        return index < kInline ? static_cast<const Entry*>(static_cast<const void*>(inline_))[index]
                               : more_[index - kInline];
    }
    Entry& entry(std::size_t index) {
        return index < kInline ? static_cast<Entry*>(static_cast<void*>(inline_))[index]
                               : more_[index - kInline];
    }

    // The first kInline entries in place, made only as they are taken.
    alignas(Entry) unsigned char inline_[kInline * sizeof(Entry)];
    std::vector<Entry> more_;
    std::size_t size_ = 0;
    std::size_t nodes_ = 0;
};

// Delivers one event: a snapshot of the list, walked once.
template <class Call>
void forEachDelegate(const DelegateList& list, EventCallback callback, Call&& call) {
    if (list.empty()) return;
    const DelegateSnapshot snapshot(list);
    snapshot.forEach(callback, std::forward<Call>(call));
}

// deliver<&TrevanoEventsProtocol::decoderDataReceived>(list, barcode);
template <auto Member, class... Args>
void deliver(const DelegateList& list, const Args&... args) {
    forEachDelegate(list, detail::CallbackIdOf<Member>::value,
                    [&](TrevanoDelegateObject& d) { (d.*Member)(args...); });
}
template <auto Member, class... Args>
void deliver(const DelegateSnapshot& snapshot, const Args&... args) {
    snapshot.forEach(detail::CallbackIdOf<Member>::value,
                     [&](TrevanoDelegateObject& d) { (d.*Member)(args...); });
}

// Whether any live delegate of `list` implements `callback`.
bool anyDelegateImplements(const DelegateList& list, EventCallback callback);

}  // namespace trevano
