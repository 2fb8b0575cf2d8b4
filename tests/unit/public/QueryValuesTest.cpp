// The clean value of a typed query's text answer, for the shapes the sled may send and those it
// should not.

#include <gtest/gtest.h>

#include <string>

#include "public/QueryBroker.h"

namespace trevano {
namespace {

TEST(QueryValues, TextAnswersLoseTheirFramingAndKeepTheValue) {
    struct Case {
        QueryChannel channel;
        const char* mnemonic;
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        // The card reader: lead, operation, separator, value, check byte.
        {QueryChannel::MSR, "", "RN:MSR00012345k", "MSR00012345"},
        {QueryChannel::MSR, "", "RV:1.04.29\x17", "1.04.29"},
        {QueryChannel::MSR, "", "RN:k", ""},
        // Too short, or of another shape: as it came.
        {QueryChannel::MSR, "", "RN:", "RN:"},
        {QueryChannel::MSR, "", "XN:MSR1k", "XN:MSR1k"},
        {QueryChannel::MSR, "", "", ""},
        // The decoder: mnemonic, padding and acknowledgement go; a revision is its number.
        {QueryChannel::Decoder, "REV_WA", "REV_WA5.1.7", "5.1.7"},
        {QueryChannel::Decoder, "REV_DR", "REV_DR 31.04.02 engine\x06", "31.04.02"},
        {QueryChannel::Decoder, "REV_SD", "REV_SD2.18.", "2.18"},
        {QueryChannel::Decoder, "REV_SD", "REV_SDv2 build 7", "v2 build 7"},
        {QueryChannel::Decoder, "REV_DR", "REV_DR", ""},
        {QueryChannel::Decoder, "USBSRN", "USBSRNEN0042917\x06", "EN0042917"},
        {QueryChannel::Decoder, "SERNUM", "DS12345678", "DS12345678"},
        // Not a revision: a dotted number is kept whole with the rest.
        {QueryChannel::Decoder, "SERNUM", " SN 1.2 ", "SN 1.2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanQueryText(c.channel, c.mnemonic, c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace trevano
