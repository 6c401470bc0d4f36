/*
 * Reads a collection's chapters answer by opening the top-level object, then its "_embedded"
 * object, then decoding the optional "items" array with one Chapter per element.
 */
#include "Tavrik/Models/ChapterBase.h"

#include "Foundation/JSONDecoder.h"

namespace {
enum class ChapterBaseKeys { embedded };
enum class EmbeddedKeys { items };
}  // namespace

template <>
struct CodingKeyTexts<ChapterBaseKeys> {
    static constexpr std::array<std::string_view, 1> values = {"_embedded"};
};
template <>
struct CodingKeyTexts<EmbeddedKeys> {
    static constexpr std::array<std::string_view, 1> values = {"items"};
};

ChapterBase::ChapterBase(const Decoder& decoder) {
    const auto values = decoder.container<ChapterBaseKeys>();
    // Only "items" is read as optional; when it is absent, chapters stays empty and takeChapters
    // hands that on unchanged.
    const auto embedded = values.nestedContainer<EmbeddedKeys>(ChapterBaseKeys::embedded);
    chapters = embedded.decodeIfPresent<std::vector<Chapter>>(EmbeddedKeys::items);
}
