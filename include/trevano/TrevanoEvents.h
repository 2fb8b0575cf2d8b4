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
#include "trevano/DataRequestInfo.h"
#include "trevano/ReconnectResult.h"
#include "trevano/Types.h"

namespace trevano {

// Why a protocol channel closed (protocolClosed).
enum ProtocolCloseReason : std::int32_t {
    ProtocolCloseReasonUnplugged = 0,          // the sled went away
    ProtocolCloseReasonLowBatteryShutoff = 1,  // the sled battery reached its shut-off level
    ProtocolCloseReasonBackground = 2,         // the application entered the background
    ProtocolCloseReasonRequested = 3,          // the application asked (disconnect, stop)
    ProtocolCloseReasonSessionEnded = 4,       // the system ended the session; sled still there
};

// Why a request ended without its answer (requestUnanswered).
enum RequestUnansweredReason : std::int32_t {
    RequestUnansweredReasonDeadlinePassed = 0,  // no answer within the deadline
    RequestUnansweredReasonChannelClosed = 1,   // its channel closed first
    RequestUnansweredReasonRefused = 2,         // the sled refused it
    RequestUnansweredReasonAnswerLost = 3,      // a later request's answer came first
    RequestUnansweredReasonTooManyWaiting = 4,  // not sent: too many requests await answers
    RequestUnansweredReasonAnswerUnusable = 5,  // its answer came too short to hold a value
};

// Public events. Default bodies do nothing.
class TrevanoEventsProtocol {
public:
    virtual ~TrevanoEventsProtocol() = default;

    // Sled connection and channel readiness.
    virtual void trevanoConnected() {}
    virtual void trevanoDisconnected() {}
    virtual void decoderReady() {}
    virtual void msrReady() {}
    virtual void pmReady() {}

    // Decoder: barcodes and answers to status requests.
    virtual void decoderDataReceived(const std::string& barcode) { (void)barcode; }
    virtual void decoderRawDataReceived(const Bytes& data) { (void)data; }
    virtual void decoderRevisionReceived(const std::string& revision) { (void)revision; }
    virtual void decoderSoftwareRevision(const std::string& revision) { (void)revision; }
    virtual void decoderDriverRevision(const std::string& revision) { (void)revision; }
    virtual void decoderSerialNumber(const std::string& serial) { (void)serial; }
    virtual void EngineSerialNumber(const std::string& serial) { (void)serial; }
    virtual void decoderBeeperForGoodReadStatus(bool enabled) { (void)enabled; }
    virtual void decoderTriggerClickStatus(bool enabled) { (void)enabled; }
    virtual void decoderPowerUpBeepStatus(bool enabled) { (void)enabled; }
    virtual void decoderGoodReadBeeperVolumeStatus(BeeperVolume volume) { (void)volume; }
    virtual void decoderBeeperPitchGoodReadStatus(BeeperPitch pitch) { (void)pitch; }
    virtual void decoderBeeperPitchErrorStatus(BeeperErrorPitch pitch) { (void)pitch; }
    virtual void decoderBeeperDurationGoodReadStatus(BeeperDuration duration) { (void)duration; }
    virtual void decoderNumberOfBeepsGoodReadStatus(int count) { (void)count; }
    virtual void decoderNumberOfBeepsErrorStatus(int count) { (void)count; }
    virtual void decoderGoodReadDelayInMilliSecondsStatus(int delay) { (void)delay; }
    virtual void decoderSerialTriggerTimeoutInMilliSecondsStatus(int timeout) { (void)timeout; }
    virtual void decoderInterlacedAimerModeStatus(bool enabled) { (void)enabled; }
    virtual void decoderPreferredSymbologyStatus(bool enabled) { (void)enabled; }
    virtual void decoderHighPrioritySymbologyStatus(Symbology symbology) { (void)symbology; }
    virtual void decoderLowPrioritySymbologyStatus(Symbology symbology) { (void)symbology; }
    virtual void decoderPreferredSymbologyTimeoutInMilliSecondsStatus(int timeout) {
        (void)timeout;
    }
    virtual void decoderCenteringStatus(bool enabled) { (void)enabled; }
    virtual void decoderTopOfCenteringWindowLocation(int percent) { (void)percent; }
    virtual void decoderBottomOfCenteringWindowLocation(int percent) { (void)percent; }
    virtual void decoderLeftOfCenteringWindowLocation(int percent) { (void)percent; }
    virtual void decoderRightOfCenteringWindowLocation(int percent) { (void)percent; }
    virtual void decoderPassThroughReturnData(const Bytes& data) { (void)data; }
    virtual void DecoderEnhancedManualTriggerMode(const Bytes& data) { (void)data; }

