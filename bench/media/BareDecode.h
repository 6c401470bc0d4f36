#pragma once

// Apart from the engine's headers: FFmpeg's own names would clash with the platform's.

#include <cstddef>
#include <filesystem>

// The limit of decoding: libavcodec alone reading every picture of the file, nothing shown or
// converted, on `threads` threads. Its time in seconds, with the pictures it decoded; a
// negative time when the file cannot be decoded.
double bareDecode(const std::filesystem::path& file, int threads, std::size_t& pictures);
