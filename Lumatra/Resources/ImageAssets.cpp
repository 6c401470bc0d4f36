#include "Resources/ImageAssets.h"

#include <optional>
#include <string>

#include "Facilities/ImageDecoding.h"
#include "UIKit/UIImage.h"

void registerImageAssets() {
    // Each is decoded when first shown (the image registry keeps it from then on): decoding them
    // all up front took a fifth of the start.
    for (const EmbeddedImage& image : embeddedImages()) {
        UIImage::registerNamed(
            std::string(image.name), [&image]() -> std::optional<UIImage::Asset> {
                auto picture = decodeImage(
                    std::string_view(reinterpret_cast<const char*>(image.data), image.size));
                if (!picture) {
                    return std::nullopt;
                }
                return UIImage::Asset{picture->pixelSize(), 1, picture->pixels()};
            });
    }
}