    virtual void triggerKey(TriggerKeyStatus status) { (void)status; }

    // Magnetic stripe reader.
    virtual void msrStringDataReceived(const std::string& data, bool validData) {
        (void)data, (void)validData;
    }
    virtual void msrRawDataReceived(const Bytes& data, bool validData) {
        (void)data, (void)validData;
    }
    virtual void msrFirewareVersion(const std::string& version, bool validData) {
        (void)version, (void)validData;
    }
    virtual void msrSerialNumber(const std::string& serial, bool validData) {
        (void)serial, (void)validData;
    }
    virtual void msrCurrentTrackSelection(TrackSelection selection, bool validData) {
        (void)selection, (void)validData;
    }
    virtual void msrCurrentSecurityLevel(SecurityLevel level, bool validData) {
        (void)level, (void)validData;
    }
    virtual void msrPassThroughReturnData(const Bytes& data) { (void)data; }

    // Power management and battery.
    virtual void pmChargeStatusChange(ChargeStatus status) { (void)status; }
    virtual void pmBatteryStatusChange(BatteryStatus status) { (void)status; }
    virtual void pmLowBatteryWarning() {}
    virtual void pmLowBatteryShutdown() {}
    // Each delegate receives its own copy of the block.
    virtual void pmMfgBlockData(MfgBlockData& data) { (void)data; }
    virtual void stateHID(HIDState state) { (void)state; }
    virtual void responseHIDTimeout(long timeout) { (void)timeout; }
    virtual void responseHIDChangedDetail(const std::string& detail) { (void)detail; }
    virtual void scanKeyAction(ScanKeyState state) { (void)state; }

    // Firmware upgrade.
    virtual void upgradingFirmwareResult(UpgradeFirmwareResult result) { (void)result; }
    virtual void upgradePercent(double percent) { (void)percent; }
    virtual void upgradeFirmwareCompleted() {}

    virtual void responseBatteryDetailInformation(const solvaniBatteryDetailInfo& info) {
        (void)info;
    }
    virtual void responseMSRHIDMode(bool activated) { (void)activated; }
    virtual void responseLedScheme(const LedSchemeResponse& response) { (void)response; }

    // Lifecycle reports (docs/lifecycle.md).
    // A protocol's channel closed; the requests it still awaited have just been reported through
    // requestUnanswered (ChannelClosed).
    virtual void protocolClosed(const std::string& protocol, ProtocolCloseReason reason) {
        (void)protocol, (void)reason;
    }
    // A request whose answer was awaited ended without it.
    virtual void requestUnanswered(RequestType request, RequestUnansweredReason reason) {
        (void)request, (void)reason;
    }
    // The sled refused a setting: `setting` names it (a decoder mnemonic, or the library's
    // operation or command), never the value sent.
    virtual void settingRefused(const std::string& protocol, const std::string& setting) {
        (void)protocol, (void)setting;
    }

    // The fields of a clear swipe (CardFields.h), after its msrStringDataReceived and
    // msrRawDataReceived: the account number masked unless setCardFieldsWithFullAccountNumber
    // asked for it whole, or the error naming the track and field that could not be read. Not
    // given for an encrypted swipe.
    virtual void msrCardFieldsReceived(const CardFieldsResult& result) { (void)result; }
    // The sled battery's percentage, voltage or charge status changed (BatteryState.h), on
    // either sled model; once more with nothing known when the sled goes away.
    virtual void batteryStateChanged(const BatteryState& state) { (void)state; }

    // The reopen that reopenChannels started has settled: which channels are back and which are
    // not, and why. Once per reopen; a call that joined a running reopen gets no callback of its
    // own.
    virtual void sledReconnected(const ReconnectResult& result) { (void)result; }

