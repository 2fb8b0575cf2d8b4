/*
 * Walks a pcapng stream block by block and gathers its packets into a CaptureFile. Both entry
 * points wrap their input in a Source and leave the rest to Parser, so memory and files follow the
 * same rules. parse() checks a block's framing, then gives the body to the handler for its type.
 * The handlers depend on file order: a section header clears the interfaces, descriptions fill the
 * list, and packets look up their time unit in it. Bad data throws Malformed, which run() turns
 * into the error text.
 */
#include "capture/CaptureReader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace trevano::capture {

namespace {

using namespace pcapng;

// Gives how many bytes it copied into the buffer (fewer only at the end of the input).
using Source = std::function<std::size_t(std::uint8_t*, std::size_t)>;

// Thrown by Parser::fail and caught in Parser::run, so the handlers in between need no error
// returns. The offset counts from the start of the input, not of the block.
struct Malformed {
    std::uint64_t offset;
    std::string why;
};

// Good for one run, since run() moves the result out. The source may refer to the caller's locals,
// which must outlive the run.
class Parser {
public:
    explicit Parser(Source source) : source_(std::move(source)) {}

    std::optional<CaptureFile> run(std::string* error) {
        try {
            parse();
        } catch (const Malformed& m) {
            if (error) *error = "malformed at byte " + std::to_string(m.offset) + ": " + m.why;
            return std::nullopt;
        }
        return std::move(file_);
    }

private:
    struct Interface {
        double unit = 1e-6;  // seconds per timestamp unit
    };

    [[noreturn]] void fail(std::uint64_t at, std::string why) const {
        throw Malformed{at, std::move(why)};
    }

    // Reads exactly `size` bytes; false at a clean end before the first byte when allowed.
    bool take(std::uint8_t* into, std::size_t size, bool endAllowed) {
        std::size_t got = 0;
        // A source may give less than asked, so keep asking until it gives 0, the end. A size of
        // 0, as for a block without a body, skips the loop and succeeds.
        while (got < size) {
            const std::size_t n = source_(into + got, size - got);
            if (n == 0) break;
            got += n;
        }
        offset_ += got;
        if (got == size) return true;
        if (got == 0 && endAllowed) return false;
        fail(offset_, "the file ends inside a block");
    }

