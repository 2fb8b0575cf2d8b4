#pragma once

// Files: what the library reads from the phone's file system (firmware images) and the
// application's Documents directory (the emulator's settings file).
//
// Threading: any thread; each call stands alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "trevano/host/Bytes.h"

namespace trevano::host {

class Files {
public:
    // The whole content of the regular file at `path`; none when the path is empty, names no
    // regular file, or the file cannot be read to its end.
    static std::optional<Bytes> contentsAtPath(const std::string& path);
    // The same for a file of at most `largest` bytes. A larger one is not read: none, with
    // *tooLarge set (also when it grows past `largest` while it is read).
    static std::optional<Bytes> contentsAtPath(const std::string& path, std::size_t largest,
                                               bool* tooLarge);
    // Whether something exists at `path`.
    static bool fileExistsAtPath(const std::string& path);
    // Writes `content` to a file beside `path` and renames it over `path`, so that a reader sees
    // the old content or the new, never a part. Gives whether it worked.
    static bool writeAtomically(const std::string& path, const Bytes& content);

    // The application's Documents directory: the one set, else $HOME/Documents (the working
    // directory's "Documents" without a HOME). It is made when missing.
    static std::string documentsDirectory();
    // Sets the Documents directory; an empty path returns to the default.
    static void setDocumentsDirectory(const std::string& path);
    static void resetForTesting() { setDocumentsDirectory(""); }
};

// Uniformly distributed 32-bit random numbers from the system's source. Any thread.
std::uint32_t randomUInt32();

}  // namespace trevano::host
