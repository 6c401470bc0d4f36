/*
 * Maps the download renditions to and from their JSON through key enums paired with texts in
 * CodingKeyTexts specializations, where links appears as "_links". Each type decodes through a
 * keyed container and encodes the same keys in the same order.
 */
#include "Downloads/DownloadVideoModel.h"

#include "Foundation/JSONDecoder.h"
#include "Foundation/JSONEncoder.h"

namespace {
enum class SourceKeys { href };
enum class LinksKeys { source };
enum class DownloadVideoModelKeys { links, quality, format };
}  // namespace

template <>
struct CodingKeyTexts<SourceKeys> {
    static constexpr std::array<std::string_view, 1> values = {"href"};
};
template <>
struct CodingKeyTexts<LinksKeys> {
    static constexpr std::array<std::string_view, 1> values = {"source"};
};
template <>
struct CodingKeyTexts<DownloadVideoModelKeys> {
    static constexpr std::array<std::string_view, 3> values = {"_links", "quality", "format"};
};

Source::Source(const Decoder& decoder)
    : href(decoder.container<SourceKeys>().decode<std::string>(SourceKeys::href)) {}

void Source::encode(Encoder& encoder) const {
    encoder.container<SourceKeys>().encode(href, SourceKeys::href);
}

Links::Links(const Decoder& decoder)
    : source(decoder.container<LinksKeys>().decode<Source>(LinksKeys::source)) {}

void Links::encode(Encoder& encoder) const {
    encoder.container<LinksKeys>().encode(source, LinksKeys::source);
}

// None of the members has a default constructor, so all three must be decoded in the initializer.
// The lambda opens the container once and hands a finished model to the member-wise constructor.
DownloadVideoModel::DownloadVideoModel(const Decoder& decoder)
    : DownloadVideoModel([&] {
          const auto values = decoder.container<DownloadVideoModelKeys>();
          return DownloadVideoModel(values.decode<Links>(DownloadVideoModelKeys::links),
                                    values.decode<std::string>(DownloadVideoModelKeys::quality),
                                    values.decode<std::string>(DownloadVideoModelKeys::format));
      }()) {}

void DownloadVideoModel::encode(Encoder& encoder) const {
    auto values = encoder.container<DownloadVideoModelKeys>();
    values.encode(links, DownloadVideoModelKeys::links);
    values.encode(quality, DownloadVideoModelKeys::quality);
    values.encode(format, DownloadVideoModelKeys::format);
}
