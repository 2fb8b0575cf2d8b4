/*
 * Carries out the greeting that begins a connection, then moves bytes between a stream and the
 * link threads' frames and outbox. greetSled is the phone's side: it writes a hello, reads until
 * the first frame arrives and lets checkHello judge it, as the server does for phones. Once
 * greeted, both ends call readFrames and writeOutbox whenever poll reports the stream ready. The
 * FrameReader used for the greeting must go on serving the same connection, because bytes after
 * the hello have already passed through it.
 */
#include "host/link/Connection.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace trevano::host::link {

// `peer` is the role the other end must have. The type is checked first, since version and role
// count only in a hello. `error` may be null when just the verdict matters.
bool checkHello(const Frame& frame, Role peer, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (frame.type != FrameType::Hello) return fail("the peer did not begin with a greeting");
    if (frame.version != kVersion) {
        return fail("the peer speaks link version " + std::to_string(frame.version) +
                    ", this end version " + std::to_string(kVersion));
    }
    if (frame.role != peer) {
        return fail(peer == Role::Sled ? "the peer is a phone, not a sled"
                                       : "the peer is a sled, not a phone");
    }
    return true;
}

// True once the sled's hello is accepted and the phone's own is fully written. Frames that came
// behind the hello go to `early`. A non-empty `broken` still comes with true: the caller starts
// the connection, hands on `early`, then drops it for that reason. `wake` and `stop` are null on
// the first connect, before there is a link thread.
bool greetSled(const Stream& stream, FrameReader& reader, double timeout, Wake* wake,
               const std::atomic<bool>* stop, std::vector<Frame>& early, std::string& broken,
               std::atomic<std::uint64_t>& written, std::atomic<std::uint64_t>& read,
               std::string* error) {
    const int wakeFd = wake ? wake->fd() : -1;
    const Bytes hello = encodeHello(Role::Phone);
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    std::vector<Frame> frames;
    for (;;) {
        // Worked out afresh each round, so partial writes and interrupted polls do not extend the
        // timeout. It is cut to whole milliseconds: 0.4 ms left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (error) *error = "no greeting from the sled";
            return false;
        }
        // POLLOUT is asked for only while some hello is unsent; a writable stream would otherwise
        // end every poll at once.
        pollfd fds[2] = {
            {stream.fd.get(), static_cast<short>(POLLIN | (sent < hello.size() ? POLLOUT : 0)), 0},
            {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (rc < 0 && errno != EINTR) {
            if (error) *error = lastError();
            return false;
        }
        if (rc <= 0) continue;
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            // Drained even when not stopping, or a wake meant for something else would keep poll
            // returning.
            wake->drain();
            if (stop && *stop) {
                if (error) *error = "stopped";
                return false;
            }
        }
        if ((fds[0].revents & POLLOUT) && sent < hello.size()) {
            const long n = writeSome(stream, hello.data() + sent, hello.size() - sent);
            if (n < 0 && errno != EAGAIN) {
                if (error) *error = lastError();
                return false;
            }
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                written += static_cast<std::uint64_t>(n);
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::size_t count = 0;
            std::string why;
            const ReadResult result = readFrames(stream, reader, frames, count, &why);
            read += count;  // the caller hands the early frames on before it looks idle again
            if (result == ReadResult::Closed && frames.empty()) {
                if (error) *error = "the sled closed the connection";
                return false;
            }
            if (result == ReadResult::Failed) {
                // A failed read may still have yielded a good hello before the bad bytes; that
                // counts as greeted.
                const bool greeted =
                    !frames.empty() && checkHello(frames.front(), Role::Sled, nullptr);
                if (!greeted) {
                    if (error) *error = "the peer does not speak the link (" + why + ")";
                    return false;
                }
                broken = why;
            } else if (result == ReadResult::Closed) {
                broken = "the sled closed the connection";
            }
            if (!frames.empty()) {
                if (!checkHello(frames.front(), Role::Sled, error)) return false;
                // If hello and plug arrive in one read, `frames` holds two and `early` gets the
                // plug.
                early.insert(early.end(), std::make_move_iterator(frames.begin() + 1),
                             std::make_move_iterator(frames.end()));
                // The rest of the hello, if the sled answered before it was all out.
                while (sent < hello.size()) {
                    const long n = writeSome(stream, hello.data() + sent, hello.size() - sent);
                    if (n < 0 && errno != EAGAIN) {
                        if (error) *error = lastError();
                        return false;
                    }
                    if (n > 0) {
                        sent += static_cast<std::size_t>(n);
                        written += static_cast<std::uint64_t>(n);
                    }
                }
                return true;
            }
        }
    }
}

// Makes one read per call; what is left makes poll report the stream again. `count` is set even
// when the framing is bad, so the caller's traffic total includes those bytes.
ReadResult readFrames(const Stream& stream, FrameReader& reader, std::vector<Frame>& frames,
                      std::size_t& count, std::string* error) {
    std::uint8_t buffer[kReadSize];
    count = 0;
    const long n = readSome(stream, buffer, sizeof buffer);
    if (n == 0) return ReadResult::Closed;
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::Again;
        if (errno == EIO) return ReadResult::Closed;  // a terminal whose other side hung up
        if (error) *error = lastError();
        return ReadResult::Failed;
    }
    count = static_cast<std::size_t>(n);
    return reader.feed(buffer, count, frames, error) ? ReadResult::Frames : ReadResult::Failed;
}

// True means the stream still works, not that the outbox is empty: what remains makes the caller
// poll for POLLOUT.
bool writeOutbox(const Stream& stream, Outbox& outbox, std::atomic<std::uint64_t>& written,
                 std::string* error) {
    std::uint8_t buffer[kReadSize];
    for (;;) {
        const std::size_t n = outbox.peek(buffer, sizeof buffer);
        if (n == 0) return true;
        const long done = writeSome(stream, buffer, n);
        if (done < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (error) *error = errno == EIO ? "the device hung up" : lastError();
            return false;
        }
        // Only what the stream took leaves the outbox: with 100 bytes peeked and 60 written, the
        // other 40 begin the next write.
        outbox.pop(static_cast<std::size_t>(done));
        written += static_cast<std::uint64_t>(done);
        if (static_cast<std::size_t>(done) < n) return true;
    }
}

}  // namespace trevano::host::link
