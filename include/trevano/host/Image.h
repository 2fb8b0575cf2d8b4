#pragma once

// A minimal bitmap image and view tree: what the library's diagnostic utilities need of the
// phone's UI objects.
//
// Threading: an image is immutable once made and may be shared; views belong to the main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trevano/host/Bytes.h"

namespace trevano::host {

// Bitmap-info bits of the pixel layout.
inline constexpr std::uint32_t BitmapAlphaPremultipliedLast = 1;
inline constexpr std::uint32_t BitmapAlphaInfoMask = 0x1F;
inline constexpr std::uint32_t BitmapFloatComponents = 0x100;
inline constexpr std::uint32_t BitmapByteOrderMask = 0x7000;
inline constexpr std::uint32_t BitmapByteOrder32Little = 0x2000;

// Rows of pixels; row r starts at r * bytesPerRow. The pixel bytes need not cover the whole
// geometry (a reader must not go past them).
struct Bitmap {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bytesPerRow = 0;
    std::size_t bitsPerPixel = 32;
    std::size_t bitsPerComponent = 8;
    std::uint32_t bitmapInfo = BitmapAlphaPremultipliedLast;
    std::string colorSpace = "DeviceRGB";
    Bytes pixels;
};

class Image {
public:
    explicit Image(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
    // A width by height image of 8-bit RGBA pixels, all transparent black.
    static std::shared_ptr<Image> rgba(std::size_t width, std::size_t height);

    const Bitmap& bitmap() const { return bitmap_; }
    std::size_t width() const { return bitmap_.width; }
    std::size_t height() const { return bitmap_.height; }

private:
    Bitmap bitmap_;
};

class View {
public:
    virtual ~View() = default;
    void addSubview(std::shared_ptr<View> view) { subviews_.push_back(std::move(view)); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Input focus.
    bool isFirstResponder() const { return firstResponder_; }
    void becomeFirstResponder() { firstResponder_ = true; }
    void resignFirstResponder() { firstResponder_ = false; }

private:
    std::vector<std::shared_ptr<View>> subviews_;
    bool firstResponder_ = false;
};

}  // namespace trevano::host
