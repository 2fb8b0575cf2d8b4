#pragma once

// The records of a capture file (docs/capture.md): each Enhanced Packet Block of the pcapng file
// carries one record, a 12-byte header of our own followed by its payload. The writer, the reader,
// the replay and tools/trevano.lua all follow this layout; change them together.
//
// Threading: pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trevano/Bytes.h"
#include "trevano/host/Accessory.h"

namespace trevano::capture {

// The pcapng block and option codes that the writer and the reader share.
namespace pcapng {

inline constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
inline constexpr std::uint32_t kEnhancedPacketBlock = 6;
inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
inline constexpr std::uint32_t kSwappedByteOrderMagic = 0x4D3C2B1A;

// Options of any block.
inline constexpr std::uint16_t kOptEnd = 0;
inline constexpr std::uint16_t kOptComment = 1;
// Of the section header.
inline constexpr std::uint16_t kShbUserApplication = 4;
// Of the interface description.
inline constexpr std::uint16_t kIfName = 2;
inline constexpr std::uint16_t kIfDescription = 3;
inline constexpr std::uint16_t kIfTsResolution = 9;
// Of an enhanced packet.
inline constexpr std::uint16_t kEpbFlags = 2;

}  // namespace pcapng

// LINKTYPE_USER0, one of the link types set aside for private use.
inline constexpr std::uint16_t kLinkType = 147;
inline constexpr std::uint8_t kRecordVersion = 1;
inline constexpr std::size_t kRecordHeaderSize = 12;

enum class RecordKind : std::uint8_t {
    Data = 1,            // one read (sled to phone) or one write (phone to sled) on a channel
    Plug = 2,            // an accessory was attached; payload: its identity
    Unplug = 3,          // an accessory was detached; payload: its identity
    ChannelOpened = 4,   // the phone opened its session on a protocol
    ChannelClosed = 5,   // the phone closed it (asked to, or because the system ended it)
    CaptureStopped = 6,  // the last record of a capture that was stopped in order
};

// Also the interface of the record's packet block; events without a channel use Sled.
enum class Channel : std::uint8_t { None = 0, Decoder = 1, MSR = 2, PM = 3 };

enum class Direction : std::uint8_t { None = 0, SledToPhone = 1, PhoneToSled = 2 };

namespace flags {
inline constexpr std::uint8_t kCardDataMasked = 0x01;  // bytes of this read were masked
inline constexpr std::uint8_t kAwaitsAnswer = 0x02;    // the write's request waits for an answer
inline constexpr std::uint8_t kEndsMessage = 0x04;     // the last piece of one queued message
inline constexpr std::uint8_t kAtStart = 0x08;  // a sled or channel already there at the start
}  // namespace flags

// Interface ids, in the order the writer describes them.
inline constexpr std::uint32_t kInterfaceDecoder = 0;
inline constexpr std::uint32_t kInterfaceMSR = 1;
inline constexpr std::uint32_t kInterfacePM = 2;
inline constexpr std::uint32_t kInterfaceSled = 3;
inline constexpr std::uint32_t kInterfaceCount = 4;

std::uint32_t interfaceFor(Channel channel);
// The channel of a protocol string, by its ending; None for any other string.
Channel channelOfProtocol(const std::string& protocol);
const char* channelName(Channel channel);

struct RecordHeader {
    RecordKind kind = RecordKind::Data;
    Channel channel = Channel::None;
    Direction direction = Direction::None;
    std::uint8_t flags = 0;
    // The RequestType the channel tagged a write with; RequestTypeUndefined (61) otherwise.
    std::uint16_t request = 61;
    // The accessory's connection id (host::Accessory::connectionID); 0 when none.
    std::uint32_t accessory = 0;
};

// Header then payload, ready for a packet block.
Bytes encodeRecord(const RecordHeader& header, std::span<const std::uint8_t> payload);

// The header of a record, or none (with *error set) when it is not one this version reads.
std::optional<RecordHeader> decodeRecordHeader(std::span<const std::uint8_t> record,
                                               std::string* error);

// Identity payload of plugs and unplugs: fields of one type byte, a 16-bit big-endian length and
// that many bytes of UTF-8, in any order; protocol strings may repeat.
namespace identity {
inline constexpr std::uint8_t kName = 1;
inline constexpr std::uint8_t kManufacturer = 2;
inline constexpr std::uint8_t kModelNumber = 3;
inline constexpr std::uint8_t kSerialNumber = 4;
inline constexpr std::uint8_t kFirmwareRevision = 5;
inline constexpr std::uint8_t kHardwareRevision = 6;
inline constexpr std::uint8_t kProtocolString = 7;
}  // namespace identity

Bytes encodeIdentity(const host::AccessoryInfo& info);
// Unknown field types are skipped; a field that runs past the end is an error.
std::optional<host::AccessoryInfo> decodeIdentity(std::span<const std::uint8_t> payload,
                                                  std::string* error);

}  // namespace trevano::capture
