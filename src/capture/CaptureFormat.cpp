/*
 * Turns capture records and accessory identities into bytes and back. Going out, encodeRecord puts
 * the header before a payload, which encodeIdentity supplies for plugs and unplugs. Coming in,
 * decodeRecordHeader checks the header, and the caller then skips as many bytes as the record's
 * second byte says and passes an identity payload to decodeIdentity. Numbers of two or four bytes
 * go high byte first, whatever the byte order of the pcapng section around them.
 */
#include "capture/CaptureFormat.h"

#include <algorithm>
#include <optional>

#include "backend/Channels.h"
#include "trevano/ProtocolStrings.h"

namespace trevano::capture {

namespace {

// Writes the type, the length with its high byte first, then the bytes: a name "AB" becomes 01 00
// 02 41 42. An empty value still takes three bytes.
void putField(Bytes& out, std::uint8_t type, const std::string& value) {
    // A field holds at most 65535 bytes; longer identity texts are cut (none is near that).
    const std::size_t size = std::min<std::size_t>(value.size(), 0xFFFF);
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace

// Interface ids are not the channel values: Decoder is channel 1 but interface 0, and None is
// channel 0 but interface 3, so a cast cannot replace the switch.
std::uint32_t interfaceFor(Channel channel) {
    switch (channel) {
        case Channel::Decoder:
            return kInterfaceDecoder;
        case Channel::MSR:
            return kInterfaceMSR;
        case Channel::PM:
            return kInterfacePM;
        case Channel::None:
            break;
    }
    return kInterfaceSled;
}

Channel channelOfProtocol(const std::string& protocol) {
    // The library's one reading of a protocol string: a capture names the channels the backend
    // opened, and the backend opens exactly those strings.
    const std::optional<ChannelKind> kind = trevano::channelOfProtocol(protocol);
    // An unknown protocol is no error here; it becomes None, which interfaceFor and channelName
    // take for the sled itself.
    if (!kind) return Channel::None;
    switch (*kind) {
        case ChannelKind::Decoder:
            return Channel::Decoder;
        case ChannelKind::MSR:
            return Channel::MSR;
        case ChannelKind::PM:
            return Channel::PM;
    }
    return Channel::None;
}

const char* channelName(Channel channel) {
    switch (channel) {
        case Channel::Decoder:
            return "decoder";
        case Channel::MSR:
            return "MSR";
        case Channel::PM:
            return "PM";
        case Channel::None:
            break;
    }
    return "sled";
}

// Writes the header as given. The caller must fill it consistently, because decodeRecordHeader
// refuses, for example, a Data record without a channel or direction.
Bytes encodeRecord(const RecordHeader& header, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(kRecordHeaderSize + payload.size());
    out.push_back(kRecordVersion);
    out.push_back(static_cast<std::uint8_t>(kRecordHeaderSize));
    out.push_back(static_cast<std::uint8_t>(header.kind));
    out.push_back(static_cast<std::uint8_t>(header.channel));
    out.push_back(static_cast<std::uint8_t>(header.direction));
    out.push_back(header.flags);
    out.push_back(static_cast<std::uint8_t>(header.request >> 8));
    out.push_back(static_cast<std::uint8_t>(header.request));
    // High byte first: 0x01020304 goes out as 01 02 03 04. The shift must be signed, since the
    // loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(header.accessory >> shift));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<RecordHeader> decodeRecordHeader(std::span<const std::uint8_t> record,
                                               std::string* error) {
    const auto fail = [error](std::string why) -> std::optional<RecordHeader> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Two bytes are enough for the version and the header length; the length check below then
    // guarantees the rest, up to record[11].
    if (record.size() < 2) return fail("a record shorter than its header");
    if (record[0] != kRecordVersion) {
        return fail("a record of version " + std::to_string(record[0]) + ", not " +
                    std::to_string(kRecordVersion));
    }
    const std::size_t headerSize = record[1];
    // A header longer than 12 bytes is accepted and its extra bytes are ignored. One of 16 passes
    // in a record of 20, leaving 4 bytes of payload, but not in a record of 14.
    if (headerSize < kRecordHeaderSize || headerSize > record.size()) {
        return fail("a record header of " + std::to_string(headerSize) + " bytes in a record of " +
                    std::to_string(record.size()));
    }
    RecordHeader header;
    const std::uint8_t kind = record[2];
    // Checked before the cast, so that no value outside the enum gets through. The range test
    // relies on the kinds being numbered without gaps.
    if (kind < static_cast<std::uint8_t>(RecordKind::Data) ||
        kind > static_cast<std::uint8_t>(RecordKind::CaptureStopped)) {
        return fail("a record of unknown kind " + std::to_string(kind));
    }
    header.kind = static_cast<RecordKind>(kind);
    if (record[3] > static_cast<std::uint8_t>(Channel::PM)) {
        return fail("a record of unknown channel " + std::to_string(record[3]));
    }
    header.channel = static_cast<Channel>(record[3]);
    if (record[4] > static_cast<std::uint8_t>(Direction::PhoneToSled)) {
        return fail("a record of unknown direction " + std::to_string(record[4]));
    }
    header.direction = static_cast<Direction>(record[4]);
    header.flags = record[5];
    header.request = static_cast<std::uint16_t>((record[6] << 8) | record[7]);
    header.accessory = (std::uint32_t{record[8]} << 24) | (std::uint32_t{record[9]} << 16) |
                       (std::uint32_t{record[10]} << 8) | std::uint32_t{record[11]};
    // Each field is valid by itself at this point; what remains is whether they fit together.
    // Plug, Unplug and CaptureStopped may come without a channel.
    const bool needsChannel = header.kind == RecordKind::Data ||
                              header.kind == RecordKind::ChannelOpened ||
                              header.kind == RecordKind::ChannelClosed;
    if (needsChannel && header.channel == Channel::None) {
        return fail("a channel record without a channel");
    }
    if (header.kind == RecordKind::Data && header.direction == Direction::None) {
        return fail("a data record without a direction");
    }
    return header;
}

Bytes encodeIdentity(const host::AccessoryInfo& info) {
    Bytes out;
    putField(out, identity::kName, info.name);
    putField(out, identity::kManufacturer, info.manufacturer);
    putField(out, identity::kModelNumber, info.modelNumber);
    putField(out, identity::kSerialNumber, info.serialNumber);
    putField(out, identity::kFirmwareRevision, info.firmwareRevision);
    putField(out, identity::kHardwareRevision, info.hardwareRevision);
    for (const std::string& protocol : info.protocolStrings) {
        putField(out, identity::kProtocolString, protocol);
    }
    return out;
}

// Fills info field by field; an empty payload gives one with its defaults. On an error the partly
// filled info is dropped.
std::optional<host::AccessoryInfo> decodeIdentity(std::span<const std::uint8_t> payload,
                                                  std::string* error) {
    host::AccessoryInfo info;
    std::size_t at = 0;
    while (at < payload.size()) {
        // at never passes payload.size(), so the subtraction cannot wrap. Both length checks
        // compare with what is left for that reason.
        if (payload.size() - at < 3) {
            if (error) *error = "an identity field cut short";
            return std::nullopt;
        }
        const std::uint8_t type = payload[at];
        const std::size_t size = (std::size_t{payload[at + 1]} << 8) | payload[at + 2];
        at += 3;
        if (payload.size() - at < size) {
            if (error) *error = "an identity field longer than its record";
            return std::nullopt;
        }
        std::string value(payload.begin() + static_cast<std::ptrdiff_t>(at),
                          payload.begin() + static_cast<std::ptrdiff_t>(at + size));
        // Moved on before the switch, so that a field of unknown type is stepped over by its
        // length.
        at += size;
        // If a single-valued field repeats, the last one wins; protocol strings add up in the
        // order they come.
        switch (type) {
            case identity::kName:
                info.name = std::move(value);
                break;
            case identity::kManufacturer:
                info.manufacturer = std::move(value);
                break;
            case identity::kModelNumber:
                info.modelNumber = std::move(value);
                break;
            case identity::kSerialNumber:
                info.serialNumber = std::move(value);
                break;
            case identity::kFirmwareRevision:
                info.firmwareRevision = std::move(value);
                break;
            case identity::kHardwareRevision:
                info.hardwareRevision = std::move(value);
                break;
            case identity::kProtocolString:
                info.protocolStrings.push_back(std::move(value));
                break;
            default:
                break;  // a later version's field
        }
    }
    return info;
}

}  // namespace trevano::capture
