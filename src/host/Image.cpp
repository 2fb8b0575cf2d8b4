/*
 * Builds zero-filled bitmaps, four bytes per pixel, as shared images.
 */
#include "trevano/host/Image.h"

namespace trevano::host {

std::shared_ptr<Image> Image::rgba(std::size_t width, std::size_t height) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bytesPerRow = width * 4;
    // Rows carry no padding: 3 by 2 pixels take 12 * 2 = 24 bytes.
    b.pixels.assign(b.bytesPerRow * height, 0);
    return std::make_shared<Image>(std::move(b));
}

}  // namespace trevano::host