    // Shifts build a little-endian value on any host; a big-endian section then needs the swap.
    // There, 00 00 00 1C is first 0x1C000000 and becomes 28.
    std::uint32_t u32(const std::uint8_t* p) const {
        const std::uint32_t le = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                 (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
        return swapped_ ? __builtin_bswap32(le) : le;
    }
    std::uint16_t u16(const std::uint8_t* p) const {
        const auto le = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        return swapped_ ? static_cast<std::uint16_t>(__builtin_bswap16(le)) : le;
    }

    void parse() {
        bool first = true;
        for (;;) {
            const std::uint64_t blockStart = offset_;
            std::uint8_t head[8];
            if (!take(head, sizeof head, true)) {
                if (first) fail(0, "the file is empty");
                return;
            }
            // swapped_ is still the previous section's here. A new section header is recognised
            // all the same, because 0x0A0D0D0A reads the same in both byte orders.
            std::uint32_t type = u32(head);
            Bytes body;
            std::uint32_t total = 0;
            if (type == kSectionHeaderBlock) {
                // The byte order is the section's, told by the magic after the length.
                std::uint8_t magic[4];
                take(magic, sizeof magic, false);
                // Cleared first, so that the previous section's order cannot affect how the magic
                // is compared. Only after this can the length in head be decoded.
                swapped_ = false;
                const std::uint32_t m = u32(magic);
                if (m == kSwappedByteOrderMagic) {
                    swapped_ = true;
                } else if (m != kByteOrderMagic) {
                    fail(blockStart + 8, "no byte-order magic in the section header");
                }
                total = u32(head + 4);
                checkLength(blockStart, total, 28);
                // The magic is kept as the start of the body. A total of 28 gives a body of 16
                // bytes: 4 are already here and 12 are still to be read.
                body.assign(magic, magic + 4);
                body.resize(total - 12);
                take(body.data() + 4, body.size() - 4, false);
            } else {
                if (first) fail(0, "not a pcapng file: it does not begin with a section header");
                total = u32(head + 4);
                checkLength(blockStart, total, 12);
                body.resize(total - 12);
                take(body.data(), body.size(), false);
            }
            std::uint8_t tail[4];
            take(tail, sizeof tail, false);
            if (u32(tail) != total) {
                fail(offset_ - 4, "the block's closing length " + std::to_string(u32(tail)) +
                                      " differs from its opening length " + std::to_string(total));
            }
            first = false;
            const std::uint64_t bodyStart = blockStart + 8;
            switch (type) {
                case kSectionHeaderBlock:
                    sectionHeader(bodyStart, body);
                    break;
                case kInterfaceDescriptionBlock:
                    interfaceDescription(bodyStart, body);
                    break;
                case kEnhancedPacketBlock:
                    enhancedPacket(bodyStart, body);
                    break;
                default:
                    break;  // blocks a capture does not need
            }
        }
    }

    // Must run before the body is sized: the minimum keeps total - 12 from wrapping, and the upper
    // limit keeps a damaged length from causing a huge allocation.
    void checkLength(std::uint64_t at, std::uint32_t total, std::uint32_t minimum) const {
        if (total < minimum || total % 4 != 0) {
            fail(at + 4, "a block length of " + std::to_string(total));
        }
        if (total > kMaxBlockSize) {
            fail(at + 4,
                 "a block of " + std::to_string(total) + " bytes, more than a capture holds");
        }
    }

    // Calls `each` with every option's code and value; the options must fit the block.
    void options(std::uint64_t at, std::span<const std::uint8_t> bytes,
                 const std::function<void(std::uint16_t, std::span<const std::uint8_t>,
                                          std::uint64_t)>& each) const {
        std::size_t i = 0;
        while (i + 4 <= bytes.size()) {
            const std::uint16_t code = u16(bytes.data() + i);
            const std::uint16_t size = u16(bytes.data() + i + 2);
            if (code == 0) return;
            // Values are padded to 4 bytes and the padding must fit too, though the callback gets
            // the bare value. A size of 5 takes 8 bytes, so i moves on by 12.
            const std::size_t padded = (std::size_t{size} + 3) & ~std::size_t{3};
            if (bytes.size() - i - 4 < padded) fail(at + i, "an option runs past its block");
            each(code, bytes.subspan(i + 4, size), at + i);
            i += 4 + padded;
        }
    }

    void sectionHeader(std::uint64_t at, const Bytes& body) {
        const std::uint16_t major = u16(body.data() + 4);
        if (major != 1) {
            fail(at + 4, "pcapng version " + std::to_string(major) + ", not 1");
        }
        // Interface ids start again at 0 in each section, so a packet must not find an interface
        // of the previous one.
        interfaces_.clear();
        options(at + 16, std::span(body).subspan(16),
                [this](std::uint16_t code, std::span<const std::uint8_t> value, std::uint64_t) {
                    if (code == kOptComment) file_.comment.assign(value.begin(), value.end());
                });
    }

    void interfaceDescription(std::uint64_t at, const Bytes& body) {
        if (body.size() < 8) fail(at, "an interface description shorter than 8 bytes");
        const std::uint16_t linkType = u16(body.data());
        if (linkType != kLinkType) {
            fail(at, "interface " + std::to_string(interfaces_.size()) + " has link type " +
                         std::to_string(linkType) + ", not a trevano capture's " +
                         std::to_string(kLinkType));
        }
        Interface interface;
        options(at + 8, std::span(body).subspan(8),
                [&](std::uint16_t code, std::span<const std::uint8_t> value, std::uint64_t where) {
                    if (code != kIfTsResolution) return;
                    if (value.size() != 1)
                        fail(where, "a timestamp resolution of " + std::to_string(value.size()) +
                                        " bytes");
                    const std::uint8_t r = value[0];
                    const int exponent = r & 0x7F;
                    // The top bit chooses powers of two over powers of ten: 6 means 10^-6 seconds,
                    // 0x8A means 2^-10.
                    if ((r & 0x80) ? exponent > 63 : exponent > 18) {
                        fail(where, "a timestamp resolution of " + std::to_string(r));
                    }
                    interface.unit =
                        (r & 0x80) ? std::ldexp(1.0, -exponent) : std::pow(10.0, -exponent);
                });
        interfaces_.push_back(interface);
    }

    void enhancedPacket(std::uint64_t at, const Bytes& body) {
        if (body.size() < 20) fail(at, "a packet block shorter than 20 bytes");
        const std::uint32_t id = u32(body.data());
        if (id >= interfaces_.size()) {
            fail(at, "a packet of interface " + std::to_string(id) + ", which is not described");
        }
        // The high half comes first. A high half of 1 and a low half of 0 make 4294967296 units,
        // about 4295 seconds at microseconds.
        const std::uint64_t units =
            (std::uint64_t{u32(body.data() + 4)} << 32) | u32(body.data() + 8);
        const std::uint32_t captured = u32(body.data() + 12);
        // The block may hold more than the packet, namely padding and options, which are not
        // looked at. The size check above keeps body.size() - 20 from wrapping.
        if (captured > body.size() - 20) {
            fail(at + 12, "a packet of " + std::to_string(captured) + " bytes in a block of " +
                              std::to_string(body.size() + 12));
        }
        const std::span<const std::uint8_t> data = std::span(body).subspan(20, captured);
        std::string why;
        const std::optional<RecordHeader> header = decodeRecordHeader(data, &why);
        if (!header) fail(at + 20, why);
        CaptureRecord record;
        record.time = static_cast<double>(units) * interfaces_[id].unit;
        record.header = *header;
        // data[1] is the record's own header length; decodeRecordHeader has already made sure it
        // is no more than data.size().
        const std::span<const std::uint8_t> payload = data.subspan(data[1]);
        if (header->kind == RecordKind::Plug || header->kind == RecordKind::Unplug) {
            std::optional<host::AccessoryInfo> identity = decodeIdentity(payload, &why);
            if (!identity) fail(at + 20 + data[1], why);
            record.identity = std::move(*identity);
        } else {
            record.payload.assign(payload.begin(), payload.end());
        }
        file_.records.push_back(std::move(record));
    }

    Source source_;
    std::uint64_t offset_ = 0;
    bool swapped_ = false;
    std::vector<Interface> interfaces_;
    CaptureFile file_;
};

}  // namespace

std::optional<CaptureFile> readCapture(std::span<const std::uint8_t> bytes, std::string* error) {
    std::size_t at = 0;
    Parser parser([&](std::uint8_t* into, std::size_t size) {
        // at never passes bytes.size(), so n becomes 0 at the end, which tells the parser that the
        // input is over.
        const std::size_t n = std::min(size, bytes.size() - at);
        if (n > 0) std::memcpy(into, bytes.data() + at, n);
        at += n;
        return n;
    });
    return parser.run(error);
}

std::optional<CaptureFile> readCaptureFile(const std::string& path, std::string* error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        if (error) *error = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    bool readError = false;
    Parser parser([&](std::uint8_t* into, std::size_t size) {
        const std::size_t n = std::fread(into, 1, size, file.get());
        // fread gives a short count both at the end and on an error. The parser cannot tell them
        // apart, so the error is noted here.
        if (n < size && std::ferror(file.get())) readError = true;
        return n;
    });
    std::optional<CaptureFile> result = parser.run(error);
    // Comes before the parser's own result: an error between two blocks looks like a normal end
    // and would pass off a shortened capture as whole.
    if (readError) {
        if (error) *error = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    return result;
}

}  // namespace trevano::capture
