// trevano upgrade: sends a firmware image to the virtual sled through the SDK, the way an
// application would, and tells whether the sled took it. Runs on the virtual clock.

#include "upgrade.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"

namespace trevano::tool {

namespace {

constexpr double kStartUp = 2.0;         // the SDK's start-up work and the connect greeting
constexpr double kLongestUpgrade = 900;  // virtual seconds; the SDK gives up long before
constexpr double kRestart = 1.0;         // the sled restarts this long after the update
constexpr int kBarWidth = 40;

void usage(std::FILE* out) {
    std::fputs(
        "usage: trevano upgrade [--second-model] [--key PUBLIC.pem] [--log] FILE\n"
        "\n"
        "Upgrades the firmware of the virtual sled from FILE and reports how it went: the\n"
        "progress, the result, and the firmware revision the sled reports afterwards. Exits 0\n"
        "only when the sled ended up holding the image.\n"
        "\n"
        "  --second-model  upgrade the second sled model, which takes a signed binary image\n"
        "                  (the first model takes a TI-TXT text image)\n"
        "  --key FILE      verify the signature with this P-256 public key (PEM) instead of\n"
        "                  the built-in one\n"
        "  --log           show the SDK's diagnostic log on standard error\n"
        "  --help          this text\n"
        "\n"
        "docs/firmware.md describes both image kinds and how to sign an image.\n",
        out);
}

// What the application hears of the upgrade.
class Upgrade : public TrevanoDelegate<Upgrade> {
public:
    explicit Upgrade(bool terminal) : terminal_(terminal) {}

    void upgradingFirmwareResult(UpgradeFirmwareResult result) override {
        switch (result) {
            case StartSuccessfully:
                break;
            case SledReadyUpgrade:
                progress(0.0);
                break;
            case FWUpgradeError:
                line("the sled refused a packet; sending it again");
                break;
            case SLEDBatteryTooLowToUpgrade:
                line("the sled's battery is too low for an upgrade");
                break;
            default:
                ended_ = result;
                break;
        }
    }
    void upgradePercent(double percent) override { progress(percent); }
    void upgradeFirmwareCompleted() override {
        progress(1.0);
        completed_ = true;
    }

    bool done() const { return completed_ || ended_.has_value(); }
    bool completed() const { return completed_; }
    std::optional<UpgradeFirmwareResult> ended() const { return ended_; }
    // Ends a progress bar line before other output.
    void finishBar() {
        if (barOpen_) std::fputs("\n", stdout);
        barOpen_ = false;
    }

private:
    void progress(double fraction) {
        // A transfer that starts over counts again from 0.
        const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0 + 0.5);
        if (terminal_) {
            const int filled = percent * kBarWidth / 100;
            std::printf(
                "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent);
            barOpen_ = true;
        } else {
            std::printf("progress %d%%\n", percent);
        }
        std::fflush(stdout);
    }
    void line(const char* text) {
        finishBar();
        std::printf("%s\n", text);
    }

    bool terminal_;
    bool barOpen_ = false;
    bool completed_ = false;
    std::optional<UpgradeFirmwareResult> ended_;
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
            if (auto detail = logged("firmware upgrade: ")) return *detail;
            return "the sled stopped answering";
        case FWUpgradeAborted:
            if (auto detail = logged("firmware upgrade: ")) return *detail;
            return "the sled refused a packet every time";
        default:
            return "result " + std::to_string(static_cast<int>(result));
    }
}

bool refusedBeforeSending(UpgradeFirmwareResult result) {
    return result == FilePathError || result == FileReadError || result == SecurityError ||
           result == FWPacketError;
}

}  // namespace

int runUpgrade(int argc, char** argv) {
    bool secondModel = false;
    bool showLog = false;
    std::string keyPath;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--second-model") {
            secondModel = true;
        } else if (arg == "--log") {
            showLog = true;
        } else if (arg == "--key" && i + 1 < argc) {
            keyPath = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "trevano upgrade: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        } else if (file.empty()) {
            file = arg;
        } else {
            std::fprintf(stderr, "trevano upgrade: one FILE only\n");
            return 2;
        }
    }
    if (file.empty()) {
        usage(stderr);
        return 2;
    }

    // The SDK's log lines name the reason of a refusal; they reach standard error only on demand.
    auto log = std::make_shared<std::vector<std::string>>();
    host::Log::setSink([log, showLog](const std::string& line) {
        log->push_back(line);
        if (showLog) std::fprintf(stderr, "%s\n", line.c_str());
    });

    if (!keyPath.empty()) {
        const std::optional<Bytes> pem = host::Files::contentsAtPath(keyPath);
        if (!pem) {
            std::fprintf(stderr, "trevano upgrade: cannot read the key %s\n", keyPath.c_str());
            return 2;
        }
        if (!host::FirmwareSignature::setVerificationKey(std::string(pem->begin(), pem->end()))) {
            std::fprintf(stderr, "trevano upgrade: %s is not a P-256 public key in PEM form\n",
                         keyPath.c_str());
            return 2;
        }
    }

    host::MainQueue& queue = host::MainQueue::main();
    queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");
    host::Device::setBatteryLevel(0.8f);

    sim::SledConfig config;
    config.model = secondModel ? sim::SledModel::Second : sim::SledModel::First;
    sim::VirtualSled sled(config);
    sim::PMController& pm = sled.pm().emplaceComponent<sim::PMController>();
    pm.setRestartAfterUpdate(kRestart);

    Trevano* device = Trevano::sharedTrevanoDevice();
    auto upgrade = std::make_shared<Upgrade>(isatty(fileno(stdout)) != 0);
    device->addTrevanoDelegate(upgrade);
    sled.plug();
    queue.runFor(kStartUp);

    std::printf("sled:     %s, firmware %s\n", device->getTrevanoName().c_str(),
                device->getTrevanoFirmwareRevision().c_str());
    std::printf("image:    %s (%s)\n", file.c_str(),
                secondModel ? "signed binary image" : "TI-TXT text image");
    std::fflush(stdout);

    device->startUpdateFirmware(file);
    queue.runUntil([&] { return upgrade->done(); }, kLongestUpgrade);
    upgrade->finishBar();

    if (!upgrade->completed()) {
        const UpgradeFirmwareResult result = upgrade->ended().value_or(FWUpgradeTimeout);
        const bool refused = refusedBeforeSending(result);
        std::printf("trevano upgrade: %s: %s\n", refused ? "refused" : "failed",
                    reasonFor(result, *log, file, keyPath).c_str());
        if (refused && !pm.firmwarePackets().empty()) {
            std::printf("trevano upgrade: yet %zu packets reached the sled\n",
                        pm.firmwarePackets().size());
        }
        return 1;
    }

    // The sled restarts with its new firmware and connects again.
    queue.runFor(kRestart + kStartUp);
    const std::optional<Bytes> image = host::Files::contentsAtPath(file);
    const bool holds = image && pm.bootLoader().holds(*image);
    std::printf("result:   %s\n",
                holds ? "the sled holds the image" : "the sled does not hold the image");
    std::printf("firmware: %s\n", device->getTrevanoFirmwareRevision().c_str());
    return holds ? 0 : 1;
}

}  // namespace trevano::tool
