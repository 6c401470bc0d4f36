#pragma once

#include <cstdint>
#include <vector>

// One decoded picture, ready to draw: `width` x `height` pixels of 8-bit RGBA, rows packed
// without padding. `time` is its presentation time in seconds from the start of the media.
struct VideoFrame {
    int width = 0;
    int height = 0;
    double time = 0;
    std::vector<std::uint8_t> rgba;
};
