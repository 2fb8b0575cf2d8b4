#pragma once

// The three accessory protocol strings: one vendor prefix followed by a fixed ending each. The
// same strings find the accessory, open its channels, key the backend's channel map and are what
// the application passes to connectProtocol, disconnectProtocol and isSledProtocolReady.

#include <string>

namespace trevano {

inline constexpr const char* DecoderProtocolSuffix = ".scansled.protocol.decoder";
inline constexpr const char* MSRProtocolSuffix = ".scansled.protocol.msr";
inline constexpr const char* PMProtocolSuffix = ".scansled.protocol.pm";
inline constexpr const char* DefaultVendorPrefix = "com.trevano";

// The vendor prefix; it must equal the prefix under which the sled announces its protocols.
// Change it before the facade is first made.
const std::string& vendorPrefix();
void setVendorPrefix(const std::string& prefix);

// vendorPrefix() + the protocol's ending.
const std::string& decoderProtocolString();
const std::string& msrProtocolString();
const std::string& pmProtocolString();

}  // namespace trevano
