/*
 * Builds compact JSON object text for the keyed encoding containers. Each written value is turned
 * into its JSON text at once and stored by key in the Encoder, and jsonText joins the stored pairs
 * into one object. Strings pass through appendJSONString, which checks UTF-8 before writing
 * anything, so an invalid string becomes an EncodingError naming its key and leaves the record
 * unchanged.
 */
#include "Foundation/JSONEncoder.h"

#include <simdjson.h>

#include "Foundation/JSONText.h"

bool appendJSONString(std::string& out, std::string_view text) {
    // Checked before the opening quote goes in, so a false return leaves out exactly as it was.
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        return false;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xF]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return true;
}

void Encoder::put(std::string_view key, std::string json) {
    // A linear search keeps first-write order: writing key "a" twice leaves it in its first slot
    // with the latest value.
    for (auto& field : fields_) {
        if (field.first == key) {
            field.second = std::move(json);
            return;
        }
    }
    fields_.emplace_back(std::string(key), std::move(json));
}

void Encoder::writeString(std::string_view key, std::string_view value) {
    std::string json;
    if (!appendJSONString(json, value)) {
        throw EncodingError({CodingKey::key(key)}, "Text is not valid UTF-8.");
    }
    put(key, std::move(json));
}

void Encoder::writeInt64(std::string_view key, std::int64_t value) {
    put(key, std::to_string(value));
}

void Encoder::writeBool(std::string_view key, bool value) {
    put(key, value ? "true" : "false");
}

std::string Encoder::jsonText() const {
    std::string out = "{";
    for (const auto& [key, json] : fields_) {
        // Only the opening brace so far means no field has been written yet, so no comma goes in.
        if (out.size() > 1) {
            out.push_back(',');
        }
        // Keys come from key sets, i.e. from the program, so they are valid UTF-8.
        appendJSONString(out, key);
        out.push_back(':');
        out += json;
    }
    out.push_back('}');
    return out;
}
