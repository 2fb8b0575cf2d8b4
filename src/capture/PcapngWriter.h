#pragma once

// Writes a pcapng file block by block: a Section Header Block, Interface Description Blocks and
// Enhanced Packet Blocks, little-endian, each handed to the sink whole as soon as it is made, so
// memory stays bounded and a file cut short by a crash ends at a whole block.
//
// Threading: one writer per file, used on one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "trevano/Bytes.h"

namespace trevano::capture {

// Where the blocks go. Each call gives false, and sets *error to the system's reason, when the
// bytes could not be written whole.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(std::span<const std::uint8_t> bytes, std::string* error) = 0;
    virtual bool close(std::string* error) = 0;
};

// A file made (or emptied) at `path`, readable and writable by its owner only. None, with *error
// set, when it cannot be opened, and when `path` is a symbolic link or names anything but a
// regular file.
std::unique_ptr<ByteSink> openFileSink(const std::string& path, std::string* error);

class PcapngWriter {
public:
    explicit PcapngWriter(std::unique_ptr<ByteSink> sink);
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    // Each gives false once writing has failed; nothing is written after the first failure.
    bool sectionHeader(const std::string& comment, const std::string& application);
    // Timestamps of its packets count microseconds (if_tsresol 6).
    bool interfaceDescription(std::uint16_t linkType, const std::string& name,
                              const std::string& description);
    // epbFlags: bits 0-1 the direction (1 inbound, 2 outbound), when it has one.
    bool enhancedPacket(std::uint32_t interfaceId, std::uint64_t microseconds,
                        std::span<const std::uint8_t> data, std::optional<std::uint32_t> epbFlags);
    bool close();

    bool failed() const { return failed_; }
    // The first failure, one line.
    const std::string& error() const { return error_; }

private:
    bool emit(std::uint32_t type, const Bytes& body);

    std::unique_ptr<ByteSink> sink_;
    bool failed_ = false;
    bool closed_ = false;
    std::string error_;
};

}  // namespace trevano::capture
