#pragma once

// Files: what the library reads from the phone's file system (firmware images).
//
// Threading: any thread; each call stands alone.

#include <optional>
#include <string>

#include "trevano/Bytes.h"

namespace trevano::host {

class Files {
public:
    // The whole content of the regular file at `path`; none when the path is empty, names no
    // regular file, or the file cannot be read to its end.
    static std::optional<Bytes> contentsAtPath(const std::string& path);
};

}  // namespace trevano::host