    // A barcode with its symbology and arrival time (Barcode.h), after the same barcode's
    // decoderDataReceived and decoderRawDataReceived. Nothing extra is done for it unless a
    // delegate implements it.
    virtual void decoderBarcodeReceived(const Barcode& barcode) { (void)barcode; }
};

// Raw readings passed between the library's own components (battery monitors, firmware
// upgrade). They are delivered like public events, so an application delegate may implement them
// too. msrPassThroughReturnData and pmMfgBlockData belong to this set as well; they are the same
// callbacks as in TrevanoEventsProtocol.
class TrevanoPrivateEventsProtocol {
public:
    virtual ~TrevanoPrivateEventsProtocol() = default;

    virtual void pmBatteryVoltage(float voltage) { (void)voltage; }
    virtual void pmChargeStatus(ChargeStatus status) { (void)status; }
    virtual void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& info) {
        (void)info;
    }
    virtual void responseBatteryCharging(const solvaniBatteryChargingInfo& info) { (void)info; }
    virtual void responseBatteryType(long type) { (void)type; }
    virtual void responseBatteryAuthStatus(bool authenticated) { (void)authenticated; }
    virtual void upFirmware(const Bytes& data) { (void)data; }
};

// Every callback of both interfaces: (declaring interface, name).
#define TREVANO_EVENT_CALLBACKS(X)                                                 \
    X(TrevanoEventsProtocol, trevanoConnected)                                     \
    X(TrevanoEventsProtocol, trevanoDisconnected)                                  \
    X(TrevanoEventsProtocol, decoderReady)                                         \
    X(TrevanoEventsProtocol, msrReady)                                             \
    X(TrevanoEventsProtocol, pmReady)                                              \
    X(TrevanoEventsProtocol, decoderDataReceived)                                  \
    X(TrevanoEventsProtocol, decoderRawDataReceived)                               \
    X(TrevanoEventsProtocol, decoderRevisionReceived)                              \
    X(TrevanoEventsProtocol, decoderSoftwareRevision)                              \
    X(TrevanoEventsProtocol, decoderDriverRevision)                                \
    X(TrevanoEventsProtocol, decoderSerialNumber)                                  \
    X(TrevanoEventsProtocol, EngineSerialNumber)                                   \
    X(TrevanoEventsProtocol, decoderBeeperForGoodReadStatus)                       \
    X(TrevanoEventsProtocol, decoderTriggerClickStatus)                            \
    X(TrevanoEventsProtocol, decoderPowerUpBeepStatus)                             \
    X(TrevanoEventsProtocol, decoderGoodReadBeeperVolumeStatus)                    \
    X(TrevanoEventsProtocol, decoderBeeperPitchGoodReadStatus)                     \
    X(TrevanoEventsProtocol, decoderBeeperPitchErrorStatus)                        \
    X(TrevanoEventsProtocol, decoderBeeperDurationGoodReadStatus)                  \
    X(TrevanoEventsProtocol, decoderNumberOfBeepsGoodReadStatus)                   \
    X(TrevanoEventsProtocol, decoderNumberOfBeepsErrorStatus)                      \
    X(TrevanoEventsProtocol, decoderGoodReadDelayInMilliSecondsStatus)             \
    X(TrevanoEventsProtocol, decoderSerialTriggerTimeoutInMilliSecondsStatus)      \
    X(TrevanoEventsProtocol, decoderInterlacedAimerModeStatus)                     \
    X(TrevanoEventsProtocol, decoderPreferredSymbologyStatus)                      \
    X(TrevanoEventsProtocol, decoderHighPrioritySymbologyStatus)                   \
    X(TrevanoEventsProtocol, decoderLowPrioritySymbologyStatus)                    \
    X(TrevanoEventsProtocol, decoderPreferredSymbologyTimeoutInMilliSecondsStatus) \
    X(TrevanoEventsProtocol, decoderCenteringStatus)                               \
    X(TrevanoEventsProtocol, decoderTopOfCenteringWindowLocation)                  \
    X(TrevanoEventsProtocol, decoderBottomOfCenteringWindowLocation)               \
    X(TrevanoEventsProtocol, decoderLeftOfCenteringWindowLocation)                 \
    X(TrevanoEventsProtocol, decoderRightOfCenteringWindowLocation)                \
    X(TrevanoEventsProtocol, decoderPassThroughReturnData)                         \
    X(TrevanoEventsProtocol, DecoderEnhancedManualTriggerMode)                     \
    X(TrevanoEventsProtocol, triggerKey)                                           \
    X(TrevanoEventsProtocol, msrStringDataReceived)                                \
    X(TrevanoEventsProtocol, msrRawDataReceived)                                   \
    X(TrevanoEventsProtocol, msrFirewareVersion)                                   \
    X(TrevanoEventsProtocol, msrSerialNumber)                                      \
    X(TrevanoEventsProtocol, msrCurrentTrackSelection)                             \
    X(TrevanoEventsProtocol, msrCurrentSecurityLevel)                              \
    X(TrevanoEventsProtocol, msrPassThroughReturnData)                             \
    X(TrevanoEventsProtocol, pmChargeStatusChange)                                 \
    X(TrevanoEventsProtocol, pmBatteryStatusChange)                                \
    X(TrevanoEventsProtocol, pmLowBatteryWarning)                                  \
    X(TrevanoEventsProtocol, pmLowBatteryShutdown)                                 \
    X(TrevanoEventsProtocol, pmMfgBlockData)                                       \
    X(TrevanoEventsProtocol, stateHID)                                             \
    X(TrevanoEventsProtocol, responseHIDTimeout)                                   \
    X(TrevanoEventsProtocol, responseHIDChangedDetail)                             \
    X(TrevanoEventsProtocol, scanKeyAction)                                        \
    X(TrevanoEventsProtocol, upgradingFirmwareResult)                              \
    X(TrevanoEventsProtocol, upgradePercent)                                       \
    X(TrevanoEventsProtocol, upgradeFirmwareCompleted)                             \
    X(TrevanoEventsProtocol, responseBatteryDetailInformation)                     \
    X(TrevanoEventsProtocol, responseMSRHIDMode)                                   \
    X(TrevanoEventsProtocol, responseLedScheme)                                    \
    X(TrevanoEventsProtocol, protocolClosed)                                       \
    X(TrevanoEventsProtocol, requestUnanswered)                                    \
    X(TrevanoEventsProtocol, settingRefused)                                       \
    X(TrevanoEventsProtocol, sledReconnected)                                      \
    X(TrevanoPrivateEventsProtocol, pmBatteryVoltage)                              \
    X(TrevanoPrivateEventsProtocol, pmChargeStatus)                                \
    X(TrevanoPrivateEventsProtocol, responseBatteryInformationFromNotification)    \
    X(TrevanoPrivateEventsProtocol, responseBatteryCharging)                       \
    X(TrevanoPrivateEventsProtocol, responseBatteryType)                           \
    X(TrevanoPrivateEventsProtocol, responseBatteryAuthStatus)                     \
    X(TrevanoPrivateEventsProtocol, upFirmware)                                    \
    X(TrevanoEventsProtocol, msrCardFieldsReceived)                                \
    X(TrevanoEventsProtocol, batteryStateChanged)                                  \
    X(TrevanoEventsProtocol, decoderBarcodeReceived)

