#pragma once

// The sled's end of the byte-stream link (trevano/host/StreamLink.h has the phone's end, the
// addresses and the threading). A developer tool: applications are phones, so it is in the
// devtools library, not in the SDK's.

#include <cstdint>
#include <memory>
#include <string>

#include "trevano/host/Accessory.h"
#include "trevano/host/StreamLink.h"

namespace trevano::host {

struct StreamLinkServerOptions {
    // Binding a TCP address other than loopback needs this, so that a sled is never served to the
    // network by accident.
    bool allowRemote = false;
    // A greeted phone on a socket from which nothing at all (not even its keep-alive) has come
    // for this many seconds (real time) is dropped, so that a phone gone silent cannot hold the
    // one slot; the next phone that connects is then served. 0: never. (On a serial device or pty
    // a new phone's hello is served anyway.)
    double silenceTimeout = 30.0;
};

class StreamLinkServer {
public:
    // Listens on `address` (port 0: a free one; "pty": a new pseudo-terminal). Gives none, and
    // sets *error to one line, when the address is malformed, refused or in use. Serves one phone
    // at a time: a second phone that connects meanwhile is turned away. Any thread.
    static std::unique_ptr<StreamLinkServer> listen(const std::string& address,
                                                    std::string* error = nullptr);
    static std::unique_ptr<StreamLinkServer> listen(const std::string& address,
                                                    const StreamLinkServerOptions& options,
                                                    std::string* error = nullptr);

    // Detaches the accessory (its link hears its sessions close), ends the connection, stops the
    // thread and removes a Unix socket it made. Main thread.
    ~StreamLinkServer();
    StreamLinkServer(const StreamLinkServer&) = delete;
    StreamLinkServer& operator=(const StreamLinkServer&) = delete;

    // Where a phone connects: the listening address with the port chosen for port 0, or the
    // device of a new pseudo-terminal ("serial:/dev/pts/N"). Any thread.
    const std::string& address() const;

    // The device side, shaped as AccessoryManager's: attaching plugs the accessory into the phone
    // connected now and into every phone that connects later; detaching unplugs it. One accessory
    // at a time: attaching another detaches the first. Session openings, closings and the phone's
    // writes reach `link` on the main queue; Accessory::deliver sends to the phone. Main thread.
    std::shared_ptr<Accessory> attach(AccessoryInfo info, std::shared_ptr<AccessoryLink> link);
    void detach(const std::shared_ptr<Accessory>& accessory);

    // Whether a phone is connected (greeting done). Any thread.
    bool isConnected() const;
    // Connections made so far. Any thread.
    std::uint64_t connections() const;
    // Ends the current connection as a broken stream would (the phone sees an unplug); the next
    // phone that connects is served. Any thread.
    void dropConnection();
    // Ends the connection of the phone whose writes the device model is hearing now (not one that
    // connected since), saying `why` in the log line; what else that phone sent is not heard.
    // Main thread, from the device model.
    void dropConnection(const std::string& why);
    // Any thread.
    StreamTraffic traffic() const;

private:
    struct Impl;
    explicit StreamLinkServer(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace trevano::host
