#pragma once

// Wire constants of the magnetic stripe reader's messages (docs/msr-wire-format.md). The library
// and the virtual sled's card reader both include this header; it holds constants only, no
// encoding or parsing, so each side builds and reads the messages on its own.

#include <cstddef>
#include <cstdint>

namespace trevano::msr {

// --- Commands (phone to reader) -----------------------------------------------------------------
//
//   ESC, op, argument count, arguments..., check byte
//
// The check byte is the XOR of every byte before it, the lead-in included.

inline constexpr std::uint8_t kCommandLead = 0x1B;  // ESC
inline constexpr std::size_t kCommandHeaderSize = 3;
inline constexpr std::size_t kMaxCommandArguments = 2;

inline constexpr std::uint8_t kOpEnableReading = 'E';
inline constexpr std::uint8_t kOpDisableReading = 'D';
inline constexpr std::uint8_t kOpSetTrackSelection = 'T';  // 1 argument: track selection code
inline constexpr std::uint8_t kOpSetEncryption = 'C';      // 2 arguments: key code, encryption code
inline constexpr std::uint8_t kOpReadSerialNumber = 'N';
inline constexpr std::uint8_t kOpReadFirmwareVersion = 'V';
inline constexpr std::uint8_t kOpReadTrackSelection = 't';
inline constexpr std::uint8_t kOpReadSecurityLevel = 'L';

// --- Answers to the read commands (reader to phone, in the sled packet framing) -----------------
//
//   'R', op of the command answered, ':', value..., check byte
//
// The value begins at index 3: the text of a serial number or firmware version, or the one code
// byte of a track selection or security level. The check byte is the XOR of every byte before it.

inline constexpr std::uint8_t kAnswerLead = 'R';
inline constexpr std::uint8_t kAnswerSeparator = ':';
inline constexpr std::size_t kAnswerOpIndex = 1;
inline constexpr std::size_t kAnswerValueIndex = 3;
// Lead, op, separator and check byte: an answer with an empty value.
inline constexpr std::size_t kMinimumAnswerSize = 4;

// --- Acknowledgements of the setting commands (reader to phone, sent bare, without framing) -----

inline constexpr char kAck[] = "MSR_ACK";
inline constexpr char kNak[] = "MSR_NAK";
inline constexpr std::size_t kAcknowledgementSize = 7;

// --- Setting codes ------------------------------------------------------------------------------

// Track selection: '0' + the selection's number, '0' (any track) to '9' (any of tracks 2 and 3).
inline constexpr std::uint8_t kTrackSelectionCodeFirst = '0';
inline constexpr std::uint8_t kTrackSelectionCodeLast = '9';
// Security level: '0' + the level, '0' to '4'.
inline constexpr std::uint8_t kSecurityLevelCodeFirst = '0';
inline constexpr std::uint8_t kSecurityLevelCodeLast = '4';
// Key management.
inline constexpr std::uint8_t kKeyFixed = '0';
inline constexpr std::uint8_t kKeyDUKPT = '1';
// Encryption of card data.
inline constexpr std::uint8_t kEncryptionOff = '0';
inline constexpr std::uint8_t kEncryptionTDES = '1';
inline constexpr std::uint8_t kEncryptionAES = '2';
// Sent in place of a setting that has no code; the reader refuses it.
inline constexpr std::uint8_t kNoCode = '?';

// Security levels the reader reports on its own account.
inline constexpr std::uint8_t kSecurityLevelClear = '2';      // card data in clear text
inline constexpr std::uint8_t kSecurityLevelEncrypted = '3';  // card data encrypted
inline constexpr std::uint8_t kSecurityLevelLocked = '4';     // encrypted; cannot be turned off

// --- Card data (reader to phone, in the sled packet framing) ------------------------------------
//
// Clear text: the tracks read, each start sentinel ... end sentinel, then CR.
// Encrypted: STX, cipher, key code, track mask, 2-byte big-endian length, ciphertext,
// [10-byte key serial number with DUKPT], ETX.

inline constexpr std::uint8_t kTrack1Start = '%';
inline constexpr std::uint8_t kTrack2Start = ';';
inline constexpr std::uint8_t kTrack3Start = ';';
inline constexpr std::uint8_t kTrackEnd = '?';
inline constexpr std::uint8_t kSwipeEnd = 0x0D;  // CR
inline constexpr std::uint8_t kTrack1FormatB = 'B';
inline constexpr std::uint8_t kTrack1FieldSeparator = '^';
inline constexpr std::uint8_t kTrack2FieldSeparator = '=';

inline constexpr std::uint8_t kBlockStart = 0x02;  // STX
inline constexpr std::uint8_t kBlockEnd = 0x03;    // ETX
inline constexpr std::uint8_t kCipherTDES = 'T';
inline constexpr std::uint8_t kCipherAES = 'A';
inline constexpr std::size_t kBlockHeaderSize = 6;  // STX, cipher, key, mask, length
inline constexpr std::size_t kKeySerialNumberSize = 10;
inline constexpr std::uint8_t kTrackMaskFirst = '0';  // '0' + (track 1: 1, track 2: 2, track 3: 4)

}  // namespace trevano::msr
