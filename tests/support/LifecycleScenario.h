#pragma once

// A walk through a sled's life, driven by a byte string: plug, unplug, connect, disconnect,
// background, foreground, swipes, scans, requests, settings, delegates that come and go, link
// faults and virtual time. The lifecycle fuzz target feeds it arbitrary bytes; the test suite
// feeds it seeded random bytes. It runs the real backend against the virtual sled on the virtual
// clock and checks, as it goes and at the end:
//
// - plugs and unplugs are reported alternately, never twice in a row and never more often than
//   they happened, and once things settle the last report matches whether the sled is attached;
// - "already connected" is only given for a channel whose session is open on an attached sled;
// - after any walk, plugging and connecting gives a decoder and an MSR channel that work;
// - a removed delegate hears nothing;
// - what the library keeps is bounded while the walk runs, and drains once it is over.
//
// The caller resets the SDK and sets up the test host (virtual clock, a phone's machine
// identifier) before making one, and resets the SDK again after it is gone.
//
// Threading: main thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processors/DecoderDataProcessor.h"
#include "processors/MSRDataProcessor.h"
#include "real/TrevanoReal.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace trevano::testing {

class LifecycleScenario {
public:
    using Failure = std::function<void(const std::string& what)>;

    // Limits checked after every step.
    static constexpr std::size_t kMaxHeldMessages = 64;
    static constexpr std::size_t kMaxScheduledTasks = 4096;

    // `plugFirst`: the sled is attached before the facade exists and anyone listens.
    LifecycleScenario(Failure fail, bool plugFirst) : fail_(std::move(fail)) {
        engine_ = &sled_.decoder().emplaceComponent<sim::ScanEngine>();
        reader_ = &sled_.msr().emplaceComponent<sim::CardReader>();
        sled_.pm().emplaceComponent<sim::PMController>();
        if (plugFirst && sled_.plug()) ++plugs_;
        device_ = Trevano::sharedTrevanoDevice();
        real_ = dynamic_cast<TrevanoReal*>(device_->TrevanoM());
        if (!real_) fail_("the facade did not pick the real backend");
        primary_ = std::make_shared<Watcher>(*this, true);
        device_->addTrevanoDelegate(primary_);
    }

