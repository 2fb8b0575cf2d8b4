/*
 * Turns a textual address into a non-blocking descriptor and moves raw bytes over it, for TCP and
 * Unix sockets, serial devices and, when listening, a new pseudo-terminal. An address passes
 * through parseAddress first, since later steps rely on its length check. The phone side goes on
 * with openStream, the sled side with listenOn and, for sockets, acceptStream. A Stream records
 * whether it is a socket, which decides how writeSome sends. Descriptors are held in Fd objects
 * throughout, so an early return closes what was opened.
 */
#include "host/link/Transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace trevano::host::link {

// Takes ownership of `fd` and closes the one held before; a negative value means none. The
// argument must not be the descriptor already held, which would be closed and then kept.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// Reads errno, so it has to be called before any other call can change it.
std::string lastError() {
    return std::strerror(errno);
}

// ---- Addresses

std::string Address::text() const {
    switch (kind) {
        case Kind::Tcp: {
            // An IPv6 host has colons of its own, so it is put in brackets: "::1" with port 7000
            // gives "tcp:[::1]:7000", which parseAddress takes apart again into the same host and
            // port.
            const bool v6 = host.find(':') != std::string::npos;
            return "tcp:" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
        }
        case Kind::Unix:
            return "unix:" + path;
        case Kind::Serial:
            return "serial:" + path;
        case Kind::NewPty:
            return "pty";
    }
    return {};
}

std::optional<Address> parseAddress(const std::string& text, bool listening, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Address> {
        if (error) *error = "bad address \"" + text + "\": " + why;
        return std::nullopt;
    };
    Address address;
    // Handled ahead of the search for a colon, which "pty" does not have. When connecting, the
    // same text falls through to the error below.
    if (listening && text == "pty") {
        address.kind = Address::Kind::NewPty;
        return address;
    }
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return fail(listening ? "expected tcp:HOST:PORT, unix:PATH, serial:DEVICE or pty"
                              : "expected tcp:HOST:PORT, unix:PATH or serial:DEVICE");
    }
    const std::string scheme = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    if (scheme == "unix" || scheme == "serial") {
        if (rest.empty()) return fail("no path");
        // The system calls take the path as a C string and would stop at the NUL, opening a
        // different path from the one given.
        if (rest.find('\0') != std::string::npos) return fail("a NUL byte in the path");
        address.kind = scheme == "unix" ? Address::Kind::Unix : Address::Kind::Serial;
        address.path = rest;
        // The comparison includes equality to leave room for the terminating NUL: with the
        // 108-byte sun_path of Linux, 107 bytes is the longest path. unixAddress copies without a
        // check of its own because of this.
        if (address.kind == Address::Kind::Unix && rest.size() >= sizeof(sockaddr_un{}.sun_path)) {
            return fail("the path is longer than a Unix socket allows");
        }
        return address;
    }
    if (scheme != "tcp") return fail("unknown kind \"" + scheme + "\"");
    // The last colon separates the port, so the colons inside an IPv6 host stay with the host:
    // "[::1]:80" splits into "[::1]" and "80", and the brackets are removed below.
    const auto portColon = rest.rfind(':');
    if (portColon == std::string::npos) return fail("expected tcp:HOST:PORT");
    std::string host = rest.substr(0, portColon);
    const std::string port = rest.substr(portColon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) return fail("no host");
    // The order matters: with one to five digits and nothing else, std::stoul can neither throw
    // nor overflow, and the largest value it can give here, 99999, is caught by the range test.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
        return fail("the port must be a number from 0 to 65535");
    }
    // On a listening socket, port 0 asks the system to choose a free port; there is nothing to
    // connect to at port 0.
    if (!listening && std::stoul(port) == 0) return fail("port 0 is for listening only");
    address.kind = Address::Kind::Tcp;
    address.host = host;
    address.port = static_cast<std::uint16_t>(std::stoul(port));
    return address;
}

// ---- Waking

Wake::Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Adds one to the eventfd's counter, which makes the descriptor readable for a poll. The result
// can be ignored: a non-blocking write is refused only when the counter is full, and then it is
// readable anyway.
void Wake::notify() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(fd_.get(), &one, sizeof one);
}

// One read sets the counter back to zero, so any number of notifications before it count as one
// wake-up. Without a notification the read returns at once, as the descriptor is non-blocking.
void Wake::drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto ignored = ::read(fd_.get(), &count, sizeof count);
}

// ---- Helpers

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// A name can resolve to several addresses, IPv4 and IPv6 alike, and the list keeps them in the
// order the resolver prefers. Failures come as the resolver's own codes, hence gai_strerror rather
// than lastError.
AddrInfoList resolve(const Address& address, bool passive, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(address.port);
    const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        if (error) *error = ::gai_strerror(rc);
        return nullptr;
    }
    return AddrInfoList(list);
}

