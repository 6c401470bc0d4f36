#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "UIKit/UIImage.h"

// Images larger than this many pixels are scaled down while they are decoded, keeping
// their aspect ratio: 2048 x 2048 pixels, 16 MiB of RGBA.
inline constexpr std::size_t defaultImagePixelBudget = std::size_t{2048} * 2048;

// Decodes PNG, JPEG, GIF (first frame), BMP, TGA or PSD bytes into an RGBA image of scale 1.
// Null when the bytes are no image of these kinds.
std::shared_ptr<UIImage> decodeImage(std::string_view data,
                                     std::size_t pixelBudget = defaultImagePixelBudget);