// One identifier per callback.
enum class EventCallback : unsigned {
#define TREVANO_EVENT_ID(iface, name) name,
    TREVANO_EVENT_CALLBACKS(TREVANO_EVENT_ID)
#undef TREVANO_EVENT_ID
        count
};

using EventCallbackSet = std::bitset<static_cast<std::size_t>(EventCallback::count)>;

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
#define TREVANO_EVENT_DETECT(iface, name)                                                      \
    static_assert(                                                                             \
        requires { &Self::name; },                                                             \
        "trevano delegate: the callback '" #name                                               \
        "' is not public, or its name is overloaded, in the delegate class; override "         \
        "it once and publicly");                                                               \
    if constexpr (requires { &Self::name; }) {                                                 \
        static_assert(std::is_same_v<typename CallbackShape<decltype(&Self::name)>::type,      \
                                     typename CallbackShape<decltype(&iface::name)>::type>,    \
                      "trevano delegate: '" #name                                              \
                      "' in the delegate class does not have the callback's signature, so it " \
                      "hides the callback instead of overriding it");                          \
        if constexpr (!std::is_same_v<decltype(&Self::name), decltype(&iface::name)>)          \
            set.set(static_cast<std::size_t>(EventCallback::name));                            \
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
#define TREVANO_EVENT_MEMBER(iface, name)                           \
    template <>                                                     \
    struct CallbackIdOf<&iface::name> {                             \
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
