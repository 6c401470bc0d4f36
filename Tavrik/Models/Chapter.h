#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Tavrik/TavrikExport.h"

class Decoder;
class Encoder;

// One course chapter as the content service lists it. Every field may be absent.
struct TAVRIK_EXPORT Chapter {
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
    std::optional<std::string> shortDescription;
    std::optional<std::string> descriptionValue;
    std::optional<std::string> thumbnail;  // address of the medium-size image
    std::optional<std::int64_t> duration;  // whole seconds
    std::optional<std::string> type;
    std::optional<std::string> createdAt;  // as the service gives it, never parsed

    Chapter() = default;
    // For stored downloads: id and duration present, the descriptions, type and date absent.
    Chapter(std::int64_t id, std::optional<std::string> name, std::optional<std::string> thumbnail,
            std::int64_t duration);
    // Reads one chapter object of the service's answer. Throws DecodingError.
    explicit Chapter(const Decoder& decoder);

    // Writes the chapter as one flat keyed record: "thumbnail" and "duration" as plain values,
    // not the nested objects the decoder reads. Absent fields are left out.
    void encode(Encoder& encoder) const;

    bool operator==(const Chapter&) const = default;
};
