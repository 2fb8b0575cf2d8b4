/*
 * Writes an image's layout and pixels as text, formats the current local time, resamples an image
 * and searches a view tree for the first responder. These helpers are independent of one another
 * and keep no state. The two for images address pixels alike, row times bytesPerRow plus column
 * times bytes per pixel, and check each offset before reading, so a pixel buffer shorter than its
 * stated size is tolerated.
 */
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "trevano/DTutilities.h"
#include "trevano/host/Log.h"

namespace trevano {

namespace {

const char* yesNo(bool b) {
    return b ? "YES" : "NO";
}

// Rounds down, so 100.7 becomes 100 and 0.5 becomes 0. The bound is applied before the cast,
// because converting a double beyond the range of size_t is undefined; infinity gives 32768.
std::size_t toPixels(double size) {
    if (!(size > 0)) return 0;  // also not a number
    // Bounded so that a huge request cannot ask for more memory than a phone screen needs.
    constexpr double kMax = 1 << 15;
    return static_cast<std::size_t>(std::floor(size < kMax ? size : kMax));
}

}  // namespace

void DTutilities::imageDump(const std::shared_ptr<const host::Image>& image, bool showBytes) {
    if (!image) return;
    const host::Bitmap& b = image->bitmap();
    const std::uint32_t info = b.bitmapInfo;
    host::Log::writef(
        "\nCGImageGetHeight: %d\nCGImageGetWidth:  %d\nCGImageGetColorSpace: %s\n"
        "CGImageGetBitsPerPixel:     %d\nCGImageGetBitsPerComponent: %d\n"
        "CGImageGetBytesPerRow:      %d\nCGImageGetBitmapInfo: 0x%.8X\n"
        "  kCGBitmapAlphaInfoMask     = %s\n  kCGBitmapFloatComponents   = %s\n"
        "  kCGBitmapByteOrderMask     = %s\n  kCGBitmapByteOrderDefault  = %s\n"
        "  kCGBitmapByteOrder16Little = %s\n  kCGBitmapByteOrder32Little = %s\n"
        "  kCGBitmapByteOrder16Big    = %s\n  kCGBitmapByteOrder32Big    = %s\n",
        static_cast<int>(b.height), static_cast<int>(b.width), b.colorSpace.c_str(),
        static_cast<int>(b.bitsPerPixel), static_cast<int>(b.bitsPerComponent),
        static_cast<int>(b.bytesPerRow), info, yesNo(info & 0x1F), yesNo(info & 0x100),
        yesNo(info & 0x7000), yesNo(false), yesNo(info & 0x1000), yesNo(info & 0x2000),
        yesNo(info & 0x3000), yesNo(info & 0x4000));
    // The layout above goes to the log; the pixels below go to stdout, gathered into one string
    // first.
    if (!showBytes) return;

    // Zero bits per component would divide by zero; with 0 bytes per pixel, each pixel prints as
    // "()".
    const std::size_t bytesPerPixel = b.bitsPerComponent ? b.bitsPerPixel / b.bitsPerComponent : 0;
    const Bytes pixels = b.pixels;
    std::string out = "Pixel Data:\n";
    char hex[4];
    for (std::size_t r = 0; r < b.height; ++r) {
        for (std::size_t c = 0; c < b.width; ++c) {
            if (c) out += ", ";
            out += '(';
            for (std::size_t k = 0; k < bytesPerPixel; ++k) {
                const std::size_t at = r * b.bytesPerRow + c * bytesPerPixel + k;
                if (at >= pixels.size()) break;
                std::snprintf(hex, sizeof hex, "%02X", pixels[at]);
                if (k) out += ',';
                out += hex;
            }
            out += ')';
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

std::string DTutilities::localDateString() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, and the result is then an empty string.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
    return std::string(text, n);
}

std::shared_ptr<host::Image> DTutilities::imageWithImage(
    const std::shared_ptr<const host::Image>& image, double newWidth, double newHeight) {
    const std::size_t w = toPixels(newWidth);
    const std::size_t h = toPixels(newHeight);
    std::shared_ptr<host::Image> scaled = host::Image::rgba(w, h);
    // With nothing to sample, the caller gets the image as rgba made it, not null.
    if (!image || image->width() == 0 || image->height() == 0) return scaled;
    const host::Bitmap& src = image->bitmap();
    const std::size_t bpp = src.bitsPerComponent ? src.bitsPerPixel / src.bitsPerComponent : 0;
    host::Bitmap out = scaled->bitmap();
    for (std::size_t y = 0; y < h; ++y) {
        // Integer division rounds down, so the index stays below the source height: shrinking 4
        // rows to 2 takes rows 0 and 2.
        const std::size_t sy = y * src.height / h;
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t sx = x * src.width / w;
            const std::size_t from = sy * src.bytesPerRow + sx * bpp;
            std::uint8_t* to = &out.pixels[y * out.bytesPerRow + x * 4];
            // An 8-bit source of fewer components is read as grey, opaque.
            for (std::size_t k = 0; k < 4; ++k) {
                // For alpha, index bpp fails the component test below, which yields 0xFF: a
                // one-byte grey 0x80 becomes 80 80 80 FF. With four or more components the first
                // four are copied in order.
                const std::size_t component = bpp >= 4 ? k : (k < 3 ? 0 : bpp);
                const std::size_t at = from + component;
                to[k] = component < bpp && at < src.pixels.size() ? src.pixels[at]
                        : k == 3                                  ? 0xFF
                                                                  : 0;
            }
        }
    }
    return std::make_shared<host::Image>(std::move(out));
}

std::shared_ptr<host::View> DTutilities::findFirstResponder(
    const std::shared_ptr<host::View>& view) {
    if (!view) return nullptr;
    // A view is tested before its subviews, and the first match in depth-first order ends the
    // search.
    if (view->isFirstResponder()) return view;
    for (const auto& sub : view->subviews()) {
        if (auto found = findFirstResponder(sub)) return found;
    }
    return nullptr;
}

}  // namespace trevano
