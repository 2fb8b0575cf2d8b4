#pragma once

// A small TCP server that feeds scripted commands to the emulator from outside the process.
//
// Each command is one line (ended by "\n"; a final line without one counts when the client
// closes). The server answers "OK\n" once it has handed the command to the main queue and
// "ERROR <reason>\n" for a line longer than the limit, or one that would pass the bound of lines
// waiting for the main queue, after which it closes that connection. A connection that sends no
// whole line for the idle time-out is closed. The network work runs on the
// server's own thread: the main queue never waits for a client.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace trevano {

class EmulatorCommandServer {
public:
    struct Options {
        std::string address = "127.0.0.1";  // IPv4
        int port = 6000;                    // 0: any free port (see port())
        // Only the loopback address unless the application asks for more, in code.
        bool allowNonLoopback = false;
        std::size_t maxCommandLength = 64 * 1024;
        // Since the connection's last whole line (or its start).
        double idleTimeoutSeconds = 10.0;
        int maxClients = 8;
        // Lines handed to the main queue and not yet handled, from one client and from all: a
        // line past either bound drops its client, so that a flood cannot grow the process.
        std::size_t maxQueuedLinesPerClient = 256;
        std::size_t maxQueuedBytesPerClient = std::size_t{1} << 20;
        std::size_t maxQueuedLines = 1024;
        std::size_t maxQueuedBytes = std::size_t{4} << 20;
    };
    // `handler` runs on the main queue's thread, once per command, in arrival order.
    explicit EmulatorCommandServer(std::function<void(const std::string&)> handler);
    ~EmulatorCommandServer();
    EmulatorCommandServer(const EmulatorCommandServer&) = delete;
    EmulatorCommandServer& operator=(const EmulatorCommandServer&) = delete;

    // Binds and starts listening; false (with the reason in error()) when the address is not
    // loopback and not allowed, not an IPv4 address, or cannot be bound.
    bool start(const Options& options);
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

private:
    void serve(Options options);

    std::function<void(const std::string&)> handler_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::string error_;
};

// Sends one command to a server on `address`:`port` and waits (up to `timeoutSeconds`) for its
// answer; true when the server took it. `reply` gets the answer line.
bool sendEmulatorCommand(const std::string& address, int port, const std::string& command,
                         std::string& reply, double timeoutSeconds = 5.0);

}  // namespace trevano
