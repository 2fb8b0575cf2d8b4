/*
 * Drives the emulated sled in two ways: directly inside the process, and over a TCP command server
 * that other processes can send to. Both ways end in sendToEmulator, which takes commands that
 * each begin with the marker text. The server run blocks its stop signals before it starts a
 * thread, sets up the device and the event printer, opens the port, and then turns the main queue
 * until time runs out or a signal stops it. The sending side reports a refusal by the server's
 * reply, or probes the port when there was none.
 */
#include "emulator.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "trevano/host/Host.h"
#include "trevano_devtools/Emulator.h"
#include "trevano_devtools/EmulatorCommandServer.h"

namespace trevano::tool {

namespace {

// Every command needs its own marker, also when several are joined into one text.
std::string marker(const std::string& piece) {
    return devtools::EmulatorCommandMarker + piece;
}

// Why nothing could be sent to 127.0.0.1:port, when a connect there fails ("Connection
// refused"); empty when a server is there, and so the command was not taken.
std::string unreachable(int port) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address go into the structure in network byte order, hence htons and htonl.
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string why;
    // The error text is taken before close, which could overwrite errno.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) why = std::strerror(errno);
    ::close(fd);
    return why;
}

}  // namespace

void prepareEmulatedSled(DemoContext& context) {
    // Four marked commands travel as one text. Nothing is printed when the backend does not take
    // it, and the caller is not told.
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
    // Blocked before any thread is started here, because new threads inherit the mask and sigwait
    // needs the signals blocked. A thread left with them unblocked could take SIGINT, and its
    // default action would end the process without the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Set before the shared device is fetched; the emulatorInUse() check below ends the run if the
    // emulated backend is not in place.
    host::Device::setMachineIdentifier("x86_64");
    host::MainQueue& queue = host::MainQueue::main();
    DemoContext context;
    context.device = Trevano::sharedTrevanoDevice();
    context.out = &out;
    context.emulator = true;
    if (!devtools::emulatorInUse()) return out.fail("the emulated backend is not in use");
    // Comes after device and out are set, since both are dereferenced while the printer is made
    // and attached.
    auto printer = makeEventPrinter(context);

    // The handler holds context by reference, so context is declared first and outlives the
    // server.
    EmulatorCommandServer server([&context](const std::string& text) {
        say(context, "command: " + text);
        devtools::sendToEmulator(text);
    });
    EmulatorCommandServer::Options serverOptions;
    serverOptions.address = devtools::emulatorAddress();
    // A port of 0 or below falls back to the backend's own setting.
    serverOptions.port = options.port > 0 ? options.port : devtools::emulatorPort();
    if (!server.start(serverOptions)) return out.fail(server.error());
    if (out.json()) {
        out.event(
            "listening",
            JsonObject().text("address", serverOptions.address).integer("port", server.port()), "");
    } else {
        std::printf("listening on %s:%d\n", serverOptions.address.c_str(), server.port());
        // Stdout is buffered in blocks when it goes to a pipe, so without the flush a script
        // waiting for this line would not see it.
        std::fflush(stdout);
    }
    // Started, so that scans and swipes work once a client has connected the sled.
    context.device->startDecoderHardware();
    context.device->startMSRHardware();

    // Captures locals by reference, which is sound only because the thread is joined before this
    // function returns.
    std::thread waiter([&signals, &queue] {
        int received = 0;
        sigwait(&signals, &received);
        queue.stop();
    });
    // Zero seconds counts as a time limit too; only a negative value serves until a signal comes.
    if (options.seconds >= 0) {
        queue.runFor(options.seconds);
    } else {
        queue.run();
    }
    // No more commands are taken from here on, while the device and the context still exist.
    server.stop();
    // Wake the signal thread if it is still waiting.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // Needed in both cases: destroying a std::thread that is still joinable ends the program.
    waiter.join();
    say(context, "stopped");
    return 0;
}

int runEmulatorSend(int port, const std::string& text, Output& out) {
    std::string reply;
    if (!sendEmulatorCommand("127.0.0.1", port, text, reply)) {
        // An empty reply can mean that no server was there or that one gave no reason, so only
        // then is the port probed. With a reply in hand the server was clearly reached.
        if (reply.empty()) {
            const std::string why = unreachable(port);
            if (!why.empty()) {
                return out.fail("cannot reach the emulator at 127.0.0.1:" + std::to_string(port) +
                                ": " + why);
            }
        }
        return out.fail("not taken" + (reply.empty() ? std::string() : ": " + reply));
    }
    return 0;
}

}  // namespace trevano::tool
