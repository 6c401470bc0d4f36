#include "Resources/ImageAssets.h"

#include <mutex>
#include <optional>
#include <string>

#include "Facilities/ImageDecoding.h"
#include "UIKit/UIImage.h"

void registerImageAssets() {
    // Each is decoded when first shown, once per process; registering again (tests launch
    // many times) decodes nothing new. Decoding them all up front took a fifth of the start.
    struct Decoded {
        std::once_flag once;
        std::optional<UIImage::Asset> asset;
    };
    static std::vector<Decoded> decoded(embeddedImages().size());
    for (std::size_t index = 0; index < embeddedImages().size(); ++index) {
        const EmbeddedImage& image = embeddedImages()[index];
        UIImage::registerNamed(std::string(image.name), [index]() {
            Decoded& entry = decoded[index];
            std::call_once(entry.once, [&entry, &image = embeddedImages()[index]] {
                auto picture = decodeImage(
                    std::string_view(reinterpret_cast<const char*>(image.data), image.size));
                if (picture) {
                    entry.asset = UIImage::Asset{picture->pixelSize(), 1, picture->pixels()};
                }
            });
            return entry.asset;
        });
    }
}
