#include "trevano/host/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace trevano::host {

std::optional<Bytes> Files::contentsAtPath(const std::string& path) {
    return contentsAtPath(path, SIZE_MAX, nullptr);
}

std::optional<Bytes> Files::contentsAtPath(const std::string& path, std::size_t largest,
                                           bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    if (path.empty()) return std::nullopt;
    // Checked before the open too: opening a FIFO would wait for a writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return std::nullopt;
    // The size of what was opened, not of what the path named a moment before.
    if (::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(info.st_size) > largest) {
        if (tooLarge) *tooLarge = true;
        return std::nullopt;
    }
    Bytes content;
    // The size is a hint only: the file may change while it is read.
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        if (n > largest - content.size()) {  // it grew while it was read
            if (tooLarge) *tooLarge = true;
            return std::nullopt;
        }
        content.insert(content.end(), buffer, buffer + n);
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    return content;
}

bool Files::fileExistsAtPath(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool Files::writeAtomically(const std::string& path, const Bytes& content) {
    if (path.empty()) return false;
    // The temporary file sits beside the target because rename is atomic only within one file
    // system. mkstemp replaces the X characters in place, hence the mutable string.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    std::size_t written = 0;
    // write may take only part of the data, so each round continues at the offset reached. Empty
    // content skips the loop and still yields an empty file.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that a crash cannot leave the target name on data that was not
    // yet written out.
    const bool ok = written == content.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

namespace {
std::mutex documentsMutex;
std::string documentsOverride;
}  // namespace

std::string Files::documentsDirectory() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(documentsMutex);
        path = documentsOverride;
    }
    // No override is set: HOME=/home/sam gives /home/sam/Documents, and an unset or empty HOME
    // gives ./Documents.
    if (path.empty()) {
        const char* home = std::getenv("HOME");
        path = std::string(home && *home ? home : ".") + "/Documents";
    }
    ::mkdir(path.c_str(), 0700);
    return path;
}

void Files::setDocumentsDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(documentsMutex);
    documentsOverride = path;
}

std::uint32_t randomUInt32() {
    // Concurrent calls on one std::random_device are not guaranteed to be free of data races, so
    // they take turns.
    static std::mutex mutex;
    static std::random_device source;
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::uint32_t>(source());
}

}  // namespace trevano::host
