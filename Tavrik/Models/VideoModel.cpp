/*
 * Builds a rendition either from given values or from one answer object. In that object, "quality"
 * sits at the top level and the address sits at "_links", then "source", then "href".
 */
#include "Tavrik/Models/VideoModel.h"

#include "Foundation/JSONDecoder.h"

namespace {
enum class VideoModelKeys { links, quality };
// Used for "_links" and again for the "source" inside it.
enum class LinksKeys { source, sourceUrl };
}  // namespace

template <>
struct CodingKeyTexts<VideoModelKeys> {
    static constexpr std::array<std::string_view, 2> values = {"_links", "quality"};
};
template <>
struct CodingKeyTexts<LinksKeys> {
    static constexpr std::array<std::string_view, 2> values = {"source", "href"};
};

VideoModel::VideoModel(std::optional<std::string> sourceUrl, std::optional<std::string> quality)
    : sourceUrl(std::move(sourceUrl)), quality(std::move(quality)) {}

VideoModel::VideoModel(const Decoder& decoder) {
    const auto values = decoder.container<VideoModelKeys>();
    quality = values.decodeIfPresent<std::string>(VideoModelKeys::quality);
    // The same key enum opens both levels of nesting. Only "href" inside them is read as optional,
    // so sourceUrl stays empty when just that key is missing.
    const auto links = values.nestedContainer<LinksKeys>(VideoModelKeys::links);
    const auto source = links.nestedContainer<LinksKeys>(LinksKeys::source);
    sourceUrl = source.decodeIfPresent<std::string>(LinksKeys::sourceUrl);
}
