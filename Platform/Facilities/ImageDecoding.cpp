#include "Facilities/ImageDecoding.h"

#include <cmath>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

std::shared_ptr<UIImage> decodeImage(std::string_view data, std::size_t pixelBudget) {
    if (data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX)) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                                             static_cast<int>(data.size()), &width, &height,
                                             &channels, STBI_rgb_alpha);
    if (decoded == nullptr) {
        return nullptr;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    int outWidth = width;
    int outHeight = height;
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
        stbi_image_free(decoded);
        return nullptr;
    }
    stbi_image_free(decoded);
    return UIImage::fromPixels(std::move(rgba), outWidth, outHeight);
}
