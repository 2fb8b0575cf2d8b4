#pragma once

// The frames of the byte-stream link (docs/link.md): one small framing that carries an
// accessory's identity, its plug and unplug, the phone's session openings and closings and the
// bytes of every protocol over one stream.
//
//     frame   = type (1 byte) | length (2 bytes, big-endian) | payload (length bytes)
//
// Threading: plain values and functions; a FrameReader belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trevano/host/Accessory.h"
#include "trevano/host/Bytes.h"

namespace trevano::host::link {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 3;
inline constexpr std::size_t kMaxPayload = 0xFFFF;
// Plug id and protocol index in front of the bytes of a data frame.
inline constexpr std::size_t kDataOverhead = 5;
inline constexpr std::size_t kMaxDataPerFrame = kMaxPayload - kDataOverhead;
// Identity texts and protocol strings are sent with a one-byte length.
inline constexpr std::size_t kMaxText = 0xFF;

enum class FrameType : std::uint8_t {
    Hello = 1,   // both ways, first: "TRVL", version, role
    Plug = 2,    // sled to phone: plug id, identity, protocol strings
    Unplug = 3,  // sled to phone: plug id
    Open = 4,    // phone to sled: plug id, protocol index
    Close = 5,   // phone to sled: plug id, protocol index
    Data = 6,    // both ways: plug id, protocol index, one or more bytes
};

enum class Role : std::uint8_t { Phone = 'P', Sled = 'S' };

// The phone's keep-alive is a close frame for this plug id, which no sled gives: every sled
// ignores a frame for a plug other than its current one, so a sled that knows nothing of
// keep-alives takes it too.
inline constexpr std::uint32_t kKeepAlivePlug = 0xFFFFFFFF;
Bytes encodeKeepAlive();

struct Frame {
    FrameType type = FrameType::Hello;
    std::uint8_t version = 0;   // Hello
    Role role = Role::Phone;    // Hello
    std::uint32_t plug = 0;     // every type but Hello
    std::uint8_t protocol = 0;  // Open, Close, Data: index into the plug's protocol strings
    AccessoryInfo info;         // Plug
    Bytes data;                 // Data
};

// About the memory a frame takes while it waits for the main queue (MainPump's bound).
std::size_t weight(const Frame& frame);

Bytes encodeHello(Role role);
// None when a text or protocol string is longer than kMaxText (or a protocol string is empty),
// or there are more than 255 protocol strings; *error says which.
std::optional<Bytes> encodePlug(std::uint32_t plug, const AccessoryInfo& info,
                                std::string* error = nullptr);
Bytes encodeUnplug(std::uint32_t plug);
Bytes encodeOpen(std::uint32_t plug, std::uint8_t protocol);
Bytes encodeClose(std::uint32_t plug, std::uint8_t protocol);
// Appends data frames carrying `size` bytes (several frames past kMaxDataPerFrame) to `out`.
void appendData(Bytes& out, std::uint32_t plug, std::uint8_t protocol, const std::uint8_t* data,
                std::size_t size);

// Cuts a stream into frames. Bytes may come in pieces of any size; a frame is handed on once it
// is whole. It holds at most one frame's bytes. A malformed frame (unknown type, a payload whose
// size or content does not fit its type) fails the reader for good: the stream cannot be trusted
// past it.
class FrameReader {
public:
    // Takes `size` bytes and appends the frames they complete to `frames`. Gives false, with
    // *error set to one line, once the stream is malformed; later calls then give false at once.
    bool feed(const std::uint8_t* data, std::size_t size, std::vector<Frame>& frames,
              std::string* error = nullptr);
    bool failed() const { return failed_; }
    // Bytes held of an incomplete frame.
    std::size_t pending() const { return buffer_.size(); }
    void reset();

private:
    bool parse(std::vector<Frame>& frames, std::string* error);

    Bytes buffer_;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace trevano::host::link