bool isLoopback(const sockaddr* sa) {
    // Copied out rather than cast: a sockaddr need not be aligned for the wider types (armhf).
    if (sa->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, sa, sizeof in);
        return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, sa, sizeof in6);
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// The structure starts zeroed, so the copied path ends in a NUL without one being written.
sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    std::memcpy(sun.sun_path, path.data(), path.size());  // length checked by parseAddress
    return sun;
}

// Gives true on any event, including an error or hang-up, so the caller still has to ask what
// happened. False covers both the timeout and a failed poll.
bool waitFor(int fd, short events, double timeout) {
    pollfd p{fd, events, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        // Worked out anew on each round, so that a signal interrupting the poll does not start the
        // timeout over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Kept at zero or above because poll takes a negative timeout as waiting forever.
        const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Connects a non-blocking socket, waiting at most `timeout`; gives 0 or an errno value.
int connectSocket(int fd, const sockaddr* sa, socklen_t length, double timeout) {
    if (::connect(fd, sa, length) == 0) return 0;
    if (errno != EINPROGRESS && errno != EAGAIN) return errno;
    if (!waitFor(fd, POLLOUT, timeout)) return ETIMEDOUT;
    // A descriptor that became ready only says that the attempt is over. SO_ERROR tells how it
    // ended: 0 when connected, otherwise the errno value of the failure, such as ECONNREFUSED.
    int soError = 0;
    socklen_t size = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0) return errno;
    return soError;
}

// Switches off echo, line editing and the special meaning of control characters, any of which
// would alter binary frames. The existing settings are read first and modified, so the line speed
// stays as it was configured.
bool makeRaw(int fd, std::string* error) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        if (error) *error = "not a terminal (" + lastError() + ")";
        return false;
    }
    ::cfmakeraw(&tio);
    // A read is satisfied by a single byte and no timer runs, so short frames are not held back
    // until more bytes arrive.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (error) *error = lastError();
        return false;
    }
    return true;
}

// Small frames then leave at once instead of waiting for earlier data to be acknowledged. A
// failure costs only delay, so it is not reported.
void setNoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// ---- Phone side

std::optional<Stream> openStream(const Address& address, double timeout, std::string* error) {
    switch (address.kind) {
        case Address::Kind::Tcp: {
            AddrInfoList list = resolve(address, false, error);
            if (!list) return std::nullopt;
            int lastErrno = ECONNREFUSED;
            // Addresses are tried in turn until one connects, and the error reported is that of
            // the last one. The timeout applies to each attempt: two addresses that do not answer
            // take twice as long. A failed socket is closed at the end of its round.
            for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
                Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               ai->ai_protocol));
                if (!fd) {
                    lastErrno = errno;
                    continue;
                }
                lastErrno = connectSocket(fd.get(), ai->ai_addr, ai->ai_addrlen, timeout);
                if (lastErrno == 0) {
                    setNoDelay(fd.get());
                    return Stream{std::move(fd), true};
                }
            }
            if (error) *error = std::strerror(lastErrno);
            return std::nullopt;
        }
        case Address::Kind::Unix: {
            Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            const sockaddr_un sun = unixAddress(address.path);
            // When the socket could not be created errno still holds the reason, since building
            // the address makes no system call.
            const int rc = fd ? connectSocket(fd.get(), reinterpret_cast<const sockaddr*>(&sun),
                                              sizeof sun, timeout)
                              : errno;
            if (rc != 0) {
                if (error) *error = std::strerror(rc);
                return std::nullopt;
            }
            return Stream{std::move(fd), true};
        }
        case Address::Kind::Serial: {
            // O_NOCTTY keeps the device from becoming the process's controlling terminal, and
            // O_NONBLOCK keeps the open from waiting for a carrier signal.
            Fd fd(::open(address.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            if (!fd) {
                if (error) *error = lastError();
                return std::nullopt;
            }
            if (!makeRaw(fd.get(), error)) return std::nullopt;
            ::tcflush(fd.get(), TCIOFLUSH);  // nothing of an earlier user's conversation
            return Stream{std::move(fd), false};
        }
        case Address::Kind::NewPty:
            break;
    }
    if (error) *error = "a phone cannot connect to a new pty";
    return std::nullopt;
}

// ---- Sled side

