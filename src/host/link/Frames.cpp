/*
 * Turns the link's messages into bytes and cuts received bytes back into frames. Every frame is a
 * type byte, a two-byte length with the high byte first, then the payload. The encode functions
 * build whole frames, while FrameReader keeps bytes between calls to feed, because a read from the
 * stream may end in the middle of a frame. The payload layout is written out once on each side, so
 * a change to an encoder needs the matching change in FrameReader::parse.
 */
#include "host/link/Frames.h"

#include <algorithm>
#include <array>

namespace trevano::host::link {

// Estimates the memory a frame takes while it waits in a queue. sizeof(Frame) is counted even when
// there is no data, so a flood of tiny frames still adds up: a data frame with 1000 bytes weighs
// sizeof(Frame) + 1000. StreamLink calls it before moving the frame into the queue, since
// afterwards the texts and data would be gone.
std::size_t weight(const Frame& frame) {
    std::size_t bytes = sizeof(Frame) + frame.data.size();
    const AccessoryInfo& info = frame.info;
    for (const std::string* text :
         {&info.name, &info.manufacturer, &info.modelNumber, &info.serialNumber,
          &info.firmwareRevision, &info.hardwareRevision}) {
        bytes += text->size();
    }
    for (const std::string& protocol : info.protocolStrings) {
        bytes += sizeof(std::string) + protocol.size();
    }
    return bytes;
}

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'R', 'V', 'L'};
constexpr std::size_t kHelloSize = kMagic.size() + 2;

// The length covers the payload alone, not these three bytes. A payload of 300 (0x012C) is written
// as 0x01, 0x2C. Anything above 65535 would lose its upper bits here, so callers must keep the
// payload within two bytes.
void putHeader(Bytes& out, FrameType type, std::size_t payload) {
    out.push_back(static_cast<std::uint8_t>(type));
    out.push_back(static_cast<std::uint8_t>(payload >> 8));
    out.push_back(static_cast<std::uint8_t>(payload & 0xFF));
}

void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

Bytes plugAndProtocol(FrameType type, std::uint32_t plug, std::uint8_t protocol) {
    Bytes out;
    putHeader(out, type, kDataOverhead);
    put32(out, plug);
    out.push_back(protocol);
    return out;
}

