#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Registers the application's image assets under their names: the PNG files of
// Resources/Images, embedded in the build, each named by its file name without ".png".
void registerImageAssets();

// One embedded PNG file.
struct EmbeddedImage {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};
// Made at configure time from Resources/Images.
const std::vector<EmbeddedImage>& embeddedImages();
