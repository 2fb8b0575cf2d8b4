#include "emulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>

#include "trevano/host/Host.h"
#include "trevano_devtools/Emulator.h"
#include "trevano_devtools/EmulatorCommandServer.h"

namespace trevano::tool {

namespace {

std::string marker(const std::string& piece) {
    return devtools::EmulatorCommandMarker + piece;
}

}  // namespace

void prepareEmulatedSled(DemoContext& context) {
    if (devtools::sendToEmulator(marker("04:Trevano SL emulated") + marker("02:") +
                                 marker("11:4006381333931--9780201633610") +
                                 marker("12:%B4111111111111111^EMULATED/CARD^2912101?"))) {
        say(context, "emulated sled named and connected, barcodes and swipes loaded");
    }
}

void emulatedSwipe() {
    devtools::sendToEmulator(marker("01:"));
}

int runEmulatorServer(const EmulatorServerOptions& options, Output& out) {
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
    context.out = &out;
    context.emulator = true;
    if (!devtools::emulatorInUse()) return out.fail("the emulated backend is not in use");
    auto printer = makeEventPrinter(context);

    EmulatorCommandServer server([&context](const std::string& text) {
        say(context, "command: " + text);
        devtools::sendToEmulator(text);
    });
    EmulatorCommandServer::Options serverOptions;
    serverOptions.address = devtools::emulatorAddress();
    serverOptions.port = options.port > 0 ? options.port : devtools::emulatorPort();
    if (!server.start(serverOptions)) return out.fail(server.error());
    if (out.json()) {
        out.event(
            "listening",
            JsonObject().text("address", serverOptions.address).integer("port", server.port()), "");
    } else {
        std::printf("listening on %s:%d\n", serverOptions.address.c_str(), server.port());
        std::fflush(stdout);
    }
    // Started, so that scans and swipes work once a client has connected the sled.
    context.device->startDecoderHardware();
    context.device->startMSRHardware();

    std::thread waiter([&signals, &queue] {
        int received = 0;
        sigwait(&signals, &received);
        queue.stop();
    });
    if (options.seconds >= 0) {
        queue.runFor(options.seconds);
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

int runEmulatorSend(int port, const std::string& text, Output& out) {
    std::string reply;
    if (!sendEmulatorCommand("127.0.0.1", port, text, reply)) {
        return out.fail("not taken" + (reply.empty() ? std::string() : ": " + reply));
    }
    return 0;
}

}  // namespace trevano::tool
