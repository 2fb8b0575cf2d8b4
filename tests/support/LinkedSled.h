#pragma once

// A virtual sled reached the way an application reaches one: plugged into this process (the
// in-process link), or served over a real byte stream (a Unix socket, TCP on loopback, or a pty)
// by a StreamLinkServer in this process and reached through the phone's StreamLink. Both ends
// share the main queue, so a test drives them both.
//
// On the virtual clock, time may only move while nothing is on its way across the stream;
// runFor and runUntil therefore run the main queue in small steps of virtual time and, between
// steps, wait (on the real clock, capped only as a guard against a hang) until both ends are
// quiet. The ends' threads move the bytes and the host layer offers no hook that tells when they
// are done (their sockets are theirs, and on the virtual clock the queue never waits), so that
// wait spins, yielding the processor to those threads.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "sim/VirtualSled.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/StreamLink.h"
#include "trevano_devtools/StreamLinkServer.h"

namespace trevano::testing {

enum class Transport { InProcess, Unix, Tcp, Pty };

inline const char* transportName(Transport t) {
    switch (t) {
        case Transport::InProcess:
            return "InProcess";
        case Transport::Unix:
            return "Unix";
        case Transport::Tcp:
            return "Tcp";
        case Transport::Pty:
            return "Pty";
    }
    return "?";
}

class LinkedSled {
public:
    // A safety net against a hang, never a timing: a healthy link settles in microseconds.
    static constexpr std::chrono::seconds kHangGuard{30};
    static constexpr double kStep = 0.005;

    explicit LinkedSled(Transport transport, sim::SledConfig config = {},
                        host::StreamLinkOptions options = reconnecting())
        : transport_(transport) {
        if (transport != Transport::InProcess) {
            std::string error;
            server_ = host::StreamLinkServer::listen(listenAddress(), &error);
            if (!server_) {
                ADD_FAILURE() << "listen: " << error;
                return;
            }
        }
        sled_ = std::make_unique<sim::VirtualSled>(std::move(config));
        if (server_) {
            sled_->setPort(sim::linkPort(*server_));
            std::string error;
            link_ = host::StreamLink::connect(server_->address(), options, &error);
            if (!link_) ADD_FAILURE() << "connect: " << error;
        }
    }

    ~LinkedSled() {
        link_.reset();  // the phone's end first: its accessory leaves the phone
        sled_.reset();  // then the sled, which is plugged into the server
        server_.reset();
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }

    // Reconnects quickly, so that a test that drops the connection gets it back at once.
    static host::StreamLinkOptions reconnecting() {
        host::StreamLinkOptions options;
        options.reconnect = true;
        options.retryInterval = 0.01;
        return options;
    }

    sim::VirtualSled& sled() { return *sled_; }
    sim::VirtualSled* operator->() { return sled_.get(); }
    host::StreamLinkServer* server() { return server_.get(); }
    host::StreamLink* link() { return link_.get(); }
    Transport transport() const { return transport_; }
    bool linked() const { return transport_ != Transport::InProcess; }

    // Whether nothing is on its way between the two ends.
    bool quiet() const {
        if (!server_ || !link_) return true;
        const host::StreamTraffic phone = link_->traffic();
        const host::StreamTraffic sled = server_->traffic();
        return !phone.pending && !sled.pending && phone.bytesWritten == sled.bytesRead &&
               sled.bytesWritten == phone.bytesRead;
    }

    // Runs the main queue for `seconds` of queue time.
    void runFor(double seconds) { drive(seconds, nullptr); }
    // Runs it until `done` holds, for at most `seconds` of queue time; gives `done`.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        return drive(seconds, &done);
    }

private:
    std::string listenAddress() {
        switch (transport_) {
            case Transport::Unix: {
                std::string pattern =
                    (std::filesystem::temp_directory_path() / "trevano-link.XXXXXX").string();
                if (::mkdtemp(pattern.data())) directory_ = pattern;
                return "unix:" + directory_ + "/sled.sock";
            }
            case Transport::Tcp:
                return "tcp:127.0.0.1:0";
            case Transport::Pty:
                return "pty";
            case Transport::InProcess:
                break;
        }
        return {};
    }

    bool drive(double seconds, const std::function<bool()>* done) {
        host::MainQueue& queue = host::MainQueue::main();
        auto holds = [done] { return done && (*done)(); };
        if (!linked()) {
            if (done) return queue.runUntil(*done, seconds);
            queue.runFor(seconds);
            return true;
        }
        const double end = queue.now() + seconds;
        const auto guard = std::chrono::steady_clock::now() + kHangGuard;
        for (;;) {
            while (queue.runOnce() > 0) {
                if (holds()) return true;
            }
            if (holds()) return true;
            if (!quiet()) {
                if (std::chrono::steady_clock::now() > guard) {
                    ADD_FAILURE() << "the link never went quiet";
                    return false;
                }
                std::this_thread::yield();
                continue;
            }
            const double left = end - queue.now();
            if (left <= 0.0) return done ? holds() : true;
            queue.runFor(std::min(kStep, left));
            if (holds()) return true;
        }
    }

    Transport transport_;
    std::string directory_;
    std::unique_ptr<host::StreamLinkServer> server_;
    std::unique_ptr<sim::VirtualSled> sled_;
    std::unique_ptr<host::StreamLink> link_;
};

}  // namespace trevano::testing
