#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>

#include "trevano/DTutilities.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using host::Image;

// The bitmap is a copy taken for its 2 by 1 geometry; its eight bytes are replaced and a second
// image is built from it. Four bytes per pixel give opaque red, then opaque black.
std::shared_ptr<Image> redAndBlack() {
    auto image = Image::rgba(2, 1);
    host::Bitmap b = image->bitmap();
    b.pixels = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF};
    return std::make_shared<Image>(b);
}

TEST(ImageDump, WritesTheGeometryAndWithBytesThePixels) {
    host::LogCapture log;
    ::testing::internal::CaptureStdout();
    DTutilities::imageDump(Image::rgba(1, 1), false);
    // Without the bytes flag stdout must stay empty, so the geometry can have gone to the log
    // alone.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string entry = log.lines()[0];
    EXPECT_NE(entry.find("\nCGImageGetHeight: 1\nCGImageGetWidth:  1\n"
                         "CGImageGetColorSpace: DeviceRGB\nCGImageGetBitsPerPixel:     32\n"
                         "CGImageGetBitsPerComponent: 8\nCGImageGetBytesPerRow:      4\n"
                         "CGImageGetBitmapInfo: 0x00000001\n"),
              std::string::npos)
        << entry;

    ::testing::internal::CaptureStdout();
    DTutilities::imageDump(Image::rgba(1, 1), true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pixel Data:\n(00,00,00,00)\n");
    ::testing::internal::CaptureStdout();
    DTutilities::imageDump(redAndBlack(), true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Pixel Data:\n(FF,00,00,FF), (00,00,00,FF)\n");
}

TEST(ImageDump, BitmapInfoFlags) {
    host::Bitmap b;
    b.width = b.height = 0;
    // 0x2002 has bit 0x2 inside the alpha mask 0x1F and 0x2000 inside the byte order mask 0x7000.
    // The expected answers follow shared bits, not equality: 16Big is 0x3000 and overlaps 0x2000,
    // so it reads YES beside 32Little, while 32Big, 0x4000, does not.
    b.bitmapInfo = 0x2002;
    host::LogCapture log;
    DTutilities::imageDump(std::make_shared<Image>(b), false);
    const std::string entry = log.lines().at(0);
    for (const char* line :
         {"kCGBitmapAlphaInfoMask     = YES", "kCGBitmapFloatComponents   = NO",
          "kCGBitmapByteOrderMask     = YES", "kCGBitmapByteOrderDefault  = NO",
          "kCGBitmapByteOrder16Little = NO", "kCGBitmapByteOrder32Little = YES",
          "kCGBitmapByteOrder16Big    = YES", "kCGBitmapByteOrder32Big    = NO"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
}

TEST(ImageDump, ABitmapShorterThanItsGeometryIsNotReadPast) {
    host::Bitmap b;
    b.width = 2;
    b.height = 2;
    b.bytesPerRow = 8;
    // The geometry asks for 2 rows of 8 bytes, 16 in all, but 5 are there. Pixel 0 takes bytes 0
    // to 3, pixel 1 gets the one left, and row 1 would start at offset 8, past the end, so its
    // brackets stay empty.
    b.pixels = {1, 2, 3, 4, 5};
    host::LogCapture log;
    ::testing::internal::CaptureStdout();
    DTutilities::imageDump(std::make_shared<Image>(b), true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Pixel Data:\n(01,02,03,04), (05)\n(), ()\n");
    b.bitsPerComponent = 0;  // no bytes per pixel, and no division by zero
    ::testing::internal::CaptureStdout();
    DTutilities::imageDump(std::make_shared<Image>(b), true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pixel Data:\n(), ()\n(), ()\n");
}

TEST(LocalDate, HasTheDateTimeAndZone) {
    // The zone is matched as any run of non-blanks because it depends on the host's settings.
    EXPECT_TRUE(std::regex_match(DTutilities::localDateString(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2} \S+)")))
        << DTutilities::localDateString();
}

TEST(ImageWithImage, StretchesToTheNewSize) {
    auto scaled = DTutilities::imageWithImage(redAndBlack(), 4, 2.9);
    ASSERT_EQ(scaled->width(), 4u);
    ASSERT_EQ(scaled->height(), 2u);
    const Bytes red = {0xFF, 0, 0, 0xFF}, black = {0, 0, 0, 0xFF};
    const Bytes& p = scaled->bitmap().pixels;
    for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 4; ++x) {
            const Bytes pixel(p.begin() + static_cast<long>(y * 16 + x * 4),
                              p.begin() + static_cast<long>(y * 16 + x * 4 + 4));
            EXPECT_EQ(pixel, x < 2 ? red : black) << x << "," << y;
        }
    }
    for (double bad : {-1.0, 0.0, std::nan("")}) {
        EXPECT_EQ(DTutilities::imageWithImage(redAndBlack(), bad, 3)->width(), 0u);
    }
    // A side is at most 32,768 pixels, however large the request (infinity included).
    for (double huge : {32768.9, 1e12, HUGE_VAL}) {
        auto capped = DTutilities::imageWithImage(redAndBlack(), huge, 1);
        EXPECT_EQ(capped->width(), 32768u) << huge;
        EXPECT_EQ(capped->height(), 1u);
    }
}

TEST(RandomObject, AbsentForAnEmptyListAndEveryElementReachable) {
    EXPECT_EQ(DTutilities::randomObject(std::vector<int>{}), std::nullopt);
    std::set<int> seen;
    // With even odds, the chance that 300 draws miss one of three values is about 3 * (2/3)^300,
    // so a failure here means an unreachable element and not bad luck.
    for (int i = 0; i < 300; ++i)
        seen.insert(*DTutilities::randomObject(std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

TEST(FindFirstResponder, DepthFirstThroughSiblingsWithoutFocus) {
    auto root = std::make_shared<host::View>();
    auto emptySibling = std::make_shared<host::View>();
    // This sibling has a child but no focus, so the search must come back out of a fruitless
    // branch and go on to form.
    emptySibling->addSubview(std::make_shared<host::View>());
    auto form = std::make_shared<host::View>();
    auto field = std::make_shared<host::View>();
    auto later = std::make_shared<host::View>();
    form->addSubview(field);
    root->addSubview(emptySibling);
    root->addSubview(form);
    root->addSubview(later);
    EXPECT_EQ(DTutilities::findFirstResponder(root), nullptr);
    field->becomeFirstResponder();
    // Two views now have focus at once; field must win because form's branch is searched to its
    // end before later is looked at.
    later->becomeFirstResponder();
    EXPECT_EQ(DTutilities::findFirstResponder(root), field);
    // A view is tested before its subviews, so root now hides field.
    root->becomeFirstResponder();
    EXPECT_EQ(DTutilities::findFirstResponder(root), root);
}

}  // namespace
}  // namespace trevano
