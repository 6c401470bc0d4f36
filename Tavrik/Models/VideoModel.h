#pragma once

#include <optional>
#include <string>

#include "Tavrik/TavrikExport.h"

class Decoder;

// One playable rendition of a chapter's video. Both fields may be absent.
struct TAVRIK_EXPORT VideoModel {
    // The rendition file's address; for a downloaded chapter, the local file name.
    std::optional<std::string> sourceUrl;
    std::optional<std::string> quality;  // a label such as "1080p"

    VideoModel() = default;
    VideoModel(std::optional<std::string> sourceUrl, std::optional<std::string> quality);
    // Reads one rendition object of the service's answer. Throws DecodingError.
    explicit VideoModel(const Decoder& decoder);

    bool operator==(const VideoModel&) const = default;
};
