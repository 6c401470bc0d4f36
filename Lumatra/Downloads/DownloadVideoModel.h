#pragma once

#include <string>

class Decoder;
class Encoder;

// One rendition in the content service's JSON, as the downloads describe it. Every key is
// required; decoding throws DecodingError on a missing key or a value of the wrong type.
// Encoding writes the same keys in the same order.

// "href": the file's address.
struct Source {
    std::string href;

    explicit Source(std::string href) : href(std::move(href)) {}
    explicit Source(const Decoder& decoder);
    void encode(Encoder& encoder) const;
    bool operator==(const Source&) const = default;
};

// "source".
struct Links {
    Source source;

    explicit Links(Source source) : source(std::move(source)) {}
    explicit Links(const Decoder& decoder);
    void encode(Encoder& encoder) const;
    bool operator==(const Links&) const = default;
};

// "_links", "quality", "format".
struct DownloadVideoModel {
    Links links;
    std::string quality;
    std::string format;

    DownloadVideoModel(Links links, std::string quality, std::string format)
        : links(std::move(links)), quality(std::move(quality)), format(std::move(format)) {}
    explicit DownloadVideoModel(const Decoder& decoder);
    void encode(Encoder& encoder) const;
    bool operator==(const DownloadVideoModel&) const = default;
};
