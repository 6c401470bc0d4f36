/*
 * Reads a Chapter from a keyed decoder and writes it back to a keyed encoder, naming each field by
 * the JSON text its key case is paired with below. Decoding fills each field through
 * decodeIfPresent, and reaches thumbnail and duration one level down, through the nested objects'
 * medium and seconds keys.
 */
#include "Tavrik/Models/Chapter.h"

#include "Foundation/JSONDecoder.h"
#include "Foundation/JSONEncoder.h"

namespace {
// Case order matters for nothing but readability; the decoder's read order is below.
enum class ChapterKeys {
    id,
    name,
    shortDescription,
    descriptionValue,
    thumbnail,
    type,
    duration,
    createdAt
};
enum class ThumbnailKeys { medium };
enum class DurationKeys { seconds };
}  // namespace

template <>
struct CodingKeyTexts<ChapterKeys> {
    // One text per ChapterKeys case, listed in the order the cases are declared: shortDescription
    // reads as short_description, descriptionValue as description, and createdAt as created_at.
    static constexpr std::array<std::string_view, 8> values = {
        "id",        "name", "short_description", "description",
        "thumbnail", "type", "duration",          "created_at"};
};
template <>
struct CodingKeyTexts<ThumbnailKeys> {
    static constexpr std::array<std::string_view, 1> values = {"medium"};
};
template <>
struct CodingKeyTexts<DurationKeys> {
    static constexpr std::array<std::string_view, 1> values = {"seconds"};
};

// Sets only the four given fields; the others keep their default initial values.
Chapter::Chapter(std::int64_t id, std::optional<std::string> name,
                 std::optional<std::string> thumbnail, std::int64_t duration)
    : id(id), name(std::move(name)), thumbnail(std::move(thumbnail)), duration(duration) {}

// The order of the reads decides which failure is reported when several keys are wrong.
Chapter::Chapter(const Decoder& decoder) {
    const auto values = decoder.container<ChapterKeys>();
    id = values.decodeIfPresent<std::int64_t>(ChapterKeys::id);
    name = values.decodeIfPresent<std::string>(ChapterKeys::name);
    shortDescription = values.decodeIfPresent<std::string>(ChapterKeys::shortDescription);
    descriptionValue = values.decodeIfPresent<std::string>(ChapterKeys::descriptionValue);
    type = values.decodeIfPresent<std::string>(ChapterKeys::type);
    // The thumbnail is an object of which only its medium entry is kept, so {"medium": "a.jpg"}
    // gives a thumbnail of a.jpg.
    const auto thumbnailValues = values.nestedContainer<ThumbnailKeys>(ChapterKeys::thumbnail);
    thumbnail = thumbnailValues.decodeIfPresent<std::string>(ThumbnailKeys::medium);
    createdAt = values.decodeIfPresent<std::string>(ChapterKeys::createdAt);
    // Duration likewise comes from a nested object, so {"seconds": 90} gives a duration of 90.
    const auto durationValues = values.nestedContainer<DurationKeys>(ChapterKeys::duration);
    duration = durationValues.decodeIfPresent<std::int64_t>(DurationKeys::seconds);
}

// Writes the fields in the order ChapterKeys declares them, each through encodeIfPresent under its
// own key.
void Chapter::encode(Encoder& encoder) const {
    auto values = encoder.container<ChapterKeys>();
    values.encodeIfPresent(id, ChapterKeys::id);
    values.encodeIfPresent(name, ChapterKeys::name);
    values.encodeIfPresent(shortDescription, ChapterKeys::shortDescription);
    values.encodeIfPresent(descriptionValue, ChapterKeys::descriptionValue);
    values.encodeIfPresent(thumbnail, ChapterKeys::thumbnail);
    values.encodeIfPresent(type, ChapterKeys::type);
    values.encodeIfPresent(duration, ChapterKeys::duration);
    values.encodeIfPresent(createdAt, ChapterKeys::createdAt);
}
