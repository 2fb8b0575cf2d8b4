#include "emulator/TrevanoEmulator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "backend/DelegateRegistry.h"
#include "battery/BatteryStatusAdapter.h"
#include "firmware/UpgradefirmwareManager.h"
#include "trevano/DecoderSettings.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/backend/ProtocolController.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

constexpr const char* kShortVersion = "3.03.1399";
// The emulator reports its own build, one above the real backend's.
constexpr const char* kBuildNumber = "201602171248";

// Seconds from a call to its callback. Answers to settings and requests take kAnswerDelay, a
// hardware start and the connection announcement take kStartDelay, and a scan takes kScanDelay.
// The scan's barcode is thus drawn 0.1 s after the call, from the list as it is by then.
constexpr double kAnswerDelay = 0.25;
constexpr double kStartDelay = 1.0;
constexpr double kScanDelay = 0.1;

// The port as the platform reads an integer from a text: leading white space skipped, an optional
// sign, the decimal digits up to the first other character; no digits read as 0, values beyond
// the signed 32-bit range as the nearest limit.
int parsePort(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) return static_cast<int>(-magnitude);  // -kLimit is the lowest int
    return static_cast<int>(std::min(magnitude, kLimit - 1));
}

}  // namespace

TrevanoEmulator::TrevanoEmulator()
    : state_(std::make_shared<State>()),
      ipAddress_(ipInfo_.getIpAddress()),
      port_(parsePort(ipInfo_.getPort())) {
    swipeObservation_ = host::NotificationCenter::defaultCenter().observe(
        SledSwippingCardNotification, [this](const host::Notification& n) { sledSwippingCard(n); });
    // As on the real sled, so that the facade's battery view is the adapter's: with no sled model
    // to follow it answers "undefined", not the zeros of a backend that has no adapter yet.
    startUp_ = host::MainQueue::main().after(0.0, [this] {
        auto adapter = std::make_shared<BatteryStatusAdapter>(*this);
        batteryAdapter_ = adapter;
        upgradeManager_ = std::make_shared<UpgradefirmwareManager>(*this);
        adapter->Initialize(delegateNodes_, this);
        adapter->startActiveBatteryMonitoring();
        upgradeManager_->setDelegateList(delegateNodes_);
    });
}

TrevanoEmulator::~TrevanoEmulator() {
    startUp_.reset();
    // A monitor polls this backend while it stops, so it goes while the backend is still whole.
    if (batteryAdapter_) batteryAdapter_->stopActiveBatteryMonitoring();
    batteryAdapter_.reset();
    upgradeManager_.reset();
}

// The queued callback owns shared references to the state and the list instead of using this, so
// it stays valid when the emulator is destroyed first. It works on both as they are when it runs,
// so a change made during the wait counts.
void TrevanoEmulator::later(double seconds, Delivery delivery) {
    std::shared_ptr<State> state = state_;
    std::shared_ptr<DelegateList> list = delegateNodes_;
    host::MainQueue::main().postAfter(
        seconds, [state, list, delivery = std::move(delivery)] { delivery(*state, list); });
}

// With the gate closed the value is neither stored nor answered. Otherwise it is stored at once
// and only the answer waits, so a request made before the answer arrives already finds the new
// value.
void TrevanoEmulator::storeAndAnswer(const std::string& key, int value, Delivery delivery) {
    if (!decoderGate()) return;
    state_->settings[key] = value;
    later(kAnswerDelay, std::move(delivery));
}

// Debug and delegates.

void TrevanoEmulator::enableTrevanoDebug_(bool enable) {
    debugEnabled_ = enable;
}
bool TrevanoEmulator::debug_() {
    return debugEnabled_;
}

void TrevanoEmulator::addTrevanoDelegate_(const DelegatePointer& delegate) {
    // A refused delegate ends the call here. The notifications are observed when the first
    // delegate is accepted and not again afterwards, because observations_ is no longer empty.
    if (!registry::add(*delegateNodes_, delegate)) return;
    if (observations_.empty()) registerForNotificationsOnce();
}

void TrevanoEmulator::addApplicationDelegate_(const DelegatePointer& delegate) {
    if (!registry::add(*delegateNodes_, delegate)) return;
    if (observations_.empty()) registerForNotificationsOnce();
    // A delegate that comes after the announcement hears it for itself.
    if (!state_->connected || !state_->announced) return;
    std::weak_ptr<TrevanoDelegateObject> weak = delegate;
    later(0.0, [weak](State& s, const std::shared_ptr<DelegateList>& list) {
        const DelegatePointer d = weak.lock();
        if (!d || !s.connected || !s.announced) return;
        deliver<&TrevanoEventsProtocol::trevanoConnected>(registry::nodesOf(*list, d.get()));
    });
}