std::optional<Listening> listenOn(const Address& address, bool allowRemote, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Listening> {
        if (error) *error = why;
        return std::nullopt;
    };
    Listening out;
    switch (address.kind) {
        case Address::Kind::Tcp: {
            AddrInfoList list = resolve(address, true, error);
            if (!list) return std::nullopt;
            // Every resolved address has to be loopback, though only the first is bound below. The
            // test comes before the socket is made, so a refused address is never open, even
            // briefly.
            if (!allowRemote) {
                for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
                    if (!isLoopback(ai->ai_addr)) {
                        return fail(
                            "not a loopback address; serving a sled to the network needs "
                            "--allow-remote");
                    }
                }
            }
            const addrinfo* ai = list.get();
            Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           ai->ai_protocol));
            if (!fd) return fail(lastError());
            // Lets a restarted server bind its port again while connections of the previous run
            // are still in TIME_WAIT.
            const int one = 1;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd.get(), 4) != 0) {
                return fail(lastError());
            }
            // The address is read back because the requested port may have been 0; out.bound then
            // carries the port the system chose. The numeric flags keep getnameinfo from looking
            // up names and make the port text fit for atoi.
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &size);
            char host[NI_MAXHOST];
            char port[NI_MAXSERV];
            if (::getnameinfo(reinterpret_cast<sockaddr*>(&bound), size, host, sizeof host, port,
                              sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
                return fail("cannot tell the bound address");
            }
            out.fd = std::move(fd);
            out.accepts = true;
            out.bound.kind = Address::Kind::Tcp;
            out.bound.host = host;
            out.bound.port = static_cast<std::uint16_t>(std::atoi(port));
            return out;
        }
        case Address::Kind::Unix: {
            Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!fd) return fail(lastError());
            const sockaddr_un sun = unixAddress(address.path);
            struct stat st {};
            // lstat does not follow links, so a symbolic link, even to a socket, counts as a file
            // in the way and is left alone.
            if (::lstat(address.path.c_str(), &st) == 0) {
                if (!S_ISSOCK(st.st_mode)) return fail("a file that is not a socket is in the way");
                // A socket nobody listens on is left over from a server that went: replace it.
                Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
                const int rc = connectSocket(probe.get(), reinterpret_cast<const sockaddr*>(&sun),
                                             sizeof sun, 1.0);
                // A completed connection means a live server, which sees the probe come and go.
                // After a refusal the old path is removed, because bind fails on a path that
                // exists.
                if (rc == 0 || rc == EAGAIN || rc == ETIMEDOUT) return fail("in use");
                ::unlink(address.path.c_str());
            }
            if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sun), sizeof sun) != 0 ||
                ::listen(fd.get(), 4) != 0) {
                return fail(lastError());
            }
            out.fd = std::move(fd);
            out.accepts = true;
            out.bound = address;
            // Closing the descriptor does not remove the socket's file, so its path is handed on.
            // It is set only after bind and listen succeeded, so a failed call never names another
            // server's file.
            out.unlinkPath = address.path;
            return out;
        }
        case Address::Kind::Serial: {
            Fd fd(::open(address.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            if (!fd) return fail(lastError());
            if (!makeRaw(fd.get(), error)) return std::nullopt;
            ::tcflush(fd.get(), TCIOFLUSH);
            // This descriptor carries the bytes itself, so there is no connection to accept and
            // out.accepts is not set.
            out.fd = std::move(fd);
            out.bound = address;
            return out;
        }
        case Address::Kind::NewPty: {
            Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            // The slave side cannot be opened until grantpt and unlockpt have succeeded, so both
            // come before its name is used.
            if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
                return fail(lastError());
            }
            char name[128];
            if (::ptsname_r(master.get(), name, sizeof name) != 0) return fail(lastError());
            {
                // Raw from the start, so that the phone's first bytes are not edited as a line.
                Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
                if (!slave || !makeRaw(slave.get(), error)) {
                    return std::nullopt;
                }
            }
            // The existing flags are read first so that setting O_NONBLOCK does not clear the
            // others.
            const int flags = ::fcntl(master.get(), F_GETFL);
            ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
            out.fd = std::move(master);
            // Reported as a serial address with the slave's path, which is what the phone has to
            // open: text() gives, for example, "serial:/dev/pts/3".
            out.bound.kind = Address::Kind::Serial;
            out.bound.path = name;
            return out;
        }
    }
    return fail("unknown address kind");
}

// Gives none for any failure, including that no connection is waiting. The flags are passed
// explicitly because on Linux an accepted socket does not inherit non-blocking mode from the
// listening one.
std::optional<Stream> acceptStream(int listeningFd) {
    Fd fd(::accept4(listeningFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return std::nullopt;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // Asks for the socket's own address, whose family is the same as the peer's. Unix sockets are
    // left out, as TCP_NODELAY means nothing to them.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        (peer.ss_family == AF_INET || peer.ss_family == AF_INET6)) {
        setNoDelay(fd.get());
    }
    return Stream{std::move(fd), true};
}

// Gives the number of bytes read, 0 at the end of the stream, or -1 with errno set; EAGAIN then
// means only that nothing has arrived yet. Interrupted reads are repeated here, so callers do not
// meet EINTR.
long readSome(const Stream& stream, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const long n = ::read(stream.fd.get(), buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

long writeSome(const Stream& stream, const std::uint8_t* data, std::size_t size) {
    for (;;) {
        // Writing to a socket whose peer has gone would raise SIGPIPE and by default end the
        // process; MSG_NOSIGNAL turns that into an EPIPE error. send works only on sockets, so
        // terminals go through write. Either may take fewer bytes than asked, and the caller has
        // to keep the rest.
        const long n = stream.socket ? ::send(stream.fd.get(), data, size, MSG_NOSIGNAL)
                                     : ::write(stream.fd.get(), data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace trevano::host::link
