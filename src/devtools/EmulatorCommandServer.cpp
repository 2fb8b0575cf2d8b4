#include "trevano_devtools/EmulatorCommandServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {

using Clock = std::chrono::steady_clock;

// Lines handed to the main queue and not yet handled; counted down when the task ends, run or
// dropped by the queue.
struct Waiting {
    std::mutex mutex;
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

struct Client {
    int fd;
    std::string buffer;
    Clock::time_point lastLine;  // when the last whole line came (or the connection began)
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
};

// Held by a queued line's task: takes the line off both counts when the task goes.
class WaitingLine {
public:
    WaitingLine(std::shared_ptr<Waiting> client, std::shared_ptr<Waiting> all, std::size_t bytes)
        : client_(std::move(client)), all_(std::move(all)), bytes_(bytes) {}
    ~WaitingLine() {
        for (Waiting* w : {client_.get(), all_.get()}) {
            std::lock_guard<std::mutex> lock(w->mutex);
            --w->lines;
            w->bytes -= bytes_;
        }
    }
    WaitingLine(const WaitingLine&) = delete;
    WaitingLine& operator=(const WaitingLine&) = delete;

private:
    std::shared_ptr<Waiting> client_;
    std::shared_ptr<Waiting> all_;
    std::size_t bytes_;
};

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client has gone; nothing to tell it
        sent += static_cast<std::size_t>(n);
    }
}

bool parseIPv4(const std::string& address, in_addr& out) {
    return ::inet_pton(AF_INET, address.c_str(), &out) == 1;
}

}  // namespace

EmulatorCommandServer::EmulatorCommandServer(std::function<void(const std::string&)> handler)
    : handler_(std::move(handler)) {}

EmulatorCommandServer::~EmulatorCommandServer() {
    stop();
}

bool EmulatorCommandServer::start(const Options& options) {
    stop();
    error_.clear();
    in_addr address{};
    if (!parseIPv4(options.address, address)) {
        error_ = "not an IPv4 address: " + options.address;
        return false;
    }
    const bool loopback = (ntohl(address.s_addr) >> 24) == 127;
    if (!loopback && !options.allowNonLoopback) {
        error_ = "refusing to listen on a non-loopback address: " + options.address;
        return false;
    }
    if (options.port < 0 || options.port > 65535) {
        error_ = "port out of range";
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_addr = address;
    bindTo.sin_port = htons(static_cast<std::uint16_t>(options.port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&bindTo), sizeof bindTo) != 0 ||
        ::listen(fd, 8) != 0) {
        error_ = std::string("bind: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    stopping_ = false;
    thread_ = std::thread(&EmulatorCommandServer::serve, this, options);
    return true;
}

void EmulatorCommandServer::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &wake, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
}

void EmulatorCommandServer::serve(Options options) {
    std::vector<Client> clients;
    const auto idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.idleTimeoutSeconds));
    const auto all = std::make_shared<Waiting>();
    // False, with nothing queued, when the line would pass a bound.
    const auto take = [&](Client& c, const std::string& command) {
        {
            std::scoped_lock lock(c.waiting->mutex, all->mutex);
            const std::size_t size = command.size();
            if (c.waiting->lines + 1 > options.maxQueuedLinesPerClient ||
                c.waiting->bytes + size > options.maxQueuedBytesPerClient ||
                all->lines + 1 > options.maxQueuedLines ||
                all->bytes + size > options.maxQueuedBytes) {
                return false;
            }
            for (Waiting* w : {c.waiting.get(), all.get()}) {
                ++w->lines;
                w->bytes += size;
            }
        }
        auto line = std::make_shared<WaitingLine>(c.waiting, all, command.size());
        auto handler = handler_;
        host::MainQueue::main().post([handler, command, line] { handler(command); });
        return true;
    };
    const auto refuse = [&](Client& c) {
        host::Log::write("EmulatorCommandServer: dropped a client: too many commands waiting");
        sendAll(c.fd, "ERROR too many commands waiting\n");
    };
    while (!stopping_) {
        std::vector<pollfd> fds;
        fds.push_back({wakeFds_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
        if (stopping_) break;

        const auto now = Clock::now();
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            bool open = true;
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
                char chunk[4096];
                const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    c.buffer.append(chunk, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    open = false;  // closed: a last line without "\n" still counts
                    if (!c.buffer.empty() && c.buffer.size() <= options.maxCommandLength) {
                        if (take(c, c.buffer)) {
                            sendAll(c.fd, "OK\n");
                        } else {
                            refuse(c);
                        }
                    }
                    c.buffer.clear();
                }
                for (std::size_t at; open && (at = c.buffer.find('\n')) != std::string::npos;) {
                    std::string line = c.buffer.substr(0, at);
                    c.buffer.erase(0, at + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.size() > options.maxCommandLength) {
                        sendAll(c.fd, "ERROR command too long\n");
                        open = false;
                    } else if (take(c, line)) {
                        c.lastLine = now;
                        sendAll(c.fd, "OK\n");
                    } else {
                        refuse(c);
                        open = false;
                    }
                }
                if (open && c.buffer.size() > options.maxCommandLength) {
                    sendAll(c.fd, "ERROR command too long\n");
                    open = false;
                }
            }
            if (open && now - c.lastLine > idle) open = false;
            if (open) {
                kept.push_back(std::move(c));
            } else {
                ::close(c.fd);
            }
        }
        clients = std::move(kept);
        // Accepted after the walk above, which reads the poll results of the earlier clients.
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (static_cast<int>(clients.size()) >= options.maxClients) {
                    sendAll(fd, "ERROR busy\n");
                    ::close(fd);
                } else {
                    clients.push_back({fd, {}, Clock::now()});
                }
            }
        }
    }
    for (const Client& c : clients) ::close(c.fd);
}

bool sendEmulatorCommand(const std::string& address, int port, const std::string& command,
                         std::string& reply, double timeoutSeconds) {
    reply.clear();
    in_addr ip{};
    if (!parseIPv4(address, ip) || port <= 0 || port > 65535) return false;
    if (command.find('\n') != std::string::npos) return false;  // one line is one command
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeoutSeconds);
    tv.tv_usec = static_cast<suseconds_t>((timeoutSeconds - static_cast<double>(tv.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = ip;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (ok) sendAll(fd, command + "\n");
    while (ok && reply.find('\n') == std::string::npos && reply.size() < 256) {
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (const auto at = reply.find('\n'); at != std::string::npos) reply.erase(at);
    return ok && reply == "OK";
}

}  // namespace trevano
