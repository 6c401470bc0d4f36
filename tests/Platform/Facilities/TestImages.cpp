/*
 * Builds an RGBA test gradient and encodes it in memory as PNG or JPEG through stb_image_write's
 * callback writers. Each callback appends the encoded bytes to a std::string.
 */
#include "TestImages.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Write callback for stbi_write_*_to_func: `context` is the std::string being filled, and each
// call appends the next chunk of bytes.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

}  // namespace

std::vector<std::uint8_t> testImagePixels(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = 255;
            // Green rises from 0 to 255 across the row. max(1, width - 1) avoids dividing by zero
            // for a one-pixel width. For width 3, x = 0, 1, 2 gives 0, 127, 255.
            p[1] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[2] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            p[3] = 255;
        }
    }
    return rgba;
}

std::string encodePNG(int width, int height) {
    std::string out;
    const auto pixels = testImagePixels(width, height);
    stbi_write_png_to_func(append, &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

std::string encodeJPEG(int width, int height) {
    std::string out;
    const auto pixels = testImagePixels(width, height);
    // 95 is the JPEG quality. JPEG is lossy, so the decoded pixels only approximate these.
    stbi_write_jpg_to_func(append, &out, width, height, 4, pixels.data(), 95);
    return out;
}
