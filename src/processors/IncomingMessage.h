#pragma once

// One incoming message being assembled or ready for processing.

#include <cstdint>
#include <string>
#include <utility>

#include "trevano/Bytes.h"

namespace trevano {

class IncomingMessage {
public:
    // initWithExpectedSize:andData: the declared length and the first bytes received. The data
    // is taken by value so callers can move their buffer in (reserve it to expectedSize first so
    // that later packets append without reallocating).
    IncomingMessage(std::uint16_t expectedSize, Bytes data)
        : messageData_(std::move(data)), expectedSize_(expectedSize) {}

    // The bytes received so far; the assembly appends later packets here.
    Bytes& messageData() { return messageData_; }
    const Bytes& messageData() const { return messageData_; }

    // The bytes as text: each byte becomes one char, unchanged (no decoding, no validation;
    // a zero byte stays in the string).
    std::string messageString() const;

    // The declared length given at construction.
    std::uint16_t expectedSize() const { return expectedSize_; }

    // True once the message holds at least expectedSize bytes. A message with expected size 0
    // (the older framing, or the empty message after a last packet) is therefore complete at
    // once, before any later packet of it arrives.
    bool isMessageComplete() const { return messageData_.size() >= expectedSize_; }

private:
    Bytes messageData_;
    std::uint16_t expectedSize_;
};

}  // namespace trevano
