// firmware-upgrade: upgrades the sled's firmware from an image file and shows the progress.
//
//   firmware-upgrade FILE                     the virtual sled in this process (first model:
//                                             a TI-TXT text image), on the virtual clock
//   firmware-upgrade --connect ADDRESS FILE   a sled served over a byte-stream link
//                                             ("tcp:HOST:PORT", "unix:PATH", "serial:DEVICE")
//
// The SDK picks the image kind from the attached sled: the first model takes a text image, the
// second a signed binary image. Exits 0 when the upgrade went through, 1 when it was refused or
// failed, 2 on a wrong command line.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "sim/VirtualSled.h"
#include "sim/pm/PMController.h"
#include "trevano/Trevano.h"
#include "trevano/host/Host.h"
#include "trevano/host/StreamLink.h"

namespace {

using namespace trevano;

const char* resultName(UpgradeFirmwareResult result) {
    switch (result) {
        case StartSuccessfully:
            return "started";
        case SledReadyUpgrade:
            return "the sled is ready";
        case FilePathError:
            return "no file named";
        case FileReadError:
            return "the file cannot be read";
        case SecurityError:
            return "the image's signature does not verify";
        case FWPacketError:
            return "the image cannot be cut into packets";
        case FWUpgradeError:
            return "the sled refused a packet; it is sent again";
        case SLEDBatteryTooLowToUpgrade:
            return "the sled's battery is too low";
        case FWUpgradeTimeout:
            return "the sled stopped answering";
        case FWUpgradeAborted:
            return "the sled refused the same packet every time";
        default:
            return "unknown result";
    }
}

class Upgrade : public TrevanoDelegate<Upgrade> {
public:
    explicit Upgrade(bool terminal) : terminal_(terminal) {}

    void trevanoConnected() override { connected = true; }
    void upgradingFirmwareResult(UpgradeFirmwareResult result) override {
        switch (result) {
            case StartSuccessfully:
            case SledReadyUpgrade:
                progress(0.0);
                break;
            case FWUpgradeError:
            case SLEDBatteryTooLowToUpgrade:
                line(resultName(result));  // the SDK goes on, or waits for the sled
                break;
            default:
                failed = result;  // the upgrade is over
                break;
        }
    }
    void upgradePercent(double fraction) override { progress(fraction); }
    void upgradeFirmwareCompleted() override {
        progress(1.0);
        endBar();
        completed = true;
    }

    void endBar() {
        if (barOpen_) std::fputs("\n", stdout);
        barOpen_ = false;
    }

    bool connected = false;
    bool completed = false;
    std::optional<UpgradeFirmwareResult> failed;

private:
    // On a terminal a bar redrawn in place; otherwise one line per change.
    void progress(double fraction) {
        const int percent = static_cast<int>(fraction * 100.0 + 0.5);
        if (percent == shown_) return;
        shown_ = percent;
        if (terminal_) {
            const int filled = percent * 40 / 100;
            std::printf("\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                        std::string(40 - filled, '.').c_str(), percent);
            barOpen_ = true;
        } else {
            std::printf("progress %d%%\n", percent);
        }
        std::fflush(stdout);
    }
    void line(const char* text) {
        endBar();
        std::printf("%s\n", text);
    }

    bool terminal_;
    bool barOpen_ = false;
    int shown_ = -1;
};

int usage() {
    std::fputs("usage: firmware-upgrade [--verbose] [--connect ADDRESS] FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> address;
    bool verbose = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--connect" && i + 1 < argc) {
            address = argv[++i];
        } else if (arg.empty() || arg[0] == '-' || !file.empty()) {
            return usage();
        } else {
            file = arg;
        }
    }
    if (file.empty()) return usage();

    // The SDK's diagnostic log is for developers: the library writes only its warnings and
    // errors unless asked; --verbose asks for every line on standard error.
    if (verbose) host::Log::setLevel(host::LogLevel::Debug);

    host::MainQueue& queue = host::MainQueue::main();
    // The in-process sled runs in virtual time; a sled behind a link lives in real time.
    if (!address) queue.useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");  // the real-sled backend
    host::Device::setBatteryLevel(0.8f);              // the phone's battery, which the sled asks

    std::unique_ptr<sim::VirtualSled> sled;
    if (!address) {
        sled = std::make_unique<sim::VirtualSled>();
        // The virtual sled restarts with its new firmware one second after the update.
        sled->pm().emplaceComponent<sim::PMController>().setRestartAfterUpdate(1.0);
    }

    Trevano* device = Trevano::sharedTrevanoDevice();
    auto upgrade = std::make_shared<Upgrade>(isatty(STDOUT_FILENO) != 0);
    device->addTrevanoDelegate(upgrade);

    std::unique_ptr<host::StreamLink> link;
    if (sled) {
        sled->plug();
    } else {
        std::string error;
        link = host::StreamLink::connect(*address, &error);
        if (!link) {
            std::fprintf(stderr, "firmware-upgrade: cannot connect to %s: %s\n", address->c_str(),
                         error.c_str());
            return 1;
        }
    }
    if (!queue.runUntil([&] { return upgrade->connected; }, 10.0)) {
        std::fputs("firmware-upgrade: no sled connected within 10 s\n", stderr);
        return 1;
    }
    // Let the SDK finish its start-up work with the new sled (the PM channel).
    queue.runFor(1.0);
    std::printf("sled: %s, firmware %s\n", device->getTrevanoName().c_str(),
                device->getTrevanoFirmwareRevision().c_str());
    std::fflush(stdout);

    device->startUpdateFirmware(file);
    // The SDK gives up by itself when the sled stops answering or stays away
    // (FirmwareUpgradeSettings.h: 60 s for the sled to be ready, 10 s for each later answer, 60 s
    // for an unplugged sled to come back, by default).
    queue.runUntil([&] { return upgrade->completed || upgrade->failed; }, 3600.0);
    upgrade->endBar();
    if (!upgrade->completed) {
        std::fprintf(stderr, "firmware-upgrade: %s\n",
                     upgrade->failed ? resultName(*upgrade->failed) : "no end within an hour");
        return 1;
    }
    std::puts("upgrade completed");
    if (sled) {
        // The sled restarts with the new image and connects again.
        upgrade->connected = false;
        if (queue.runUntil([&] { return upgrade->connected; }, 10.0)) {
            std::printf("sled back: firmware %s\n", device->getTrevanoFirmwareRevision().c_str());
        }
    }
    return 0;
}
