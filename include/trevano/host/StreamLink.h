#pragma once

// The phone side of a link to a sled served over a byte stream (a TCP or Unix-domain socket, or a
// serial device), for an application on Linux that talks to a sled outside its own process.
//
// Addresses: "tcp:HOST:PORT", "unix:PATH" or "serial:DEVICE".
//
// Threading: connect and the destructor may be called from any thread. Reading and writing run
// on the link's own thread; the accessory it attaches, its bytes and its plug and unplug reach
// the phone side through AccessoryManager::shared(), whose events arrive on the main queue.

#include <memory>
#include <string>

namespace trevano::host {

class StreamLink {
public:
    // Connects to `address`. The sled the peer serves is attached to AccessoryManager::shared()
    // when the peer announces it and detached when the peer unplugs it or the connection drops.
    // Gives none, and sets *error to one line, when the address is malformed or the connect fails.
    static std::unique_ptr<StreamLink> connect(const std::string& address,
                                               std::string* error = nullptr);

    // Closes the connection; an attached accessory is detached.
    ~StreamLink();
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    bool isConnected() const;

private:
    StreamLink();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trevano::host
