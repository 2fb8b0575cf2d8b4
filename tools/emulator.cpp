#include "emulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>

#include "emulator/CommandServer.h"
#include "emulator/TrevanoEmulator.h"
#include "trevano/host/Host.h"

namespace trevano::tool {

namespace {

// Prints every callback the emulated backend can deliver.
class EventPrinter : public TrevanoDelegate<EventPrinter> {
public:
    explicit EventPrinter(const DemoContext& context) : context_(context) {}

    void trevanoConnected() override { say("trevanoConnected"); }
    void trevanoDisconnected() override { say("trevanoDisconnected"); }
    void decoderReady() override { say("decoderReady"); }
    void msrReady() override { say("msrReady"); }
    void decoderDataReceived(const std::string& s) override { say("decoderDataReceived " + s); }
    void decoderRevisionReceived(const std::string& s) override {
        say("decoderRevisionReceived " + s);
    }
    void decoderSoftwareRevision(const std::string& s) override {
        say("decoderSoftwareRevision " + s);
    }
    void decoderDriverRevision(const std::string& s) override { say("decoderDriverRevision " + s); }
    void decoderSerialNumber(const std::string& s) override { say("decoderSerialNumber " + s); }
    void decoderBeeperForGoodReadStatus(bool b) override {
        say("decoderBeeperForGoodReadStatus", b);
    }
    void decoderTriggerClickStatus(bool b) override { say("decoderTriggerClickStatus", b); }
    void decoderPowerUpBeepStatus(bool b) override { say("decoderPowerUpBeepStatus", b); }
    void decoderGoodReadBeeperVolumeStatus(BeeperVolume v) override {
        say("decoderGoodReadBeeperVolumeStatus", v);
    }
    void decoderBeeperPitchGoodReadStatus(BeeperPitch v) override {
        say("decoderBeeperPitchGoodReadStatus", v);
    }
    void decoderBeeperPitchErrorStatus(BeeperErrorPitch v) override {
        say("decoderBeeperPitchErrorStatus", v);
    }
    void decoderBeeperDurationGoodReadStatus(BeeperDuration v) override {
        say("decoderBeeperDurationGoodReadStatus", v);
    }
    void decoderNumberOfBeepsGoodReadStatus(int v) override {
        say("decoderNumberOfBeepsGoodReadStatus", v);
    }
    void decoderNumberOfBeepsErrorStatus(int v) override {
        say("decoderNumberOfBeepsErrorStatus", v);
    }
    void decoderGoodReadDelayInMilliSecondsStatus(int v) override {
        say("decoderGoodReadDelayInMilliSecondsStatus", v);
    }
    void decoderSerialTriggerTimeoutInMilliSecondsStatus(int v) override {
        say("decoderSerialTriggerTimeoutInMilliSecondsStatus", v);
    }
    void decoderInterlacedAimerModeStatus(bool b) override {
        say("decoderInterlacedAimerModeStatus", b);
    }
    void decoderPreferredSymbologyStatus(bool b) override {
        say("decoderPreferredSymbologyStatus", b);
    }
    void decoderHighPrioritySymbologyStatus(Symbology v) override {
        say("decoderHighPrioritySymbologyStatus", v);
    }
    void decoderLowPrioritySymbologyStatus(Symbology v) override {
        say("decoderLowPrioritySymbologyStatus", v);
    }
    void decoderPreferredSymbologyTimeoutInMilliSecondsStatus(int v) override {
        say("decoderPreferredSymbologyTimeoutInMilliSecondsStatus", v);
    }
    void decoderCenteringStatus(bool b) override { say("decoderCenteringStatus", b); }
    void decoderTopOfCenteringWindowLocation(int v) override {
        say("decoderTopOfCenteringWindowLocation", v);
    }
    void decoderBottomOfCenteringWindowLocation(int v) override {
        say("decoderBottomOfCenteringWindowLocation", v);
    }
    void decoderLeftOfCenteringWindowLocation(int v) override {
        say("decoderLeftOfCenteringWindowLocation", v);
    }
    void decoderRightOfCenteringWindowLocation(int v) override {
        say("decoderRightOfCenteringWindowLocation", v);
    }
    void msrStringDataReceived(const std::string& s, bool valid) override {
        say("msrStringDataReceived " + swipeSummary(s) + (valid ? " (valid)" : " (invalid)"));
    }
    void msrFirewareVersion(const std::string& s, bool) override { say("msrFirewareVersion " + s); }
    void msrSerialNumber(const std::string& s, bool) override { say("msrSerialNumber " + s); }
    void msrCurrentTrackSelection(TrackSelection v, bool) override {
        say("msrCurrentTrackSelection", v);
    }
    void msrCurrentSecurityLevel(SecurityLevel v, bool) override {
        say("msrCurrentSecurityLevel", v);
    }
    void pmChargeStatusChange(ChargeStatus v) override { say("pmChargeStatusChange", v); }
    void pmMfgBlockData(MfgBlockData&) override { say("pmMfgBlockData"); }
    void pmBatteryVoltage(float v) override {
        say("pmBatteryVoltage " + std::to_string(static_cast<double>(v)));
    }
    void responseBatteryType(long v) override { say("responseBatteryType", v); }
    void responseBatteryDetailInformation(const solvaniBatteryDetailInfo& i) override {
        say("responseBatteryDetailInformation percentage", i.percentage);
    }

private:
    void say(const std::string& text) { tool::say(context_, "callback: " + text); }
    template <class T>
    void say(const std::string& name, T value) {
        say(name + " " + std::to_string(static_cast<long long>(value)));
    }
    const DemoContext& context_;
};

std::string marker(const std::string& piece) {
    return EmulatorCommandMarker + piece;
}

bool readPort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

TrevanoEmulator* emulatedBackend() {
    return dynamic_cast<TrevanoEmulator*>(Trevano::sharedTrevanoDevice()->TrevanoM());
}

}  // namespace

std::shared_ptr<void> prepareEmulatorDemo(DemoContext& context) {
    auto printer = std::make_shared<EventPrinter>(context);
    context.device->addTrevanoDelegate(printer);
    if (TrevanoEmulator* emulator = emulatedBackend()) {
        emulator->paserCommands(marker("04:Trevano SL emulated") + marker("02:") +
                                marker("11:4006381333931--9780201633610") +
                                marker("12:%B4111111111111111^EMULATED/CARD^2912101?"));
        say(context, "emulated sled named and connected, barcodes and swipes loaded");
    }
    return printer;
}

int runEmulatorServer(int argc, char** argv) {
    int port = -1;
    double seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            if (!readPort(argv[++i], port)) {
                std::fprintf(stderr, "trevano emulator: --port needs a number from 1 to 65535\n");
                return 2;
            }
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::strtod(argv[++i], nullptr);
        } else {
            std::fprintf(stderr, "usage: trevano emulator [--port N] [--seconds N]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    // Signals are taken by a thread of their own, which stops the main queue.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    host::Device::setMachineIdentifier("x86_64");
    host::MainQueue& queue = host::MainQueue::main();
    DemoContext context;
    context.device = Trevano::sharedTrevanoDevice();
    context.emulator = true;
    context.start = queue.now();
    TrevanoEmulator* emulator = emulatedBackend();
    if (!emulator) {
        std::fprintf(stderr, "trevano emulator: the emulated backend is not in use\n");
        return 1;
    }
    auto printer = std::make_shared<EventPrinter>(context);
    context.device->addTrevanoDelegate(printer);

    EmulatorCommandServer server([emulator, &context](const std::string& text) {
        say(context, "command: " + text);
        emulator->paserCommands(text);
    });
    EmulatorCommandServer::Options options;
    options.address = emulator->ipAddress();
    options.port = port > 0 ? port : emulator->port();
    if (!server.start(options)) {
        std::fprintf(stderr, "trevano emulator: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("listening on %s:%d\n", options.address.c_str(), server.port());
    std::fflush(stdout);
    // Started, so that scans and swipes work once a client has connected the sled.
    context.device->startDecoderHardware();
    context.device->startMSRHardware();

    std::thread waiter([&signals, &queue] {
        int received = 0;
        sigwait(&signals, &received);
        queue.stop();
    });
    if (seconds >= 0) {
        queue.runFor(seconds);
    } else {
        queue.run();
    }
    server.stop();
    // Wake the signal thread if it is still waiting.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    say(context, "stopped");
    return 0;
}

int runEmulatorSend(int argc, char** argv) {
    int port = 6000;
    std::string text;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            if (!readPort(argv[++i], port)) {
                std::fprintf(stderr,
                             "trevano emulator-send: --port needs a number from 1 to 65535\n");
                return 2;
            }
        } else if (!haveText && arg.rfind("--", 0) != 0) {
            text = arg;
            haveText = true;
        } else {
            std::fprintf(stderr, "usage: trevano emulator-send [--port N] TEXT\n");
            return 2;
        }
    }
    if (!haveText) {
        std::fprintf(stderr, "usage: trevano emulator-send [--port N] TEXT\n");
        return 2;
    }
    std::string reply;
    if (!sendEmulatorCommand("127.0.0.1", port, text, reply)) {
        std::fprintf(stderr, "trevano emulator-send: not taken%s%s\n", reply.empty() ? "" : ": ",
                     reply.c_str());
        return 1;
    }
    return 0;
}

}  // namespace trevano::tool
