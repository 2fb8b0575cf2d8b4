#pragma once

// The streams the link runs over: TCP and Unix-domain sockets, serial devices and pseudo-
// terminals. Addresses are "tcp:HOST:PORT", "unix:PATH" and "serial:DEVICE"; a sled may also
// listen on "pty", a new pseudo-terminal whose device a phone then opens as "serial:DEVICE".
//
// Threading: plain functions; each descriptor is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace trevano::host::link {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct Address {
    enum class Kind { Tcp, Unix, Serial, NewPty };
    Kind kind = Kind::Tcp;
    std::string host;        // Tcp: a name or a numeric address ("[::1]" without the brackets)
    std::uint16_t port = 0;  // Tcp
    std::string path;        // Unix, Serial

    std::string text() const;
};

// Parses an address; `listening` also allows "pty". None, with *error set, when malformed.
// Errors here and below are one line that says why; the caller says where.
std::optional<Address> parseAddress(const std::string& text, bool listening, std::string* error);

// Wakes a thread that waits in poll(): an eventfd.
class Wake {
public:
    Wake();
    int fd() const { return fd_.get(); }
    void notify();
    void drain();

private:
    Fd fd_;
};

// A stream to a peer, ready for non-blocking I/O.
struct Stream {
    Fd fd;
    bool socket = false;  // sockets are written with send (no SIGPIPE), terminals with write
};

// Phone side: connects to a listening sled (a socket) or opens a serial device (raw mode, input
// flushed). Blocks the calling thread until connected, refused, or `timeout` seconds have passed.
std::optional<Stream> openStream(const Address& address, double timeout, std::string* error);

// Sled side: a listening socket, or the device a phone writes to (a serial device or the master
// of a new pseudo-terminal).
struct Listening {
    Fd fd;
    bool accepts = false;    // a listening socket: each phone is a new connection
    Address bound;           // where a phone connects: the port chosen for 0, the pty's device
    std::string unlinkPath;  // a Unix socket made here, removed when the server goes
};

// Binds and listens. A TCP address that is not on the loopback interface needs allowRemote, so
// that a sled is never offered to the network by accident. A stale Unix socket (nobody listens
// on it) is replaced; a path in use, or any other file, is refused.
std::optional<Listening> listenOn(const Address& address, bool allowRemote, std::string* error);

// Accepts one pending connection, non-blocking; none when there is none or it failed.
std::optional<Stream> acceptStream(int listeningFd);

// Non-blocking read and write; both give -1 with errno set on failure (EAGAIN: try later), and
// read gives 0 at the end of the stream. A terminal whose other side has hung up reads as EIO.
long readSome(const Stream& stream, std::uint8_t* buffer, std::size_t size);
long writeSome(const Stream& stream, const std::uint8_t* data, std::size_t size);

std::string lastError();

}  // namespace trevano::host::link