// Clears the delegate's place now and sweeps the list 0.25 s later. The queued sweep holds the
// list weakly: it does not keep a discarded list alive and does nothing when the list has gone.
void TrevanoEmulator::removeTrevanoDelegate_(const DelegatePointer& delegate) {
    registry::clear(*delegateNodes_, delegate.get());
    std::weak_ptr<DelegateList> list = delegateNodes_;
    host::MainQueue::main().postAfter(0.25, [list] {
        if (auto l = list.lock()) registry::sweep(*l);
    });
}

void TrevanoEmulator::removeDeadDelegateNodes_() {
    registry::sweep(*delegateNodes_);
}

// Must run once only, because a second run would add a second observer for each name and the
// handlers would then be called twice per notification. addTrevanoDelegate_ ensures this by
// testing observations_.
void TrevanoEmulator::registerForNotificationsOnce() {
    host::NotificationCenter& center = host::NotificationCenter::defaultCenter();
    // Each registration ends with this backend.
    const auto observe = [&](const char* name,
                             void (TrevanoEmulator::*handler)(const host::Notification&)) {
        // handler is captured by value, since the parameter ends with this helper while the
        // observer lives on.
        observations_.push_back(center.observe(
            name, [this, handler](const host::Notification& n) { (this->*handler)(n); }));
    };
    observe(host::AccessoryDidConnectNotification, &TrevanoEmulator::sledDidConnect_);
    observe(host::AccessoryDidDisconnectNotification, &TrevanoEmulator::sledDidDisconnect_);
    observe(host::ApplicationDidEnterBackgroundNotification, &TrevanoEmulator::enteringBackground_);
    observe(host::ApplicationWillEnterForegroundNotification,
            &TrevanoEmulator::enteringForeground_);
    observe(AccessoryDataReceivedNotification, &TrevanoEmulator::receivedAccessoryData_);
}

// Identity and versions.

std::string TrevanoEmulator::getTrevanoName_() {
    return state_->name;
}
std::string TrevanoEmulator::getTrevanoManufacturer_() {
    return state_->manufacturer;
}
std::string TrevanoEmulator::getTrevanoModelNumber_() {
    return state_->modelNumber;
}
std::string TrevanoEmulator::getTrevanoSerialNumber_() {
    return state_->serialNumber;
}
std::string TrevanoEmulator::getTrevanoFirmwareRevision_() {
    return state_->firmwareRevision;
}
std::string TrevanoEmulator::getTrevanoHardwareRevision_() {
    return state_->hardwareRevision;
}

std::string TrevanoEmulator::getSDKshortVersion_() {
    return kShortVersion;
}
std::string TrevanoEmulator::getSDKbuildNumber_() {
    return kBuildNumber;
}
std::string TrevanoEmulator::getSDKfullVersion_() {
    return getSDKshortVersion_() + " " + getSDKbuildNumber_();
}

// Connection.

bool TrevanoEmulator::isSledProtocolReady_(const std::string&) {
    return true;
}
ProtocolConnectionStatus TrevanoEmulator::connectProtocol_(const std::string&) {
    return ProtocolConnectionStatusConnected;
}
void TrevanoEmulator::disconnectProtocol_(const std::string&) {}
void TrevanoEmulator::suppressConnectionEventsWithDuration_(double) {}

// The emulator never opens a channel.
std::shared_ptr<ProtocolController> TrevanoEmulator::getDecoderController_() {
    // Callers get null from the three controller getters and have to test for it.
    return nullptr;
}
std::shared_ptr<ProtocolController> TrevanoEmulator::getMSRController_() {
    return nullptr;
}
std::shared_ptr<ProtocolController> TrevanoEmulator::getPMController_() {
    return nullptr;
}

// The connection is announced only for a sled whose name says it is one.
bool TrevanoEmulator::nameAnnouncesConnection() {
    // Matches are case-sensitive and may lie anywhere in the name: "My SL2" passes, "trevano" does
    // not. A name not set yet passes too.
    const std::string name = getTrevanoName_();
    return name.empty() || name.find("Trevano") != std::string::npos ||
           name.find("SL") != std::string::npos;
}

void TrevanoEmulator::sledDidConnect_(const host::Notification&) {
    if (suppressEvents_) return;
    state_->connected = true;
    // The name is tested when the announcement falls due, so a name set meanwhile counts.
    std::shared_ptr<DelegateList> list = delegateNodes_;
    std::shared_ptr<State> state = state_;
    host::MainQueue::main().postAfter(kStartDelay, [state, list] {
        const std::string& name = state->name;
        if (name.empty() || name.find("Trevano") != std::string::npos ||
            name.find("SL") != std::string::npos) {
            state->announced = state->connected;
            deliver<&TrevanoEventsProtocol::trevanoConnected>(*list);
        }
    });
    suppressConnectionEventsWithDuration_(1.0);
}

void TrevanoEmulator::sledDidDisconnect_(const host::Notification&) {
    if (suppressEvents_) return;
    disconnectProtocol_(decoderProtocolString());
    disconnectProtocol_(msrProtocolString());
    disconnectProtocol_(pmProtocolString());
    state_->connected = false;
    state_->announced = false;
    if (nameAnnouncesConnection()) {
        deliver<&TrevanoEventsProtocol::trevanoDisconnected>(*delegateNodes_);
    }
}

