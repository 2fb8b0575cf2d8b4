// trevano upgrade: sends a firmware image to the virtual sled through the SDK, the way an
// application would, and tells whether the sled took it. Runs on the virtual clock.

#include "upgrade.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "sled.h"
#include "trevano/FirmwareUpgradeSettings.h"
#include "trevano/Trevano.h"
#include "trevano/Types.h"
#include "trevano/host/Host.h"

namespace trevano::tool {

namespace {

constexpr double kStartUp = 2.0;         // the SDK's start-up work and the connect greeting
constexpr double kLongestUpgrade = 900;  // virtual seconds; the SDK gives up long before
constexpr double kRestart = 1.0;         // the sled restarts this long after the update
constexpr double kConnectWithin = 5.0;   // seconds for a sled over the link to appear

// What the application hears of the upgrade.
class Upgrade : public TrevanoDelegate<Upgrade> {
public:
    explicit Upgrade(Output& out) : out_(out) {}

    // Armed from the start of the transfer to its end: a sled that goes away meanwhile is
    // waited for by the SDK, which starts over or gives up.
    void setTransferring(bool transferring) { transferring_ = transferring; }

    void trevanoConnected() override {
        ++connections_;
        if (away_ && transferring_ && !done()) {
            out_.event("sled_back", "the sled is back; the transfer starts over");
        }
        away_ = false;
    }
    void trevanoDisconnected() override {
        away_ = true;
        if (transferring_ && !done()) {
            out_.endProgress();
            out_.event("sled_gone", "the sled went away; waiting for it to come back");
        }
    }
    int connections() const { return connections_; }

    void upgradingFirmwareResult(UpgradeFirmwareResult result) override {
        switch (result) {
            case StartSuccessfully:
                break;
            case SledReadyUpgrade:
                out_.progress(0.0);
                break;
            case FWUpgradeError:
                out_.event(
                    "upgrade_result", JsonObject().text("result", toString(result)),
                    "the sled refused a packet (" + toString(result) + "); sending it again");
                break;
            case SLEDBatteryTooLowToUpgrade:
                out_.event(
                    "upgrade_result", JsonObject().text("result", toString(result)),
                    "the sled's battery is too low for an upgrade (" + toString(result) + ")");
                break;
            default:
                ended_ = result;
                break;
        }
    }
    // A transfer that starts over counts again from 0.
    void upgradePercent(double percent) override { out_.progress(percent); }
    void upgradeFirmwareCompleted() override {
        out_.progress(1.0);
        out_.endProgress();
        completed_ = true;
    }