// Reads a payload front to back; every read checks the bounds.
class Cursor {
public:
    // The cursor only points into the caller's bytes, so the buffer must not change while one is
    // in use.
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool u8(std::uint8_t& value) {
        if (left() < 1) return false;
        value = data_[at_++];
        return true;
    }
    bool u32(std::uint32_t& value) {
        if (left() < 4) return false;
        value = 0;
        // Undoes put32, high byte first: 00 00 01 2C gives 1 * 256 + 44 = 300.
        for (int i = 0; i < 4; ++i) value = (value << 8) | data_[at_++];
        return true;
    }
    // A text is one length byte followed by that many bytes. On failure the length byte may
    // already be consumed, so the caller has to give up on the payload rather than try again.
    bool text(std::string& value) {
        std::uint8_t length = 0;
        if (!u8(length) || left() < length) return false;
        value.assign(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return true;
    }
    std::size_t left() const { return size_ - at_; }
    const std::uint8_t* here() const { return data_ + at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char* typeName(FrameType type) {
    switch (type) {
        case FrameType::Hello:
            return "hello";
        case FrameType::Plug:
            return "plug";
        case FrameType::Unplug:
            return "unplug";
        case FrameType::Open:
            return "open";
        case FrameType::Close:
            return "close";
        case FrameType::Data:
            return "data";
    }
    return "unknown";
}

}  // namespace

Bytes encodeHello(Role role) {
    Bytes out;
    putHeader(out, FrameType::Hello, kHelloSize);
    out.insert(out.end(), kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    out.push_back(static_cast<std::uint8_t>(role));
    return out;
}

// Builds the payload apart from the result, because the header in front of it needs the final
// size. A failure therefore never hands out a partial frame.
std::optional<Bytes> encodePlug(std::uint32_t plug, const AccessoryInfo& info, std::string* error) {
    auto fail = [error](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = why;
        return std::nullopt;
    };
    // The number of protocol strings travels in one byte. A protocol's position in this list is
    // the index that open, close and data frames use for it.
    if (info.protocolStrings.size() > 0xFF) return fail("more than 255 protocol strings");
    Bytes payload;
    put32(payload, plug);
    auto text = [&payload](const std::string& value) {
        if (value.size() > kMaxText) return false;
        payload.push_back(static_cast<std::uint8_t>(value.size()));
        payload.insert(payload.end(), value.begin(), value.end());
        return true;
    };
    for (const std::string* field :
         {&info.name, &info.manufacturer, &info.modelNumber, &info.serialNumber,
          &info.firmwareRevision, &info.hardwareRevision}) {
        if (!text(*field)) return fail("an identity text is longer than 255 bytes");
    }
    payload.push_back(static_cast<std::uint8_t>(info.protocolStrings.size()));
    for (const std::string& protocol : info.protocolStrings) {
        if (protocol.empty() || !text(protocol)) {
            return fail("a protocol string is empty or longer than 255 bytes");
        }
    }
    if (payload.size() > kMaxPayload) return fail("the protocol strings are too long together");
    Bytes out;
    putHeader(out, FrameType::Plug, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes encodeUnplug(std::uint32_t plug) {
    Bytes out;
    putHeader(out, FrameType::Unplug, 4);
    put32(out, plug);
    return out;
}

Bytes encodeOpen(std::uint32_t plug, std::uint8_t protocol) {
    return plugAndProtocol(FrameType::Open, plug, protocol);
}

// A keep-alive is an ordinary close frame with a reserved plug number, so the reader needs no case
// of its own for it. That number must not be 0, which parse refuses.
Bytes encodeKeepAlive() {
    return plugAndProtocol(FrameType::Close, kKeepAlivePlug, 0);
}

Bytes encodeClose(std::uint32_t plug, std::uint8_t protocol) {
    return plugAndProtocol(FrameType::Close, plug, protocol);
}

// Splits the data over as many frames as it needs, each repeating the plug and protocol: twice
// kMaxDataPerFrame plus 10 bytes gives two full frames and one with 10. With size 0 nothing is
// appended, which matters because parse rejects a data frame without data.
void appendData(Bytes& out, std::uint32_t plug, std::uint8_t protocol, const std::uint8_t* data,
                std::size_t size) {
    while (size > 0) {
        const std::size_t take = std::min(size, kMaxDataPerFrame);
        putHeader(out, FrameType::Data, kDataOverhead + take);
        put32(out, plug);
        out.push_back(protocol);
        out.insert(out.end(), data, data + take);
        data += take;
        size -= take;
    }
}

// ---- Reading

void FrameReader::reset() {
    buffer_.clear();
    failed_ = false;
    failure_.clear();
}

// A failure sticks until reset: once the framing is broken, there is no telling where the next
// frame starts. Frames completed before the bad one stay in `frames`, so the caller can still use
// them when this returns false.
bool FrameReader::feed(const std::uint8_t* data, std::size_t size, std::vector<Frame>& frames,
                       std::string* error) {
    if (failed_) {
        if (error) *error = failure_;
        return false;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    if (parse(frames, error)) return true;
    failed_ = true;
    if (error) failure_ = *error;
    buffer_.clear();
    return false;
}

bool FrameReader::parse(std::vector<Frame>& frames, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::size_t at = 0;
    // `at` moves over whole frames and the buffer is trimmed once at the end. With an 8-byte close
    // frame and 2 more bytes, `at` goes from 0 to 8, the loop stops for want of a header, and the
    // 2 bytes stay for the next feed.
    while (buffer_.size() - at >= kHeaderSize) {
        const std::uint8_t rawType = buffer_[at];
        const std::size_t length = (std::size_t{buffer_[at + 1]} << 8) | buffer_[at + 2];
        // Checked before waiting for the payload, so that a stream of something else fails at its
        // first bad header instead of stalling on a meaningless length. A type added after Data
        // needs this bound moved.
        if (rawType < static_cast<std::uint8_t>(FrameType::Hello) ||
            rawType > static_cast<std::uint8_t>(FrameType::Data)) {
            return fail("unknown frame type " + std::to_string(rawType));
        }
        if (buffer_.size() - at - kHeaderSize < length) break;  // the rest is on its way
        Frame frame;
        frame.type = static_cast<FrameType>(rawType);
        // Limited to this frame's payload, so a wrong text length inside it cannot reach into the
        // next frame.
        Cursor in(buffer_.data() + at + kHeaderSize, length);
        const std::string bad = std::string("malformed ") + typeName(frame.type) + " frame";
        switch (frame.type) {
            case FrameType::Hello: {
                // The length is compared first, which keeps std::equal from reading past a shorter
                // payload.
                if (length != kHelloSize || !std::equal(kMagic.begin(), kMagic.end(), in.here())) {
                    return fail("the peer does not speak the link's framing");
                }
                in = Cursor(in.here() + kMagic.size(), 2);
                std::uint8_t role = 0;
                // The version is passed on as it came; only the role is checked here.
                in.u8(frame.version);
                in.u8(role);
                if (role != static_cast<std::uint8_t>(Role::Phone) &&
                    role != static_cast<std::uint8_t>(Role::Sled)) {
                    return fail(bad);
                }
                frame.role = static_cast<Role>(role);
                break;
            }
            case FrameType::Plug: {
                AccessoryInfo& info = frame.info;
                std::uint8_t count = 0;
                // Must read the fields in the order encodePlug writes them.
                if (!in.u32(frame.plug) || !in.text(info.name) || !in.text(info.manufacturer) ||
                    !in.text(info.modelNumber) || !in.text(info.serialNumber) ||
                    !in.text(info.firmwareRevision) || !in.text(info.hardwareRevision) ||
                    !in.u8(count)) {
                    return fail(bad);
                }
                for (unsigned i = 0; i < count; ++i) {
                    std::string protocol;
                    if (!in.text(protocol) || protocol.empty()) return fail(bad);
                    info.protocolStrings.push_back(std::move(protocol));
                }
                if (in.left() != 0) return fail(bad);
                break;
            }
            case FrameType::Unplug:
                // With the exact length established, the reads that follow cannot fail, so their
                // results are not looked at.
                if (length != 4) return fail(bad);
                in.u32(frame.plug);
                break;
            case FrameType::Open:
            case FrameType::Close:
                if (length != kDataOverhead) return fail(bad);
                in.u32(frame.plug);
                in.u8(frame.protocol);
                break;
            case FrameType::Data:
                if (length <= kDataOverhead) return fail(bad);
                in.u32(frame.plug);
                in.u8(frame.protocol);
                frame.data.assign(in.here(), in.here() + in.left());
                break;
        }
        // 0 is kept free to mean that nothing is plugged in, as StreamLink uses it. A hello
        // carries no plug number and is exempt.
        if (frame.type != FrameType::Hello && frame.plug == 0) return fail(bad);
        frames.push_back(std::move(frame));
        at += kHeaderSize + length;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

}  // namespace trevano::host::link