void TrevanoEmulator::enteringBackground_(const host::Notification&) {}
void TrevanoEmulator::enteringForeground_(const host::Notification&) {}
void TrevanoEmulator::sledProtocolDidReady_(const host::Notification&) {}
void TrevanoEmulator::receivedAccessoryData_(const host::Notification&) {}

// What an application may ask at any moment.

std::optional<SledIdentity> TrevanoEmulator::attachedSled_() {
    if (!state_->connected) return std::nullopt;
    const State& s = *state_;
    return SledIdentity{
        s.name,        s.modelNumber, s.serialNumber, s.firmwareRevision, s.hardwareRevision,
        s.manufacturer};
}

ChannelState TrevanoEmulator::channelState_(const std::string& protocol) {
    const State& s = *state_;
    bool open = false;
    if (protocol == decoderProtocolString()) open = s.decoderStarted;
    if (protocol == msrProtocolString()) open = s.msrStarted;
    if (protocol == pmProtocolString()) open = true;
    return s.connected && open ? ChannelState::Ready : ChannelState::Closed;
}

// The emulated sled reports no battery state.
BatteryState TrevanoEmulator::batteryState_() {
    return BatteryState{};
}

void TrevanoEmulator::setReopenChannelsAfterReplug_(bool reopen) {
    state_->reopenAfterReplug = reopen;
}

bool TrevanoEmulator::reopensChannelsAfterReplug_() {
    return state_->reopenAfterReplug;
}

// Scripted commands.

void TrevanoEmulator::paserCommands(const std::string& msg) {
    // Runs a script of commands, each a two-digit code and a colon followed by its data, separated
    // by the marker. Text before the first marker counts as a command as well. With # for the
    // marker, "04:SL1#02:" gives the pieces 04:SL1 and 02:, which name the sled and then connect
    // it. A script that starts with the marker has an empty first piece, which is skipped below,
    // and unknown codes are ignored.
    const std::string marker = EmulatorCommandMarker;
    if (msg.size() < marker.size() + 3) return;
    std::vector<std::string> pieces;
    // Each pass takes the text up to the next marker; the last one, where find gives npos, takes
    // the rest. The marker must not be empty, or start would never advance.
    for (std::size_t start = 0;;) {
        const std::size_t at = msg.find(marker, start);
        pieces.push_back(
            msg.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + marker.size();
    }
    // Splits a data part at each double hyphen: "A--B" gives A and B, "A--" gives A and an empty
    // part, and an empty body gives one empty part. A single hyphen stays in the data.
    const auto split = [](const std::string& body) {
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            const std::size_t at = body.find("--", start);
            parts.push_back(
                body.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 2;
        }
        return parts;
    };
    for (const std::string& piece : pieces) {
        // Too short to hold a code. substr(3) below also needs at least three characters, since it
        // throws when the start lies past the end.
        if (piece.size() < 3) continue;
        const std::string code = piece.substr(0, 3);
        const std::string body = piece.substr(3);
        // These codes change a connected sled's data. Codes 00: and 01: are left to the gates of
        // the methods they call, and 02:, 03: and 04: work without a sled, so a name can be set
        // before connecting.
        const bool needsConnection = code == "05:" || code == "06:" || code == "07:" ||
                                     code == "08:" || code == "09:" || code == "11:" ||
                                     code == "12:";
        // Gives up the rest of the script, not just this piece. On an unconnected sled, a script
        // of 11: and then 02: does nothing at all; with 02: first, the flag is normally set by the
        // time 11: is reached.
        if (needsConnection && !state_->connected) return;
        if (code == "00:") {
            // Only queues the scan. The barcode is drawn 0.1 s later, so a list given by an 11:
            // further on in the same script is the one used.
            startDecoderScanning_();
        } else if (code == "01:") {
            // Draws and delivers the swipe inside this call, so a 12: command has to come before
            // it to count.
            sledSwippingCard(host::Notification{SledSwippingCardNotification, nullptr, {}});
        } else if (code == "02:") {
            sledDidConnect_(host::Notification{host::AccessoryDidConnectNotification, nullptr, {}});
        } else if (code == "03:") {
            sledDidDisconnect_(
                host::Notification{host::AccessoryDidDisconnectNotification, nullptr, {}});
        } else if (code == "04:") {
            state_->name = body;
        } else if (code == "05:") {
            state_->manufacturer = body;
        } else if (code == "06:") {
            state_->modelNumber = body;
        } else if (code == "07:") {
            state_->serialNumber = body;
        } else if (code == "08:") {
            state_->firmwareRevision = body;
        } else if (code == "09:") {
            state_->hardwareRevision = body;
        } else if (code == "11:") {
            // Replaces the list instead of adding to it. The list belongs to the process's mock
            // data, so other processors in the process see the change. Empty parts are left out,
            // and 11: with no data thus empties the list.
            state_->decoder.removeAllBarcodeList();
            for (const std::string& barcode : split(body)) {
                if (!barcode.empty()) state_->decoder.insertBarcodeResult(barcode);
            }
        } else if (code == "12:") {
            // Replaces the swipes in the same way, but passes on empty parts too.
            state_->msr.removeAllMSRList();
            for (const std::string& swipe : split(body)) state_->msr.insertMsrData(swipe);
        }
    }
}

void TrevanoEmulator::sledSwippingCard(const host::Notification&) {
    // With the gate closed the swipe is lost, not kept for later. With it open the delegates are
    // called before this returns, whether the swipe came from a notification or from a script.
    if (!msrGate()) return;
    state_->msr.processesRequest(EmuMsrSwipe, delegateNodes_);
}

// Decoder life cycle.

ProtocolConnectionStatus TrevanoEmulator::startDecoderHardware_() {
    startDecoderHardware_(1.0);
    return ProtocolConnectionStatusConnected;
}

// The duration passed in is not used; decoderReady comes after kStartDelay in any case.
// decoderStarted is set at once, and reopenChannels_ reads it to decide whether the decoder is
// among the channels to report.
void TrevanoEmulator::startDecoderHardware_(double) {
    state_->decoderStarted = true;
    later(kStartDelay, [](State& s, const std::shared_ptr<DelegateList>& list) {
        s.decoder.processesRequest(EmuDecoderStarted, list);
    });
}

void TrevanoEmulator::stopDecoderHardware_() {
    state_->decoderStarted = false;
}

bool TrevanoEmulator::isDecoderRunning_() {
    return true;
}

// The gate is tested now, and the barcode is drawn when the callback runs. An empty list makes no
// callback, so a caller cannot count on an answer.
void TrevanoEmulator::startDecoderScanning_() {
    if (!decoderGate()) return;
    later(kScanDelay, [](State& s, const std::shared_ptr<DelegateList>& list) {
        s.decoder.processesRequest(EmuDecoderScan, list);
    });
}

// This and the next five operations are accepted without effect. They make no callback, and a
// caller must not wait for one.
void TrevanoEmulator::stopDecoderScanning_() {}
void TrevanoEmulator::enableDecoderScanning_() {}
void TrevanoEmulator::disableDecoderScanning_() {}
void TrevanoEmulator::FactoryResetting_() {}
void TrevanoEmulator::decoderPassThrough_(const Bytes&, bool) {}
void TrevanoEmulator::requestEngineSerialNumber_() {}

bool TrevanoEmulator::isOptimizedForMobilePhoneReading_() {
    return true;
}

// Decoder settings: a setter stores its value and answers with it; the request answers with the
// stored value (0 when never set). The list's settings are stored under their mnemonics.

#define TREVANO_EMULATOR_LIST_SETTING(P, id, mnemonic, kind, kindValue, set, form, type, param,    \
                                      status, callback, answerType, answerParam, answerName,       \
                                      encoder, reader, minimum, emulator)                          \
    TREVANO_EMULATOR_LIST_SETTING_##emulator(set, form, type, param, status, callback, answerType, \
                                             mnemonic)
