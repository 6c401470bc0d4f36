#pragma once

// Apart from the engine's headers: FFmpeg's own names would clash with the platform's.

#include <cstddef>
#include <filesystem>

// The limit of decoding: libavcodec alone reading every picture of the file, nothing shown, on
// `threads` threads; with `toRGBA`, each picture is also converted to RGBA on the decoding
// thread, as the engine converts a picture it shows. Its time in seconds, with the pictures it
// decoded; a negative time when the file cannot be decoded.
double bareDecode(const std::filesystem::path& file, int threads, bool toRGBA,
                  std::size_t& pictures);
