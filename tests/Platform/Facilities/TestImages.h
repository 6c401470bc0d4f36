#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Real PNG and JPEG files, encoded in memory for the tests: a gradient whose
// top-left pixel is pure red.
std::vector<std::uint8_t> testImagePixels(int width, int height);
std::string encodePNG(int width, int height);
std::string encodeJPEG(int width, int height);