#define TREVANO_EMULATOR_LIST_SETTING_OWN(...)
#define TREVANO_EMULATOR_LIST_SETTING_STORED(set, form, type, param, status, callback, answerType, \
                                             key)                                                  \
    void TrevanoEmulator::set##_ TREVANO_SETTING_PARAMS(form, type, param) {                       \
        (void)(TREVANO_SETTING_PERSIST(form));                                                     \
        const int stored = static_cast<int>(param);                                                \
        storeAndAnswer(key, stored, [stored](State&, const std::shared_ptr<DelegateList>& l) {     \
            deliver<&TrevanoEventsProtocol::callback>(*l, static_cast<answerType>(stored));        \
        });                                                                                        \
    }                                                                                              \
    void TrevanoEmulator::request##status##_() {                                                   \
        if (!decoderGate()) return;                                                                \
        later(kAnswerDelay, [](State& s, const std::shared_ptr<DelegateList>& l) {                 \
            const auto it = s.settings.find(key);                                                  \
            const int stored = it == s.settings.end() ? 0 : it->second;                            \
            deliver<&TrevanoEventsProtocol::callback>(*l, static_cast<answerType>(stored));        \
        });                                                                                        \
    }
TREVANO_DECODER_SETTINGS(TREVANO_EMULATOR_LIST_SETTING, _)
#undef TREVANO_EMULATOR_LIST_SETTING_STORED
#undef TREVANO_EMULATOR_LIST_SETTING_OWN
#undef TREVANO_EMULATOR_LIST_SETTING

namespace {
// Set and request share this key. It lives in the same map as the table's keys and must differ
// from them.
constexpr const char* kEnhancedTriggerKey = "enableDecoderEnhancedManualTriggerMode";
std::string triggerModeText(bool enhanced) {
    return std::string("Enable Decoder Manul Trigger ") + (enhanced ? "Enhanced" : "Normal") +
           " Mode";
}
}  // namespace

