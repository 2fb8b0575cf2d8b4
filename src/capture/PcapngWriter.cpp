#include "capture/PcapngWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/CaptureFormat.h"

namespace trevano::capture {

namespace {

using namespace pcapng;

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Rounds up the whole buffer, not just the last field. That aligns the field because a body starts
// 8 bytes into its block and what went before already ends on a multiple of four.
void pad(Bytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void option(Bytes& out, std::uint16_t code, std::span<const std::uint8_t> value) {
    // An option's length is 16 bits; texts longer than that are cut.
    const std::size_t size = std::min<std::size_t>(value.size(), 0xFFFF);
    // The length counts the value without its padding: a 5-byte text makes 4 + 5 = 9 bytes, padded
    // to 12, with 5 as the length.
    put16(out, code);
    put16(out, static_cast<std::uint16_t>(size));
    out.insert(out.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(size));
    pad(out);
}

void option(Bytes& out, std::uint16_t code, const std::string& text) {
    if (text.empty()) return;
    option(out, code,
           std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size()));
}

void endOfOptions(Bytes& out) {
    put16(out, kOptEnd);
    put16(out, 0);
}

std::string systemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

class FileSink : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool write(std::span<const std::uint8_t> bytes, std::string* error) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // write() may take only part of the bytes, so the loop goes on from `done`; a call
            // interrupted by a signal is tried again.
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 sets no errno and could repeat for ever, so it is reported as a full
            // disk.
            if (n <= 0) {
                if (error) *error = systemError("cannot write", n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool close(std::string* error) override {
        // The descriptor is given up before it is closed, so neither the destructor nor a second
        // call can close a number the system may have handed out again. An interrupted close is
        // not retried for the same reason.
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
            if (error) *error = systemError("cannot close", errno);
            return false;
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ByteSink> openFileSink(const std::string& path, std::string* error) {
    // A symbolic link is not followed: its target, wherever it points, would be emptied and made
    // the capture's. Only a regular file is written, and it is emptied only once it is known to
    // be one; O_NONBLOCK keeps a FIFO without a reader from holding the main queue at the open.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) {
            *error = errno == ELOOP
                         ? "cannot open: a symbolic link, which a capture does not follow"
                     : errno == ENXIO ? "cannot open: not a regular file"
                                      : systemError("cannot open", errno);
        }
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (error) *error = "cannot open: not a regular file";
        return nullptr;
    }
    // Only a file that holds something: emptying one that is empty already makes some file
    // systems write it out at its close.
    if (info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        if (error) *error = systemError("cannot open", errno);
        ::close(fd);
        return nullptr;
    }
    // Card data, even masked, is nobody else's business: the file is its owner's alone.
    ::fchmod(fd, 0600);
    return std::make_unique<FileSink>(fd);
}

PcapngWriter::PcapngWriter(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {}

PcapngWriter::~PcapngWriter() {
    close();
}

bool PcapngWriter::emit(std::uint32_t type, const Bytes& body) {
    if (failed_ || closed_) return false;
    Bytes block;
    // The 12 bytes are the type, the length, and the length again at the end, which lets a reader
    // walk backwards. A section header with both texts empty has a 20-byte body and so a 32-byte
    // block.
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    block.reserve(total);
    put32(block, type);
    put32(block, total);
    block.insert(block.end(), body.begin(), body.end());
    put32(block, total);
    if (!sink_->write(block, &error_)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool PcapngWriter::sectionHeader(const std::string& comment, const std::string& application) {
    Bytes body;
    put32(body, kByteOrderMagic);
    put16(body, 1);  // version 1.0
    put16(body, 0);
    put32(body, 0xFFFFFFFF);  // section length not given
    put32(body, 0xFFFFFFFF);
    option(body, kOptComment, comment);
    option(body, kShbUserApplication, application);
    endOfOptions(body);
    return emit(kSectionHeaderBlock, body);
}

bool PcapngWriter::interfaceDescription(std::uint16_t linkType, const std::string& name,
                                        const std::string& description) {
    Bytes body;
    put16(body, linkType);
    put16(body, 0);
    put32(body, 0);  // no snapshot length: every byte is kept
    option(body, kIfName, name);
    option(body, kIfDescription, description);
    const std::uint8_t microseconds = 6;
    option(body, kIfTsResolution, std::span<const std::uint8_t>(&microseconds, 1));
    endOfOptions(body);
    return emit(kInterfaceDescriptionBlock, body);
}

bool PcapngWriter::enhancedPacket(std::uint32_t interfaceId, std::uint64_t microseconds,
                                  std::span<const std::uint8_t> data,
                                  std::optional<std::uint32_t> epbFlags) {
    Bytes body;
    // Covers 20 fixed bytes, up to 3 of padding and 12 for the flags and the end of options: 35 at
    // most beyond the data.
    body.reserve(data.size() + 40);
    put32(body, interfaceId);
    // The high half goes first, though each half is little-endian in itself; this is not one
    // 64-bit little-endian number.
    put32(body, static_cast<std::uint32_t>(microseconds >> 32));
    put32(body, static_cast<std::uint32_t>(microseconds));
    put32(body, static_cast<std::uint32_t>(data.size()));
    put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    pad(body);
    if (epbFlags) {
        Bytes value;
        put32(value, *epbFlags);
        option(body, kEpbFlags, value);
        endOfOptions(body);
    }
    return emit(kEnhancedPacketBlock, body);
}

bool PcapngWriter::close() {
    if (closed_) return !failed_;
    closed_ = true;
    // After an earlier failure the sink gets nowhere to put its own error, so error_ keeps the
    // first reason.
    if (sink_ && !sink_->close(failed_ ? nullptr : &error_)) failed_ = true;
    return !failed_;
}

}  // namespace trevano::capture
