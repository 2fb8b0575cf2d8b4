#pragma once

// A link to a sled over a byte stream (a TCP or Unix-domain socket, or a serial device), so that
// an application on Linux can talk to a sled outside its own process. Its framing is described in
// docs/link.md.
//
// Addresses: "tcp:HOST:PORT", "unix:PATH" or "serial:DEVICE"; a sled may also listen on "pty", a
// new pseudo-terminal whose device ("serial:/dev/pts/N") the phone then opens.
//
// Two ends:
//
// - StreamLink, the phone's end: it connects to a sled served elsewhere, and the sled appears in
//   AccessoryManager::shared() as if plugged into this phone.
// - StreamLinkServer, the sled's end (trevano_devtools/StreamLinkServer.h, in the devtools): a
//   device model (the virtual sled) attaches to it instead of to AccessoryManager::shared(), and
//   it serves that accessory to the phone that connects.
//
// Threading: each end reads and writes on a thread of its own, never on the main queue's. What
// the peer sends is handed to the main queue, one frame per turn, in the order it came: the
// accessory's plug and unplug, its sessions' bytes. A dropped connection is an unplug; a new
// connection is a plug.

#include <cstdint>
#include <memory>
#include <string>

#include "trevano/host/Accessory.h"

namespace trevano::host {

// Bytes that crossed the current connection so far (0 and 0 between connections), and whether
// anything is on its way inside this end: bytes waiting to be written, frames waiting for the
// main queue, or (phone's end, with reconnect on) a connection being made again. Two ends whose
// counts match each other's and that have nothing pending are quiet: tests on the virtual clock
// let time move only then.
struct StreamTraffic {
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesRead = 0;
    bool pending = false;
};

struct StreamLinkOptions {
    // After a dropped connection, connect again every `retryInterval` seconds (real time) until a
    // connection is made or the link is destroyed. Off: a dropped connection stays dropped.
    bool reconnect = false;
    double retryInterval = 1.0;
    // How long a connect, with the greeting of both ends, may take (real time).
    double connectTimeout = 5.0;
    // After this many seconds (real time) in which the phone wrote nothing, it sends a keep-alive,
    // so that a sled that drops silent phones (StreamLinkServerOptions::silenceTimeout) keeps an
    // idle one. Keep it well under the sled's timeout.
    double keepAliveInterval = 5.0;
};

class StreamLink {
public:
    // Connects to `address` and exchanges the greeting, blocking the calling thread until done,
    // refused or the connect timeout. The sled the peer serves is attached to
    // AccessoryManager::shared() when the peer announces it and detached when the peer unplugs it
    // or the connection drops. Gives none, and sets *error to one line, when the address is
    // malformed, the connect fails or the peer does not speak the link. Any thread.
    static std::unique_ptr<StreamLink> connect(const std::string& address,
                                               std::string* error = nullptr);
    static std::unique_ptr<StreamLink> connect(const std::string& address,
                                               const StreamLinkOptions& options,
                                               std::string* error = nullptr);

    // Whether `address` is well formed for a connect, or for listening ("pty" too), without
    // connecting; sets *error to the line connect or listen would give. Any thread.
    static bool isWellFormedAddress(const std::string& address, bool listening,
                                    std::string* error = nullptr);

    // Closes the connection and stops the link's thread; an attached accessory is detached. A
    // reconnect in progress is waited for (at most the connect timeout). Any thread.
    ~StreamLink();
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    // Whether a connection is up (greeting done, not dropped since). Any thread.
    bool isConnected() const;
    // Ends the current connection as a broken stream would: the accessory is unplugged, and with
    // reconnect on the link connects again. Any thread.
    void dropConnection();
    // The address connected to. Any thread.
    const std::string& address() const;
    // Any thread.
    StreamTraffic traffic() const;

private:
    struct Impl;
    explicit StreamLink(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace trevano::host