// Stands outside the table because its answer is a text through decoderDataReceived, not a typed
// status callback. A delegate that takes barcodes gets this text by the same route.
void TrevanoEmulator::enableDecoderEnhancedManualTriggerMode_(bool enable, bool) {
    storeAndAnswer(kEnhancedTriggerKey, enable ? 1 : 0,
                   [enable](State&, const std::shared_ptr<DelegateList>& l) {
                       deliver<&TrevanoEventsProtocol::decoderDataReceived>(
                           *l, triggerModeText(enable));
                   });
}

void TrevanoEmulator::requestDecoderEnhancedManualTriggerModeStatus_() {
    if (!decoderGate()) return;
    later(kAnswerDelay, [](State& s, const std::shared_ptr<DelegateList>& l) {
        const auto it = s.settings.find(kEnhancedTriggerKey);
        const int stored = it == s.settings.end() ? 0 : it->second;
        deliver<&TrevanoEventsProtocol::decoderDataReceived>(*l, triggerModeText(stored != 0));
    });
}

// Fixed decoder answers.

#define TREVANO_EMULATOR_FIXED(X)                                                          \
    X(enableDecoderAimer_, (bool), decoderInterlacedAimerModeStatus, true)                 \
    X(disableDecoderAimer_, (bool), decoderInterlacedAimerModeStatus, false)               \
    X(enableDecoderIllumination_, (bool), decoderDataReceived,                             \
      std::string("Enable Decoder Illumination"))                                          \
    X(disableDecoderIllumination_, (bool), decoderDataReceived,                            \
      std::string("Disable Decoder Illumination"))                                         \
    X(requestDecoderSerialNumber_, (), decoderSerialNumber, std::string("2111 emulator"))  \
    X(enableDecoderOptimizationsForMobilePhoneReading_, (bool, bool), decoderDataReceived, \
      std::string("Enable decoder Optimization for Mobile Phone Reading"))                 \
    X(setDecoderPreferredSymbologyToDefaultPersistSetting_, (bool), decoderDataReceived,   \
      std::string("set decoder preferred symbology to default persist setting"))           \
    X(enableAllSymbologiesPersistSetting_, (bool), decoderDataReceived,                    \
      std::string("Enable All symbology persist setting"))                                 \
    X(disableAllSymbologiesPersistSetting_, (bool), decoderDataReceived,                   \
      std::string("Disable All symbology persist setting"))                                \
    X(requestDecoderRevision_, (), decoderRevisionReceived,                                \
      std::string("Decoder Revision: 2.0.553(emulator)"))                                  \
    X(requestDecoderDriverRevision_, (), decoderDriverRevision,                            \
      std::string("Driver revision: 2.0.214(emulator)"))                                   \
    X(requestDecoderSoftwareRevision_, (), decoderSoftwareRevision,                        \
      std::string("Software Revision: 2.0.113(emulator)"))

// Makes a method that answers with a constant and ignores its arguments. Nothing is stored:
// disableDecoderAimer_ reports false through decoderInterlacedAimerModeStatus, yet the value that
// requestDecoderInterlacedAimerModeStatus_ reports stays as it was. The value is pasted into the
// callback's body, so it must not contain a comma outside parentheses, which the preprocessor
// would take as a further argument.
#define TREVANO_EMULATOR_FIXED_ANSWER(op, params, callback, value)               \
    void TrevanoEmulator::op params {                                            \
        if (!decoderGate()) return;                                              \
        later(kAnswerDelay, [](State&, const std::shared_ptr<DelegateList>& l) { \
            deliver<&TrevanoEventsProtocol::callback>(*l, value);                \
        });                                                                      \
    }
TREVANO_EMULATOR_FIXED(TREVANO_EMULATOR_FIXED_ANSWER)
#undef TREVANO_EMULATOR_FIXED_ANSWER
#undef TREVANO_EMULATOR_FIXED

// Symbology configuration: the answer tells whether the record enables the symbology. The record
// is read when the call is made: the caller's record need not outlive the call.

