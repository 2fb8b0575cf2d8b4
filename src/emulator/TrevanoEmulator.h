#pragma once

// The emulated-sled backend, chosen on simulator hosts. It opens no accessory: it keeps a few
// flags and a settings store and answers on the main queue after fixed delays, so that an
// application can be exercised end to end without a sled.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/BackendProperties.h"
#include "emulator/EmuProcessors.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"

namespace trevano {

// The internal broadcast of an emulated card swipe.
inline constexpr const char* SledSwippingCardNotification = "SLED_SWIPPING_CARD";
// The separator of the pieces of a scripted command text.
inline constexpr const char* EmulatorCommandMarker = "VelmordanCommand";

class TrevanoEmulator final : public BackendProperties, public BatteryStatusManagerProtocol {
public:
    TrevanoEmulator();
    ~TrevanoEmulator() override;
    TrevanoEmulator(const TrevanoEmulator&) = delete;
    TrevanoEmulator& operator=(const TrevanoEmulator&) = delete;

    // Every backend operation of the list (TrevanoOperations.h); the bodies are in
    // TrevanoEmulator*.cpp.
    TREVANO_OPERATIONS(TREVANO_BACKEND_OVERRIDE)

    // Scripted commands from whoever drives the emulator: pieces separated by
    // EmulatorCommandMarker, each a three-character code and a body (docs/emulator.md).
    void paserCommands(const std::string& msg);
    // An emulated card swipe (also the handler of SledSwippingCardNotification).
    void sledSwippingCard(const host::Notification& notification);

    // The address and port a command server should use, read at creation.
    const std::string& ipAddress() const { return ipAddress_; }
    int port() const { return port_; }

    // Read access for tests and tools.
    bool isSledConnected() const { return state_->connected; }
    const EmuDecProcessor& decoderProcessor() const { return state_->decoder; }
    const EmuMsrProcessor& msrProcessor() const { return state_->msr; }

private:
    // Everything a delayed delivery reads; each delivery holds it alive until it has run.
    struct State {
        std::map<std::string, int> settings;
        bool connected = false;
        // The connection has been announced (trevanoConnected) since the last disconnect.
        bool announced = false;
        // Kept for the application to read back: the emulated channels never close, so a
        // replug leaves nothing to reopen.
        bool reopenAfterReplug = false;
        bool decoderStarted = false;
        bool msrStarted = false;
        bool msrReading = false;
        // These texts are starting values, not constants. A delivery that reads them through its
        // State sees the text as it is when the delivery runs, not as it was when the request was
        // made.
        std::string name = "Ostrel2";
        std::string manufacturer = "emulator manufacture";
        std::string modelNumber = "emulator Model number";
        std::string serialNumber = "emulator serial Number";
        std::string firmwareRevision = "emulator Firmware rev";
        std::string hardwareRevision = "emulator manufacture";
        TrackSelection trackSelection = TrackSelectionAnyTrack;
        // The processors are kept in State rather than in the emulator so that a delivery can
        // still use them after the emulator has been destroyed.
        EmuDecProcessor decoder;
        EmuMsrProcessor msr;
        // A reopen's report is on its way (reopenChannels_).
        bool reopening = false;
    };
    using Delivery = std::function<void(State&, const std::shared_ptr<DelegateList>&)>;

    bool decoderGate() const { return state_->connected && state_->decoderStarted; }
    bool msrGate() const { return state_->connected && state_->msrStarted && state_->msrReading; }
    void later(double seconds, Delivery delivery);
    void storeAndAnswer(const std::string& key, int value, Delivery delivery);
    void registerForNotificationsOnce();
    bool nameAnnouncesConnection();

    std::shared_ptr<State> state_;
    EmuIpinfo ipInfo_;
    std::string ipAddress_;
    int port_ = 0;
    std::vector<host::Observation> observations_;
    host::Observation swipeObservation_;
    // Makes the battery adapter and the upgrade manager at the queue's next turn.
    host::Timer startUp_;
};

}  // namespace trevano
