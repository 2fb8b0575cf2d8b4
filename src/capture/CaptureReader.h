#pragma once

// Reads a capture file (docs/capture.md) back into its records. Anything that is not a capture
// this version wrote, or that is cut short or damaged, is refused with one line that names the
// byte where reading stopped; nothing outside the input is ever read. Blocks of other kinds
// (name resolution, statistics, custom blocks) are skipped, so a file that a tool has rewritten
// still reads.
//
// Threading: pure, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/CaptureFormat.h"
#include "trevano/Bytes.h"
#include "trevano/host/Accessory.h"

namespace trevano::capture {

struct CaptureRecord {
    double time = 0.0;  // seconds since the capture started
    RecordHeader header;
    Bytes payload;  // the bytes read or written; empty for channel events
    // The accessory of a plug or unplug.
    host::AccessoryInfo identity;
};

struct CaptureFile {
    std::string comment;  // the section header's, if any
    std::vector<CaptureRecord> records;
};

// Blocks larger than this are refused; the writer's are far smaller.
inline constexpr std::uint32_t kMaxBlockSize = 16u << 20;

std::optional<CaptureFile> readCapture(std::span<const std::uint8_t> bytes, std::string* error);
// The same for a file, read block by block.
std::optional<CaptureFile> readCaptureFile(const std::string& path, std::string* error);

}  // namespace trevano::capture