#define TREVANO_EMULATOR_SYMBOLOGIES(X)                                                            \
    X(setDecoderUPCAConfiguration_, UPCA, "Set decoder UPCA:")                                     \
    X(setDecoderUPCE0Configuration_, UPCE0, "Set decoder UPCE0:")                                  \
    X(setDecoderEAN13Configuration_, EAN13, "Set decoder EAN13:")                                  \
    X(setDecoderEAN8Configuration_, EAN8, "Set decoder EAN8:")                                     \
    X(setDecoderCodabarConfiguration_, Codabar, "Set decoder Codabar:")                            \
    X(setDecoderCode39Configuration_, Code39, "Set decoder Code39:")                               \
    X(setDecoderInterleaved2of5Configuration_, Interleaved2of5, "Set decoder Interleaved2of5:")    \
    X(setDecoderNEC2of5Configuration_, NEC2of5, "Set decoder NEC2of5:")                            \
    X(setDecoderCode93Configuration_, Code93, "Set decoder Code93Con:")                            \
    X(setDecoderStraight2of5IndustrialConfiguration_, Straight2of5Industrial,                      \
      "Set decoder Straight2of5:")                                                                 \
    X(setDecoderStraight2of5IATAConfiguration_, Straight2of5IATA, "Set decoder Straight2of5IATA:") \
    X(setDecoderMatrix2of5Configuration_, Matrix2of5, "Set decoder Matrix2of5:")                   \
    X(setDecoderCode11Configuration_, Code11, "Set decoder Code11:")                               \
    X(setDecoderCode128Configuration_, Code128, "Set decoder Code128:")                            \
    X(setDecoderGS1_128Configuration_, GS1_128, "Set decoder GS1_128:")                            \
    X(setDecoderTelepenConfiguration_, Telepen, "Set decoder Telepen:")                            \
    X(setDecoderMSIConfiguration_, MSI, "Set decoder MSI:")                                        \
    X(setDecoderGS1DataBarOmnidirectionalConfiguration_, GS1DataBarOmnidirectional,                \
      "Set decoder gs1DataBarOmnidirectional:")                                                    \
    X(setDecoderGS1DataBarLimitedConfiguration_, GS1DataBarLimited,                                \
      "Set decoder gs1DataBarLimited:")                                                            \
    X(setDecoderGS1DataBarExpandedConfiguration_, GS1DataBarExpanded,                              \
      "Set decoder gs1DataBarExpanded:")                                                           \
    X(setDecoderCodablockAConfiguration_, CodablockA, "Set decoder codablockA:")                   \
    X(setDecoderCodablockFConfiguration_, CodablockF, "Set decoder codablockF:")                   \
    X(setDecoderPDF417Configuration_, PDF417, "Set decoder pdf417:")                               \
    X(setDecoderDataMatrixConfiguration_, DataMatrix, "Set decoder dataMatrix:")                   \
    X(setDecoderMaxiCodeConfiguration_, MaxiCode, "Set decoder maxiCode:")                         \
    X(setDecoderAztecConfiguration_, Aztec, "Set decoder aztec:")                                  \
    X(setDecoderChineseSensibleConfiguration_, ChineseSensible, "Set decoder chineseSensible:")    \
    X(setDecoderMicroPDF417Configuration_, MicroPDF417, "Set decoder microPDF417:")                \
    X(setDecoderTCIFLinkedCode39Configuration_, TCIFLinkedCode39, "Set decoder tcifLinkedCode39:") \
    X(setDecoderQRCodeConfiguration_, QRCode, "Set decoder qrCode:")

#define TREVANO_EMULATOR_SYMBOLOGY(op, type, text)                                     \
    void TrevanoEmulator::op(type& record, bool) {                                     \
        if (!decoderGate()) return;                                                    \
        std::string answer = std::string(text) + (record.enabled ? "YES" : "NO");      \
        later(kAnswerDelay, [answer](State&, const std::shared_ptr<DelegateList>& l) { \
            deliver<&TrevanoEventsProtocol::decoderDataReceived>(*l, answer);          \
        });                                                                            \
    }
TREVANO_EMULATOR_SYMBOLOGIES(TREVANO_EMULATOR_SYMBOLOGY)
#undef TREVANO_EMULATOR_SYMBOLOGY
#undef TREVANO_EMULATOR_SYMBOLOGIES

// Magnetic stripe reader.

ProtocolConnectionStatus TrevanoEmulator::startMSRHardware_() {
    // Schedules msrReady a second ahead, so both flags are set by the time a delegate hears of it.
    // Reading is turned on with the start; enableMSRReader_ is needed only after
    // disableMSRReader_.
    startMSRHardware_(1.0);
    state_->msrStarted = true;
    state_->msrReading = true;
    return ProtocolConnectionStatusConnected;
}

void TrevanoEmulator::startMSRHardware_(double) {
    later(kStartDelay, [](State& s, const std::shared_ptr<DelegateList>& list) {
        s.msr.processesRequest(EmuMsrStarted, list);
    });
}

void TrevanoEmulator::stopMSRHardware_() {
    // Both flags fall, while the track selection and the stored HID value survive for the next
    // start.
    state_->msrStarted = false;
    state_->msrReading = false;
}
bool TrevanoEmulator::isMSRRunning_() {
    // Tells about the start alone; a reader paused by disableMSRReader_ still counts as running.
    return state_->msrStarted;
}
void TrevanoEmulator::enableMSRReader_() {
    state_->msrReading = true;
}
void TrevanoEmulator::disableMSRReader_() {
    state_->msrReading = false;
}
void TrevanoEmulator::setMSRTrackSelection_(TrackSelection selection) {
    state_->trackSelection = selection;
}

