// The scan engine's barcode frame, byte for byte: the length, the symbology code and GS at their
// fixed places, checked here against the wire format and not through the library's parser.

#include <gtest/gtest.h>

#include <string>

#include "SimTestSupport.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/ProtocolStrings.h"

namespace trevano::sim {
namespace {

using testing::bytesOf;
using testing::cat;
using testing::Phone;
using testing::SimTest;

// What the phone reads for one barcode message: the packet header byte and 16-bit length, then
// the message.
Bytes packet(const Bytes& message) {
    return cat({{0x11, static_cast<std::uint8_t>(message.size() >> 8),
                 static_cast<std::uint8_t>(message.size())},
                message});
}

Bytes frame(const std::string& data, std::uint8_t code) {
    const std::size_t afterCr = 6 + 4 + 3 + 1 + data.size();
    return cat({{0x16, 0xFE, static_cast<std::uint8_t>(afterCr), 0, 0, 0, 0x0D},
                bytesOf("MSGGET"),
                bytesOf("0005"),
                {code, '0', '0', 0x1D},
                bytesOf(data)});
}

TEST_F(SimTest, BarcodeFrameCarriesTheSymbologyCodeAfterTheLength) {
    VirtualSled sled;
    auto& engine = sled.decoder().emplaceComponent<ScanEngine>();
    sled.plug();
    Phone phone(sled.accessory(), decoderProtocolString());
    drain();

    EXPECT_TRUE(engine.scan("12345", ScanEngine::Code::kQRCode));
    EXPECT_TRUE(engine.scan("12345"));        // no symbology given: Code 128
    EXPECT_TRUE(engine.scan("12345", 0xE7));  // any byte, known or not, goes out as given
    drain();
    ASSERT_EQ(phone.reads.size(), 3U);
    EXPECT_EQ(phone.reads[0], packet(frame("12345", 'r')));
    EXPECT_EQ(phone.reads[1], packet(frame("12345", 'K')));
    EXPECT_EQ(phone.reads[2], packet(frame("12345", 0xE7)));
}

}  // namespace
}  // namespace trevano::sim
