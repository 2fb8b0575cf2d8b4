/*
 * Holds the vendor prefix and the protocol names built from it, in one instance made on first use.
 */
#include "trevano/ProtocolStrings.h"

namespace trevano {

namespace {

struct Strings {
    // The prefix must stay the first member: members are initialised in order of declaration, and
    // the others read it.
    std::string prefix = DefaultVendorPrefix;
    std::string decoder = prefix + DecoderProtocolSuffix;
    std::string msr = prefix + MSRProtocolSuffix;
    std::string pm = prefix + PMProtocolSuffix;
};

Strings& strings() {
    static Strings s;
    return s;
}

}  // namespace

const std::string& vendorPrefix() {
    return strings().prefix;
}

// Each name is rebuilt in place, so references handed out earlier show the new text.
void setVendorPrefix(const std::string& prefix) {
    Strings& s = strings();
    s.prefix = prefix;
    s.decoder = prefix + DecoderProtocolSuffix;
    s.msr = prefix + MSRProtocolSuffix;
    s.pm = prefix + PMProtocolSuffix;
}

const std::string& decoderProtocolString() {
    return strings().decoder;
}
const std::string& msrProtocolString() {
    return strings().msr;
}
const std::string& pmProtocolString() {
    return strings().pm;
}

}  // namespace trevano