    bool done() const { return completed_ || ended_.has_value(); }
    bool completed() const { return completed_; }
    std::optional<UpgradeFirmwareResult> ended() const { return ended_; }

private:
    Output& out_;
    int connections_ = 0;
    bool away_ = false;
    bool completed_ = false;
    std::optional<UpgradeFirmwareResult> ended_;
    bool transferring_ = false;
};

std::string reasonFor(UpgradeFirmwareResult result, const std::vector<std::string>& log,
                      const std::string& file, const std::string& key) {
    const auto logged = [&](const char* prefix) -> std::optional<std::string> {
        for (const std::string& l : log) {
            const std::size_t at = l.find(prefix);
            if (at != std::string::npos) return l.substr(at);
        }
        return std::nullopt;
    };
    switch (result) {
        case FilePathError:
            return "no file was named";
        case FileReadError:
            if (logged("file format error")) return file + " is not a text image (not UTF-8)";
            return "cannot read " + file;
        case SecurityError:
            return "the signature of " + file + " does not verify with " +
                   (key.empty() ? std::string("the built-in key") : key);
        case FWPacketError:
            if (auto detail = logged("firmware image: ")) return *detail;
            return file + " cannot be cut into packets";
        case FWUpgradeTimeout:
            // The SDK's own words for a sled that stayed away, as the program said them before.
            if (auto detail = logged("firmware upgrade: the sled went away")) {
                return detail->substr(std::strlen("firmware upgrade: "));
            }
            if (auto detail = logged("firmware upgrade: ")) return *detail;
            return "the sled stopped answering";
        case FWUpgradeAborted:
            if (auto detail = logged("firmware upgrade: ")) return *detail;
            return "the sled refused a packet every time";
        default:
            return toString(result);
    }
}

bool refusedBeforeSending(UpgradeFirmwareResult result) {
    return result == FilePathError || result == FileReadError || result == SecurityError ||
           result == FWPacketError;
}

}  // namespace

int runUpgrade(const UpgradeOptions& options, Output& out, LogRoute& log) {
    const std::string& file = options.file;
    const std::string& keyPath = options.key;
    // The SDK's log lines name the reason of a refusal.
    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    log.listen([lines, mutex](const std::string& line) {
        std::lock_guard<std::mutex> lock(*mutex);
        lines->push_back(line);
    });

    if (!keyPath.empty()) {
        const std::optional<Bytes> pem = host::Files::contentsAtPath(keyPath);
        if (!pem) return out.usage("cannot read the key " + keyPath);
        if (!host::FirmwareSignature::setVerificationKey(std::string(pem->begin(), pem->end()))) {
            return out.usage(keyPath + " is not a P-256 public key in PEM form");
        }
    }

    host::MainQueue& queue = host::MainQueue::main();
    host::Device::setMachineIdentifier("phone12,1");
    host::Device::setBatteryLevel(0.8f);

    // The built-in sled, or the link to a served one (which restarts on its own).
    std::unique_ptr<sim::VirtualSled> sled;
    sim::PMController* pm = nullptr;
    std::shared_ptr<void> link;
    if (options.connect) {
        std::string error;
        link = connectSled(*options.connect, &error);
        if (!link) return out.fail("cannot connect to " + *options.connect + ": " + error);
    } else {
        sim::SledConfig config;
        config.model = options.secondModel ? sim::SledModel::Second : sim::SledModel::First;
        sled = std::make_unique<sim::VirtualSled>(config);
        pm = &sled->pm().emplaceComponent<sim::PMController>();
        pm->setRestartAfterUpdate(kRestart);
    }

    Trevano* device = Trevano::sharedTrevanoDevice();
    auto upgrade = std::make_shared<Upgrade>(out);
    device->addTrevanoDelegate(upgrade);
    if (sled) {
        sled->plug();
    } else if (!queue.runUntil([&] { return upgrade->connections() > 0; }, kConnectWithin)) {
        return out.fail("no sled appeared at " + *options.connect + " within 5 s");
    }
    queue.runFor(kStartUp);

    out.event("sled",
              JsonObject()
                  .text("name", device->getTrevanoName())
                  .text("firmware", device->getTrevanoFirmwareRevision()),
              "sled:     " + device->getTrevanoName() + ", firmware " +
                  device->getTrevanoFirmwareRevision());
    if (sled) {
        const char* kind = options.secondModel ? "signed binary image" : "TI-TXT text image";
        out.event("image", JsonObject().text("file", file).text("kind", kind),
                  "image:    " + file + " (" + kind + ")");
    } else {
        // The SDK takes the kind the attached sled's model needs.
        out.event("image", JsonObject().text("file", file), "image:    " + file);
    }

    // A sled over the link may go away mid-transfer. The SDK starts the transfer over from the
    // first packet when it comes back, and gives the upgrade up when it does not come back in
    // time (FWUpgradeTimeout, its log line saying so).
    FirmwareUpgradeSettings limits = firmwareUpgradeSettings();
    limits.returnTimeout = options.backWithin;
    setFirmwareUpgradeSettings(limits);
    upgrade->setTransferring(true);
    device->startUpdateFirmware(file);
    queue.runUntil([&] { return upgrade->done(); }, kLongestUpgrade);
    upgrade->setTransferring(false);
    out.endProgress();

    if (!upgrade->completed()) {
        const UpgradeFirmwareResult result = upgrade->ended().value_or(FWUpgradeTimeout);
        const bool refused = refusedBeforeSending(result);
        std::vector<std::string> logged;
        {
            std::lock_guard<std::mutex> lock(*mutex);
            logged = *lines;
        }
        std::string reason = std::string(refused ? "refused: " : "failed: ") +
                             reasonFor(result, logged, file, keyPath) + " (" + toString(result) +
                             ")";
        if (refused && pm && !pm->firmwarePackets().empty()) {
            reason += "; yet " + std::to_string(pm->firmwarePackets().size()) +
                      " packets reached the sled";
        }
        return out.fail(reason);
    }

    if (!sled) {
        // Only the sled can tell what it holds: over the link the SDK's word counts. A sled
        // that restarts with its new firmware and comes back over the link within --back-within
        // seconds has its revision shown.
        const int before = upgrade->connections();
        if (queue.runUntil([&] { return upgrade->connections() > before; }, options.backWithin)) {
            queue.runFor(kStartUp);
            out.event("firmware",
                      JsonObject().text("revision", device->getTrevanoFirmwareRevision()),
                      "firmware: " + device->getTrevanoFirmwareRevision());
        }
        out.event("upgraded", JsonObject().flag("completed", true),
                  "result:   the sled reported the upgrade completed");
        return 0;
    }

    // The sled restarts with its new firmware and connects again.
    queue.runFor(kRestart + kStartUp);
    const std::optional<Bytes> image = host::Files::contentsAtPath(file);
    const bool holds = image && pm->bootLoader().holds(*image);
    out.event("firmware", JsonObject().text("revision", device->getTrevanoFirmwareRevision()),
              "firmware: " + device->getTrevanoFirmwareRevision());
    if (!holds) return out.fail("the sled does not hold the image");
    out.event("upgraded", JsonObject().flag("holds_image", true),
              "result:   the sled holds the image");
    return 0;
}

}  // namespace trevano::tool
