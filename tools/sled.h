#pragma once

// The byte-stream link parts of the trevano program: serving the virtual sled over a link, and
// reaching a sled served elsewhere.
//
// Addresses: "tcp:HOST:PORT", "unix:PATH" or "serial:DEVICE" (a tty or pty); a sled may also
// listen on "pty", a new pseudo-terminal whose device it names. See docs/link.md.

#include <memory>
#include <optional>
#include <string>

namespace trevano::tool {

struct SledOptions {
    std::string listen = "tcp:127.0.0.1:7878";
    // Binding a TCP address other than loopback needs this, so that a sled is never served to the
    // network by accident.
    bool allowRemote = false;
    // Scripted actions from this file; standard input when none.
    std::optional<std::string> script;
    // A sled with no scan engine, card reader or PM controller behind its protocols.
    bool bare = false;
    bool secondModel = false;
    std::string firmware = "1.6.2";
};

// trevano sled: serves the virtual sled at options.listen and runs the scripted actions until
// they end (or SIGINT or SIGTERM). Gives the program's exit status: 0 when the actions ended or
// the program was interrupted, 1 when it cannot listen, 2 for a script that cannot be read or has
// a bad line. Main thread, with the main queue on the real clock; it drives the queue itself and
// blocks SIGINT and SIGTERM while it runs, taking them through a thread of its own.
int runSled(const SledOptions& options);

// trevano --connect ADDRESS: opens the link to a sled served at `address`; while the result is
// kept, the sled appears in the host accessory layer as if plugged into this phone. Gives none,
// and sets *error to one line, when the address is malformed or the connect is refused. The link
// reconnects after a dropped connection, trying every 0.25 s (the sled then plugs in again). Any
// thread; the sled's events reach the main queue, which must be on the real clock.
std::shared_ptr<void> connectSled(const std::string& address, std::string* error);

}  // namespace trevano::tool
