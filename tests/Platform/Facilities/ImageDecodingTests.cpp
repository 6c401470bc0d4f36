/*
 * Tests decoding into UIImage and its lazy pixels. PNG decodes to exactly the test pattern and
 * JPEG only approximately, a pixel budget scales large images down keeping their proportions, and
 * input that is not an image gives null. Pixels are four bytes each, with alpha last.
 */
#include <gtest/gtest.h>

#include "Facilities/ImageDecoding.h"
#include "TestImages.h"

namespace {

TEST(ImageDecoding, DecodesPNGExactlyAndJPEGClosely) {
    const auto png = decodeImage(encodePNG(16, 8));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->pixelSize(), (CGSize{16, 8}));
    EXPECT_EQ(png->pixels(), testImagePixels(16, 8));

    const auto jpeg = decodeImage(encodeJPEG(16, 8));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->pixelSize(), (CGSize{16, 8}));
    // Bytes 0 and 3 are the red and alpha channels of the first pixel; JPEG is lossy, so red is
    // only checked to be above 200.
    EXPECT_GT(jpeg->pixels()[0], 200);  // red stays red
    EXPECT_EQ(jpeg->pixels()[3], 255);  // opaque
}

TEST(ImageDecoding, PixelsAreMadeWhenFirstAskedForAndSharedByCopies) {
    const auto image = decodeImage(encodePNG(16, 8));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelSize(), (CGSize{16, 8}));  // known before any pixel is kept
    EXPECT_FALSE(image->pixelsMade());
    // The copy shares its source's pixel storage: asking the copy makes the original's pixels, as
    // the matching data pointers show.
    const auto tinted = image->withRenderingMode(UIImage::RenderingMode::alwaysTemplate);
    EXPECT_EQ(tinted->pixels(), testImagePixels(16, 8));
    EXPECT_TRUE(image->pixelsMade());
    EXPECT_EQ(image->pixels().data(), tinted->pixels().data());

    // Pixels that do not fill the size leave the image without pixels, not with wrong ones.
    const auto wrong = UIImage::madeOnUse(2, 2, [] { return std::vector<std::uint8_t>(4, 9); });
    ASSERT_NE(wrong, nullptr);
    EXPECT_TRUE(wrong->pixels().empty());
    EXPECT_TRUE(wrong->pixelsMade());
}

TEST(ImageDecoding, LargeImagesAreScaledDownWithinThePixelBudget) {
    // 400 x 100 against a budget of 10000 pixels: 200 x 50, same aspect ratio.
    const auto image = decodeImage(encodePNG(400, 100), 10000);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelSize(), (CGSize{200, 50}));
    EXPECT_EQ(image->pixels().size(), 200u * 50 * 4);

    // 100 x 100 is exactly 10000 pixels, which is within the budget, so the image is not scaled.
    const auto atBudget = decodeImage(encodePNG(100, 100), 10000);
    ASSERT_NE(atBudget, nullptr);
    EXPECT_EQ(atBudget->pixelSize(), (CGSize{100, 100}));
}

TEST(ImageDecoding, NonImagesGiveNothing) {
    EXPECT_EQ(decodeImage(""), nullptr);
    EXPECT_EQ(decodeImage("<html>not found</html>"), nullptr);
    // Only the first 40 bytes of a PNG, so decoding fails and gives null rather than a partial
    // image.
    const std::string truncated = encodePNG(16, 16).substr(0, 40);
    EXPECT_EQ(decodeImage(truncated), nullptr);
}

}  // namespace