void TrevanoEmulator::requestMSRSerialNumber_() {
    // As in the requests below, the gate is tested at the call and not again when the answer goes
    // out, so a reader stopped meanwhile still answers.
    if (!msrGate()) return;
    later(kAnswerDelay, [](State&, const std::shared_ptr<DelegateList>& l) {
        // Drops the first three characters, giving 222333444555.
        deliver<&TrevanoEventsProtocol::msrSerialNumber>(
            *l, std::string("111222333444555").substr(3), true);
    });
}
void TrevanoEmulator::requestMSRFirmwareVersion_() {
    if (!msrGate()) return;
    later(kAnswerDelay, [](State&, const std::shared_ptr<DelegateList>& l) {
        deliver<&TrevanoEventsProtocol::msrFirewareVersion>(*l, std::string("23333"), true);
    });
}
void TrevanoEmulator::requestMSRTrackSettings_() {
    if (!msrGate()) return;
    // Reads the selection when the callback runs, so one set during the wait is reported.
    later(kAnswerDelay, [](State& s, const std::shared_ptr<DelegateList>& l) {
        deliver<&TrevanoEventsProtocol::msrCurrentTrackSelection>(*l, s.trackSelection, true);
    });
}
void TrevanoEmulator::requestMSRSecurityLevel_() {
    if (!msrGate()) return;
    later(kAnswerDelay, [](State&, const std::shared_ptr<DelegateList>& l) {
        deliver<&TrevanoEventsProtocol::msrCurrentSecurityLevel>(*l, SecurityLevel1, true);
    });
}

namespace {
constexpr const char* kMsrHidKey = "setMSRHIDStatus";
// Only 1 counts as active; the 0 used for a value never set gives the Unactive text.
std::string msrHidText(int value) {
    return std::string("MSR HID ") + (value == 1 ? "Actived" : "Unactive");
}
}  // namespace

void TrevanoEmulator::setMSRHID_(bool activate) {
    // Asks for a connected sled and a started reader but not for msrReading, so the mode can be
    // changed while reading is disabled. storeAndAnswer would test the decoder's gate instead.
    if (!state_->connected || !state_->msrStarted) return;
    const int value = activate ? 1 : 0;
    state_->settings[kMsrHidKey] = value;
    later(kAnswerDelay, [value](State&, const std::shared_ptr<DelegateList>& l) {
        deliver<&TrevanoEventsProtocol::msrStringDataReceived>(*l, msrHidText(value), true);
    });
}

void TrevanoEmulator::queryMSRHIDMode_() {
    if (!state_->connected || !state_->msrStarted) return;
    later(kAnswerDelay, [](State& s, const std::shared_ptr<DelegateList>& l) {
        const auto it = s.settings.find(kMsrHidKey);
        const int stored = it == s.settings.end() ? 0 : it->second;
        deliver<&TrevanoEventsProtocol::msrStringDataReceived>(*l, msrHidText(stored), true);
    });
}

void TrevanoEmulator::msrPassThrough_(const Bytes&, bool) {}
void TrevanoEmulator::enableMSRCrypto_(KeyManagementType, EncryptionSetting) {}

// Power management and battery.

ProtocolConnectionStatus TrevanoEmulator::startPMHardware_() {
    return ProtocolConnectionStatusConnected;
}
void TrevanoEmulator::startPMHardware_(double) {}
void TrevanoEmulator::stopPMHardware_() {}
void TrevanoEmulator::stopbatterymonitor_() {}

void TrevanoEmulator::requestBatteryVoltage_() {
    if (!state_->connected) return;
    later(kAnswerDelay, [](State&, const std::shared_ptr<DelegateList>& l) {
        deliver<&TrevanoPrivateEventsProtocol::pmBatteryVoltage>(*l, 3.7f);
    });
}

void TrevanoEmulator::requestChargeStatus_() {
    // Answers without testing for a sled, unlike the voltage above.
    later(kAnswerDelay, [](State&, const std::shared_ptr<DelegateList>& l) {
        deliver<&TrevanoEventsProtocol::pmChargeStatusChange>(*l, ChargeStatusUndefined);
    });
}

void TrevanoEmulator::requestPMMfgBlockData_() {
    // Fills the whole block. The assertion checks that the text without its closing NUL is at
    // least as long as the structure, so memcpy does not read past it. The text runs on from one
    // field to the next with no terminator added, so a reader has to go by the field sizes.
    static constexpr char kText[] =
        "This is only test mfg data function, so the data seperate to different parts";
    static_assert(sizeof(kText) - 1 >= sizeof(MfgBlockData));
    MfgBlockData block;
    std::memcpy(&block, kText, sizeof block);
    // Each delegate gets a fresh copy, so one that alters its block does not change what the next
    // one sees. The calls happen before this method returns.
    forEachDelegate(*delegateNodes_,
                    detail::CallbackIdOf<&TrevanoEventsProtocol::pmMfgBlockData>::value,
                    [&](TrevanoDelegateObject& d) {
                        MfgBlockData copy = block;
                        d.pmMfgBlockData(copy);
                    });
}

void TrevanoEmulator::queryBatteryType_() {
    // Delivered inside the call and without a gate, so the caller must be ready for the callback
    // before it asks.
    deliver<&TrevanoPrivateEventsProtocol::responseBatteryType>(*delegateNodes_, 0L);
}