    // One operation chosen by `op`, with `arg` for its details and for the time that passes after.
    void step(std::uint8_t op, std::uint8_t arg) {
        if (!real_) return;
        ++steps_;
        switch (op % 24) {
            case 0:
                if (sled_.plug()) ++plugs_;
                break;
            case 1:
                sled_.unplug();
                break;
            case 2:
                connect(decoderProtocolString());
                break;
            case 3:
                connect(msrProtocolString());
                break;
            case 4:
                connect(pmProtocolString());
                break;
            case 5:
                device_->disconnectProtocol(decoderProtocolString());
                break;
            case 6:
                device_->stopMSRHardware();
                break;
            case 7:
                device_->disconnectProtocol(pmProtocolString());
                break;
            case 8:
                host::Application::enterBackground();
                break;
            case 9:
                host::Application::enterForeground();
                break;
            case 10:
                if (reader_) reader_->swipe(sim::testCards()[arg % sim::testCards().size()]);
                break;
            case 11:
                engine_->scan("SCAN" + std::to_string(arg));
                break;
            case 12:
                msrRequest(arg);
                break;
            case 13:
                msrSetting(arg);
                break;
            case 14:
                // The reader falls silent, or answers again.
                if (reader_) {
                    sled_.msr().setComponent(nullptr);
                    reader_ = nullptr;
                } else {
                    reader_ = &sled_.msr().emplaceComponent<sim::CardReader>();
                }
                break;
            case 15:
                others_.push_back(std::make_shared<Watcher>(*this, false));
                device_->addTrevanoDelegate(others_.back());
                break;
            case 16:
                if (!others_.empty()) {
                    const std::size_t at = arg % others_.size();
                    others_[at]->removed = true;
                    device_->removeTrevanoDelegate(others_[at]);
                    removed_.push_back(std::move(others_[at]));
                    others_.erase(others_.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 17:
                if (!others_.empty()) {
                    others_.erase(others_.begin() +
                                  static_cast<std::ptrdiff_t>(arg % others_.size()));
                }
                break;
            case 18:
                real_->lowBatteryShutoff();
                break;
            case 19:
                if (arg & 1) {
                    device_->requestDecoderRevision();
                } else {
                    device_->setDecoderGoodReadBeeperVolume(static_cast<BeeperVolume>(arg % 4),
                                                            false);
                }
                break;
            case 20:
                linkFault(arg);
                break;
            case 21:
                if (arg & 1) {
                    device_->startMSRHardware((arg >> 1) * 0.05);
                } else {
                    device_->startDecoderHardware((arg >> 1) * 0.05);
                }
                break;
            case 22:
                sled_.unplugAfterPackets(1 + arg % 3);
                break;
            case 23:
                run(arg * 0.5);  // a long pause
                return;
        }
        run((arg >> 4) * 0.1);
    }

    // Plugs, connects and checks that the channels work, then lets everything drain.
    void finish() {
        if (!real_) return;
        sled_.cancelScheduledUnplug();
        for (sim::Endpoint* e : {&sled_.decoder(), &sled_.msr(), &sled_.pm()}) e->clearFaults();
        run(2.0);
        if (sled_.isPlugged() && sled_.accessory() && !sled_.accessory()->isConnected()) {
            fail_("the virtual sled counts as plugged but its accessory is gone");
        }
        if (!sled_.isPlugged()) {
            sled_.plug();
            ++plugs_;
        }
        host::Application::enterForeground();
        run(3.0);
        // What the walk left queued goes out and is answered, or ends at its deadline; then a
        // reader fresh from power-up, whatever the walk set.
        run(0.25 * pendingWrites() + DataProcessor::kAnswerDeadline + 1.0);
        reader_ = &sled_.msr().emplaceComponent<sim::CardReader>();
        if (primary_->lastConnection != Connection::Connected) {
            fail_("the sled is attached, but the last report said disconnected (or nothing)");
        }

        // A working decoder channel.
        connect(decoderProtocolString(), true);
        run(1.0);
        const std::size_t barcodes = primary_->barcodes;
        if (!engine_->scan("FINAL")) fail_("the decoder session is not open after connecting");
        run(0.5);
        if (primary_->barcodes != barcodes + 1) fail_("a barcode after the walk was not delivered");

        // A working MSR channel.
        connect(msrProtocolString(), true);
        run(1.5);
        const std::size_t swipes = primary_->swipes;
        if (!reader_->swipe(sim::testCards()[0])) fail_("the MSR session is not open");
        run(0.5);
        if (primary_->swipes != swipes + 1) fail_("a swipe after the walk was not delivered");
        const std::size_t serials = primary_->serials;
        device_->requestMSRSerialNumber();
        run(1.0);
        if (primary_->serials != serials + 1) fail_("the serial number after the walk is missing");

        // The battery monitor's polls would keep the PM channel busy: stopped for the count.
        device_->stopbatterymonitor();
        run(DataProcessor::kAnswerDeadline);
        if (pendingWrites() != 0) {
            std::string which;
            for (const std::string& p :
                 {decoderProtocolString(), msrProtocolString(), pmProtocolString()}) {
                if (const std::shared_ptr<ProtocolController> c = channel(p)) {
                    which += " " + std::to_string(c->pendingWriteCount());
                }
            }
            fail_("writes still wait after the drain:" + which);
        }
        if (!MSRDataProcessor::sharedMSRDataProcessor()->commandQueue().empty()) {
            fail_("MSR request records outlived their deadline");
        }
        checkBounds();
    }

    std::size_t steps() const { return steps_; }
    std::size_t plugs() const { return plugs_; }
    // Plugs and unplugs alternate, the first being a plug (some unplugs are the link's own).
    std::size_t unplugs() const { return plugs_ - (sled_.isPlugged() ? 1 : 0); }
    std::size_t callbacks() const { return callbacks_; }

private:
    enum class Connection { Unknown, Connected, Disconnected };

    class Watcher : public TrevanoDelegate<Watcher> {
    public:
        Watcher(LifecycleScenario& scenario, bool primary) : s(scenario), isPrimary(primary) {}

        void trevanoConnected() override {
            heard();
            if (!isPrimary) return;
            if (lastConnection == Connection::Connected) s.fail_("trevanoConnected twice in a row");
            if (++connectedReports > s.plugs_) s.fail_("more trevanoConnected than plugs");
            lastConnection = Connection::Connected;
        }
        void trevanoDisconnected() override {
            heard();
            if (!isPrimary) return;
            if (lastConnection == Connection::Disconnected) {
                s.fail_("trevanoDisconnected twice in a row");
            }
            if (++disconnectedReports > s.unplugs()) {
                s.fail_("more trevanoDisconnected than unplugs");
            }
            lastConnection = Connection::Disconnected;
        }
        void decoderReady() override { heard(); }
        void msrReady() override { heard(); }
        void pmReady() override { heard(); }
        void decoderDataReceived(const std::string&) override {
            heard();
            ++barcodes;
        }
        void msrStringDataReceived(const std::string&, bool) override {
            heard();
            ++swipes;
        }
        void msrSerialNumber(const std::string&, bool) override {
            heard();
            ++serials;
        }
        void msrPassThroughReturnData(const Bytes&) override { heard(); }
        void protocolClosed(const std::string&, ProtocolCloseReason) override { heard(); }
        void requestUnanswered(RequestType, RequestUnansweredReason) override { heard(); }
        void settingRefused(const std::string&, const std::string&) override { heard(); }

        LifecycleScenario& s;
        const bool isPrimary;
        bool removed = false;
        Connection lastConnection = Connection::Unknown;
        std::size_t connectedReports = 0;
        std::size_t disconnectedReports = 0;
        std::size_t barcodes = 0;
        std::size_t swipes = 0;
        std::size_t serials = 0;

    private:
        void heard() {
            ++s.callbacks_;
            if (removed) s.fail_("a removed delegate heard a callback");
        }
    };

    void run(double seconds) {
        host::MainQueue::main().runFor(seconds);
        checkBounds();
    }

    std::shared_ptr<ProtocolController> channel(const std::string& protocol) {
        if (protocol == decoderProtocolString()) return real_->getDecoderController_();
        if (protocol == msrProtocolString()) return real_->getMSRController_();
        return real_->getPMController_();
    }

    void connect(const std::string& protocol, bool mustWork = false) {
        const ProtocolConnectionStatus status = device_->connectProtocol(protocol);
        if (status == ProtocolConnectionStatusAlreadyConnected) {
            const std::shared_ptr<ProtocolController> c = channel(protocol);
            if (!c || !c->isLive()) fail_("already connected given for a dead channel");
        }
        if (mustWork && status != ProtocolConnectionStatusConnected &&
            status != ProtocolConnectionStatusAlreadyConnected) {
            fail_("connecting " + protocol + " after the walk gave status " +
                  std::to_string(status));
        }
    }

    void msrRequest(std::uint8_t arg) {
        switch (arg % 5) {
            case 0:
                device_->requestMSRSerialNumber();
                break;
            case 1:
                device_->requestMSRFirmwareVersion();
                break;
            case 2:
                device_->requestMSRTrackSettings();
                break;
            case 3:
                device_->requestMSRSecurityLevel();
                break;
            default:
                device_->msrPassThrough(Bytes{0x1B, 'V', 0x00, 0x1B ^ 'V'}, (arg & 8) != 0);
                break;
        }
    }

    void msrSetting(std::uint8_t arg) {
        switch (arg % 4) {
            case 0:
                device_->enableMSRReader();
                break;
            case 1:
                device_->disableMSRReader();
                break;
            case 2:  // codes past the last selection are refused by the reader
                device_->setMSRTrackSelection(static_cast<TrackSelection>((arg >> 2) % 12));
                break;
            default:
                device_->enableMSRCrypto(static_cast<KeyManagementType>((arg >> 2) & 1),
                                         static_cast<EncryptionSetting>((arg >> 3) % 3));
                break;
        }
    }

    void linkFault(std::uint8_t arg) {
        sim::Endpoint& endpoint = (arg & 1) ? sled_.msr() : sled_.decoder();
        switch ((arg >> 1) % 4) {
            case 0:
                endpoint.dropPacket();
                break;
            case 1:
                endpoint.corruptPacket(arg >> 3, 0x5A);
                break;
            case 2:
                endpoint.joinNextPackets(2);
                break;
            default:
                endpoint.splitNextRead(1 + (arg >> 3));
                break;
        }
    }

    std::size_t pendingWrites() {
        std::size_t n = 0;
        for (const std::string& p :
             {decoderProtocolString(), msrProtocolString(), pmProtocolString()}) {
            if (const std::shared_ptr<ProtocolController> c = channel(p)) {
                n += c->pendingWriteCount();
            }
        }
        return n;
    }

    void checkBounds() {
        MSRDataProcessor* msr = MSRDataProcessor::sharedMSRDataProcessor();
        DecoderDataProcessor* decoder = DecoderDataProcessor::sharedDecoderDataProcessor();
        if (msr->commandQueue().size() > DataProcessor::kMaxAwaitedRequests) {
            fail_("the MSR request queue outgrew its bound");
        }
        if (msr->incomingMessage().size() > kMaxHeldMessages ||
            decoder->incomingMessage().size() > kMaxHeldMessages) {
            fail_("assembled messages pile up");
        }
        if (host::MainQueue::main().pendingCount() > kMaxScheduledTasks) {
            fail_("scheduled tasks pile up");
        }
    }

    Failure fail_;
    sim::VirtualSled sled_;
    sim::ScanEngine* engine_ = nullptr;
    sim::CardReader* reader_ = nullptr;  // none while the reader is silent
    Trevano* device_ = nullptr;
    TrevanoReal* real_ = nullptr;
    std::shared_ptr<Watcher> primary_;
    std::vector<std::shared_ptr<Watcher>> others_;
    std::vector<std::shared_ptr<Watcher>> removed_;
    std::size_t steps_ = 0;
    std::size_t plugs_ = 0;
    std::size_t callbacks_ = 0;
};

}  // namespace trevano::testing
