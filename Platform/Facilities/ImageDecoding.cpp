#include "Facilities/ImageDecoding.h"

#include <cmath>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

namespace {

// The bytes' pixels as RGBA, scaled down to the pixel budget; empty when they are no image.
std::vector<std::uint8_t> decodeRGBA(std::string_view data, std::size_t pixelBudget, int& outWidth,
                                     int& outHeight) {
    if (data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX)) {
        return {};
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                                             static_cast<int>(data.size()), &width, &height,
                                             &channels, STBI_rgb_alpha);
    if (decoded == nullptr) {
        return {};
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    outWidth = width;
    outHeight = height;
    if (pixelBudget > 0 && pixels > pixelBudget) {
        const double factor =
            std::sqrt(static_cast<double>(pixelBudget) / static_cast<double>(pixels));
        outWidth = std::max(1, static_cast<int>(std::floor(width * factor)));
        outHeight = std::max(1, static_cast<int>(std::floor(height * factor)));
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(outWidth) * outHeight * 4);
    if (outWidth == width && outHeight == height) {
        std::copy(decoded, decoded + rgba.size(), rgba.begin());
    } else if (stbir_resize_uint8(decoded, width, height, 0, rgba.data(), outWidth, outHeight, 0,
                                  4) == 0) {
        rgba.clear();
    }
    stbi_image_free(decoded);
    return rgba;
}

}  // namespace

std::shared_ptr<UIImage> decodeImage(std::string_view data, std::size_t pixelBudget) {
    // Decoded here to check the bytes and learn the size, then again when the image is first
    // drawn: until then it keeps its encoded bytes, a small part of its pixels (a 320 x 180
    // thumbnail: 15 KB of JPEG, 230 KB of RGBA).
    int width = 0;
    int height = 0;
    if (decodeRGBA(data, pixelBudget, width, height).empty()) {
        return nullptr;
    }
    return UIImage::madeOnUse(width, height, [bytes = std::string(data), pixelBudget] {
        int w = 0;
        int h = 0;
        return decodeRGBA(bytes, pixelBudget, w, h);
    });
}
