/*
 * Checks the bytes of the MSR commands and the helpers they depend on, with no device or queue
 * involved. Fixed byte sequences pin the commands first; loops then walk the enumerations and
 * compare the code and checksum positions of the built messages. The last tests call the checksum
 * and code conversions directly, including inputs that match no enumerator.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/MSRCommands.h"
#include "commands/MSRTools.h"

namespace trevano {
namespace {

// The commands, byte for byte as docs/msr-wire-format.md lists them.
TEST(MSRCommandsTest, EveryCommandHasItsDocumentedBytes) {
    struct Case {
        const char* name;
        // Lets commands without arguments be listed by name, while those with arguments are
        // wrapped in a lambda.
        std::function<Bytes()> build;
        Bytes expected;
    };
    // Each expected row ends in the XOR of the bytes before it, and its third byte counts the
    // payload. For DUKPT AES: 1B ^ 43 ^ 02 ^ 31 ^ 32 = 59, with 02 for the two setting bytes.
    const Case cases[] = {
        {"enable", MSRCommands::enableMSRMessage, {0x1B, 0x45, 0x00, 0x5E}},
        {"disable", MSRCommands::disableMSRMessage, {0x1B, 0x44, 0x00, 0x5F}},
        {"tracks 1 and 2",
         [] { return MSRCommands::trackSelectionMessage(TrackSelectionRequire1and2); },
         {0x1B, 0x54, 0x01, 0x33, 0x7D}},
        {"tracks undefined",
         [] { return MSRCommands::trackSelectionMessage(TrackSelectionUndefined); },
         {0x1B, 0x54, 0x01, 0x3F, 0x71}},
        {"serial number", MSRCommands::serialNumberMessage, {0x1B, 0x4E, 0x00, 0x55}},
        {"firmware version", MSRCommands::firmwareVersionMessage, {0x1B, 0x56, 0x00, 0x4D}},
        {"review tracks",
         MSRCommands::reviewTrackSelectionSettingsMessage,
         {0x1B, 0x74, 0x00, 0x6F}},
        {"review security", MSRCommands::reviewSecurityLevelMessage, {0x1B, 0x4C, 0x00, 0x57}},
        {"DUKPT AES",
         [] {
             return MSRCommands::enableMSRCryptoMessage(DUKPTkeymanagement, EnableAESEncryption);
         },
         {0x1B, 0x43, 0x02, 0x31, 0x32, 0x59}},
        {"fixed, off",
         [] { return MSRCommands::enableMSRCryptoMessage(Fixkeymanagement, EncryptionDisabled); },
         {0x1B, 0x43, 0x02, 0x30, 0x30, 0x5A}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.build(), c.expected) << c.name;
}

// The expected code is the ASCII digit of the enumerator's number, so value 3 goes out as 0x33.
// Renumbering an enumeration therefore changes what is sent.
TEST(MSRCommandsTest, EveryTrackSelectionAndCryptoSettingIsSentAsItsCode) {
    for (int s = TrackSelectionAnyTrack; s <= TrackSelectionAnyTrack2or3; ++s) {
        const Bytes message = MSRCommands::trackSelectionMessage(static_cast<TrackSelection>(s));
        // Fatal on purpose: the checks below index up to byte 4 and would read past the end of a
        // shorter message.
        ASSERT_EQ(message.size(), 5u);
        EXPECT_EQ(message[3], '0' + s);
        EXPECT_EQ(message[4], message[0] ^ message[1] ^ message[2] ^ message[3]);
    }
    for (int key = 0; key <= 1; ++key) {
        for (int setting = 0; setting <= 2; ++setting) {
            const Bytes message = MSRCommands::enableMSRCryptoMessage(
                static_cast<KeyManagementType>(key), static_cast<EncryptionSetting>(setting));
            EXPECT_EQ(message[3], '0' + key);
            EXPECT_EQ(message[4], '0' + setting);
        }
    }
    // Values outside the enumerations get the code the reader refuses.
    EXPECT_EQ(MSRCommands::enableMSRCryptoMessage(static_cast<KeyManagementType>(7),
                                                  static_cast<EncryptionSetting>(-1))[3],
              '?');
    EXPECT_EQ(MSRCommands::trackSelectionMessage(static_cast<TrackSelection>(-3))[3], '?');
}

TEST(MSRToolsTest, ChecksumIsTheXorOfEveryByte) {
    EXPECT_EQ(MSRTools::checksumForData(Bytes{}), 0);
    // Step by step: 52 ^ 4C = 1E, 1E ^ 3A = 24, 24 ^ 32 = 16.
    EXPECT_EQ(MSRTools::checksumForData(Bytes{0x52, 0x4C, 0x3A, 0x32}), 0x16);  // "RL:2"
    EXPECT_EQ(MSRTools::checksumForData(Bytes{0xFF, 0x0F}), 0xF0);
}

TEST(MSRToolsTest, CodesMapOntoTheEnumerationsAndBack) {
    for (int s = TrackSelectionAnyTrack; s <= TrackSelectionAnyTrack2or3; ++s) {
        const auto selection = static_cast<TrackSelection>(s);
        EXPECT_EQ(
            MSRTools::trackSelectionWithByteCode(MSRTools::byteCodeForTrackSelection(selection)),
            selection);
    }
    for (int l = SecurityLevel0; l <= SecurityLevel4; ++l) {
        const auto level = static_cast<SecurityLevel>(l);
        EXPECT_EQ(MSRTools::securityLevelWithByteCode(MSRTools::byteCodeForSecurityLevel(level)),
                  level);
    }
    // 0x2F and 0x3A lie directly outside the ASCII digits, and 0x3F is '?', the code that
    // undefined values convert to. The unary plus prints the code as a number, not a character.
    for (std::uint8_t code : {0x00, 0x2F, 0x3A, 0x3F, 0x80, 0xFF}) {
        EXPECT_EQ(MSRTools::trackSelectionWithByteCode(code), TrackSelectionUndefined) << +code;
        EXPECT_EQ(MSRTools::securityLevelWithByteCode(code), SecurityLevelUndefined) << +code;
    }
    // Being a digit is not enough: the levels end at 4.
    EXPECT_EQ(MSRTools::securityLevelWithByteCode('5'), SecurityLevelUndefined);
    EXPECT_EQ(MSRTools::byteCodeForTrackSelection(TrackSelectionUndefined), '?');
    EXPECT_EQ(MSRTools::byteCodeForSecurityLevel(SecurityLevelUndefined), '?');
}

}  // namespace
}  // namespace trevano
