/*
 * Test-only decoder that reads the flat JSON record written by Chapter encoding back into a
 * Chapter, using its own key enum and key texts rather than the model's, so that a change in the
 * model's keys shows up as a mismatch. Each of the eight fields is read with decodeIfPresent, so a
 * missing key leaves that field empty.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/JSONDecoder.h"
#include "Tavrik/Models/Chapter.h"

// Reads back the flat record that Chapter::encode writes (its keys written out here on
// purpose, apart from the model's own key set).
enum class FlatChapterKeys {
    id,
    name,
    shortDescription,
    descriptionValue,
    thumbnail,
    type,
    duration,
    createdAt
};

template <>
struct CodingKeyTexts<FlatChapterKeys> {
    // Listed in enumerator order, pairing each key with its JSON text, for example
    // shortDescription with "short_description".
    static constexpr std::array<std::string_view, 8> values = {
        "id",        "name", "short_description", "description",
        "thumbnail", "type", "duration",          "created_at"};
};

struct FlatChapter {
    Chapter chapter;
    // thumbnail and duration are read as plain values here, not as the nested objects the service
    // sends.
    explicit FlatChapter(const Decoder& decoder) {
        using Keys = FlatChapterKeys;
        const auto values = decoder.container<Keys>();
        chapter.id = values.decodeIfPresent<std::int64_t>(Keys::id);
        chapter.name = values.decodeIfPresent<std::string>(Keys::name);
        chapter.shortDescription = values.decodeIfPresent<std::string>(Keys::shortDescription);
        chapter.descriptionValue = values.decodeIfPresent<std::string>(Keys::descriptionValue);
        chapter.thumbnail = values.decodeIfPresent<std::string>(Keys::thumbnail);
        chapter.type = values.decodeIfPresent<std::string>(Keys::type);
        chapter.duration = values.decodeIfPresent<std::int64_t>(Keys::duration);
        chapter.createdAt = values.decodeIfPresent<std::string>(Keys::createdAt);
    }
};