void TrevanoEmulator::queryBatteryDetailInfo_() {
    solvaniBatteryDetailInfo info;
    // Marks the record as not valid; the figures below are constants and do not follow any
    // emulated state.
    info.valid = false;
    info.percentage = 50;
    info.remainCapacity = 50;
    info.totalCapacity = 50;
    info.temperture = 5.0;
    info.voltage = 50.0;
    deliver<&TrevanoEventsProtocol::responseBatteryDetailInformation>(*delegateNodes_, info);
}

ChargeStatus TrevanoEmulator::getChargeStatus_() {
    return ChargeStatusChargeComplete;
}
BatteryStatus TrevanoEmulator::getBatteryStatus_() {
    return BatteryStatusPowerSourceConnected;
}
TriggerKeyStatus TrevanoEmulator::requestTriggerKeyStatus_() {
    return TriggerKeyStatusEnabled;
}

// The battery operations from here to lowBatteryShutoff do nothing and call no delegate, the
// queries included; a caller that waits for a response gets none.
void TrevanoEmulator::forceBatteryLowShutdown_() {}
void TrevanoEmulator::feedbackBatteryQuery_() {}
void TrevanoEmulator::enableBatteryQuery_() {}
void TrevanoEmulator::disableBatteryQuery_() {}
void TrevanoEmulator::queryBatteryAuthStatus_() {}
void TrevanoEmulator::queryBatteryChargingStatus_() {}
void TrevanoEmulator::setSolvaniHIDCharger_(bool, int, int, int) {}
void TrevanoEmulator::setBatteryNotificationTime_(long) {}
void TrevanoEmulator::setBatteryChargingForAppleDevice_(const solvaniBatteryCharger&) {}
void TrevanoEmulator::chargeBatteryThreshold_(int, int) {}
void TrevanoEmulator::lowBatteryShutoff() {}

// Keyboard emulation, LED and trigger key: nothing to emulate.

void TrevanoEmulator::activateHID_() {}
void TrevanoEmulator::deActivateHID_() {}
void TrevanoEmulator::unLockHIDMode_() {}
void TrevanoEmulator::lockHIDMode_() {}
void TrevanoEmulator::requestHIDStatus_() {}
void TrevanoEmulator::queryHIDTimeout_() {}
void TrevanoEmulator::setHIDTimeout_(int) {}
void TrevanoEmulator::setLedScheme_(bool) {}
void TrevanoEmulator::esdSecurityQuery_(bool) {}
void TrevanoEmulator::enableTriggerKey_() {}
void TrevanoEmulator::disableTriggerKey_() {}

// Firmware upgrade: no sled, so nothing to upgrade.

void TrevanoEmulator::enableUpdateFirmware_() {}
void TrevanoEmulator::disableUpdateFirmware_() {}
void TrevanoEmulator::updatefirmware_(const Bytes&) {}
// The path is not looked at, so an existing file gives no header either.
std::optional<SledFirmwareHeader> TrevanoEmulator::getfwHeader_(const std::string&) {
    return std::nullopt;
}
void TrevanoEmulator::startUpgradefirmware_(const std::string&) {}

// Reconnect: the emulated channels never close, so a reopen gives back the decoder and the reader
// that have been started, once the emulated sled is connected; without it, none of them is back.
// There is no PM channel to give back. The report comes like an answer, after 0.25 s.

ReopenChannelsStatus TrevanoEmulator::reopenChannels_() {
    // A report is already on its way, and this caller shares it: two calls within 0.25 s bring one
    // sledReconnected.
    if (state_->reopening) return ReopenChannelsJoined;
    state_->reopening = true;
    later(kAnswerDelay, [](State& s, const std::shared_ptr<DelegateList>& list) {
        // Cleared before the delivery, so a delegate that calls reopenChannels_ from
        // sledReconnected starts a new round instead of joining the one that is ending. The flag
        // is part of the shared state, so it can be cleared from here without the emulator.
        s.reopening = false;
        ReconnectResult result;
        // The flag is read when the report is made, so a sled connected during the wait counts as
        // attached.
        result.sledAttached = s.connected;
        const std::pair<bool, const std::string*> channels[] = {
            {s.decoderStarted, &decoderProtocolString()},
            {s.msrStarted, &msrProtocolString()},
        };
        for (const auto& [started, protocol] : channels) {
            // A channel that was not started appears in neither list. With a connected sled and
            // the decoder alone started, back holds the decoder's protocol and notBack is empty;
            // unconnected, the same protocol goes to notBack with the no-sled reason.
            if (!started) continue;
            if (s.connected) {
                result.back.push_back(*protocol);
            } else {
                result.notBack.push_back(
                    ChannelNotBack{*protocol, ChannelNotBackReasonNoSled,
                                   ProtocolConnectionUnableToConnectNOAccessary});
            }
        }
        deliver<&TrevanoEventsProtocol::sledReconnected>(*list, result);
    });
    return ReopenChannelsStarted;
}

}  // namespace trevano
