#pragma once

// What both ends of a link do on their thread with one connection: the greeting, reading frames
// and writing what waits in the outbox.
//
// Threading: the link's thread (the greeting also on the thread that connects).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/link/Frames.h"
#include "host/link/Queues.h"
#include "host/link/Transport.h"

namespace trevano::host::link {

inline constexpr std::size_t kReadSize = 64 * 1024;

// The phone's side of the greeting: sends its hello and waits for the sled's, at most `timeout`
// seconds or until `stop` is set (looked at whenever `wake` is notified; both may be none). Frames
// that came along with the sled's hello are appended to `early`; when bytes right after a good
// hello break the framing, the greeting still succeeds and *broken says why (the caller then drops
// the connection as it would later on).
bool greetSled(const Stream& stream, FrameReader& reader, double timeout, Wake* wake,
               const std::atomic<bool>* stop, std::vector<Frame>& early, std::string& broken,
               std::atomic<std::uint64_t>& written, std::atomic<std::uint64_t>& read,
               std::string* error);

// Checks a peer's hello; `peer` is the role it must have.
bool checkHello(const Frame& frame, Role peer, std::string* error);

enum class ReadResult { Frames, Again, Closed, Failed };

// Reads once and cuts what came into frames; `count` is the number of bytes read. The caller counts
// them as read only once it has handed the frames on, so that an end that looks idle is idle.
ReadResult readFrames(const Stream& stream, FrameReader& reader, std::vector<Frame>& frames,
                      std::size_t& count, std::string* error);

// Writes what the outbox holds, as far as the stream takes it now; false (with *error) when the
// stream failed.
bool writeOutbox(const Stream& stream, Outbox& outbox, std::atomic<std::uint64_t>& written,
                 std::string* error);

}  // namespace trevano::host::link
