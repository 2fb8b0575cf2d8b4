#pragma once

// Test-side helpers for the MSR tests: a delegate that records every MSR callback, and reader
// messages written from the wire format (not with the library's builders).

#include <string>
#include <vector>

#include "SledStream.h"
#include "trevano/TrevanoEvents.h"

namespace trevano::test {

class MSRRecorder : public TrevanoDelegate<MSRRecorder> {
public:
    std::vector<std::string> events;

    void msrStringDataReceived(const std::string& data, bool validData) override {
        events.push_back("text:" + data + flag(validData));
    }
    void msrRawDataReceived(const Bytes& data, bool validData) override {
        events.push_back("bytes:" + std::string(data.begin(), data.end()) + flag(validData));
    }
    void msrSerialNumber(const std::string& serial, bool validData) override {
        events.push_back("serial:" + serial + flag(validData));
    }
    void msrFirewareVersion(const std::string& version, bool validData) override {
        events.push_back("firmware:" + version + flag(validData));
    }
    void msrCurrentTrackSelection(TrackSelection selection, bool validData) override {
        events.push_back("tracks:" + std::to_string(selection) + flag(validData));
    }
    void msrCurrentSecurityLevel(SecurityLevel level, bool validData) override {
        events.push_back("level:" + std::to_string(level) + flag(validData));
    }
    void msrPassThroughReturnData(const Bytes& data) override {
        events.push_back("pass:" + std::string(data.begin(), data.end()));
    }

private:
    static std::string flag(bool valid) { return valid ? "" : " (invalid)"; }
};

// Listens to swipes only: the serial-number rule depends on whether anyone listens for it.
class SwipeOnlyRecorder : public TrevanoDelegate<SwipeOnlyRecorder> {
public:
    std::vector<std::string> swipes;
    void msrStringDataReceived(const std::string& data, bool) override { swipes.push_back(data); }
};

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline std::uint8_t xorOf(const Bytes& bytes) {
    std::uint8_t check = 0;
    for (std::uint8_t b : bytes) check ^= b;
    return check;
}

// A reader answer: 'R', op, ':', value, XOR check byte.
inline Bytes answer(char op, const std::string& value) {
    Bytes bytes = bytesOf(std::string("R") + op + ":" + value);
    bytes.push_back(xorOf(bytes));
    return bytes;
}

// One read holding the given messages, each in its own single packet (current framing).
inline Bytes framed(const std::vector<Bytes>& messages) {
    return packTogether(messages);
}
inline Bytes framed(const Bytes& message) {
    return packTogether({message});
}
inline Bytes framed(const std::string& message) {
    return packTogether({bytesOf(message)});
}

inline const std::string kTrack1 = "%B4111111111111111^TEST/CARD^2512101000000000000?";
inline const std::string kTrack2 = ";4111111111111111=25121010000000000000?";
inline const std::string kSwipe2 = kTrack2 + "\r";
inline const std::string kSwipe12 = kTrack1 + kTrack2 + "\r";

}  // namespace trevano::test
