#pragma once

#include <string>

// Opens `url` (a path, or an address libavformat's own protocols read) with libavformat in
// this process and reads its header and stream information, as any player must before it
// knows the media; then closes it. False when it cannot. Apart from the platform's headers:
// FFmpeg's names would collide with the platform's.
bool openWithLibavformat(const std::string& url);
