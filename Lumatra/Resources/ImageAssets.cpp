#include "Resources/ImageAssets.h"

#include <string>
#include <utility>

#include "Facilities/ImageDecoding.h"
#include "UIKit/UIImage.h"

void registerImageAssets() {
    // Decoded once per process; registering again (tests launch many times) only copies.
    static const std::vector<std::pair<std::string, UIImage::Asset>> decoded = [] {
        std::vector<std::pair<std::string, UIImage::Asset>> assets;
        for (const EmbeddedImage& image : embeddedImages()) {
            auto picture = decodeImage(
                std::string_view(reinterpret_cast<const char*>(image.data), image.size));
            if (picture) {
                assets.emplace_back(std::string(image.name),
                                    UIImage::Asset{picture->pixelSize(), 1, picture->pixels()});
            }
        }
        return assets;
    }();
    for (const auto& [name, asset] : decoded) {
        UIImage::registerNamed(name, asset);
    }
}
