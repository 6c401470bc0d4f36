/*
 * Turns coding errors into NSErrors and reads them back. toNSError stores the kind, the path (as a
 * JSON array), the debug description and any missing key as user-info strings. DecodingError::from
 * parses those strings back with simdjson, so a decoding error that travelled as an NSError
 * returns with the same kind, path, description and key, and with the same underlying error
 * object. describeCodingPath gives the path's dotted form used in messages.
 */
#include "Foundation/JSONCoding.h"

#include <simdjson.h>

#include "Foundation/JSONText.h"

namespace {

constexpr const char* missingSentence = "The data couldn\u2019t be read because it is missing.";
constexpr const char* formatSentence =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

// Every kind, so that from() can match a stored name against each kind's text.
constexpr DecodingError::Kind allKinds[] = {
    DecodingError::Kind::keyNotFound, DecodingError::Kind::valueNotFound,
    DecodingError::Kind::typeMismatch, DecodingError::Kind::dataCorrupted};

// The path as a JSON array of keys (strings) and positions (integers).
std::string pathJSON(const CodingPath& path) {
    std::string out = "[";
    for (const CodingKey& key : path) {
        // More than the "[" already written means an earlier step needs a comma.
        if (out.size() > 1) {
            out.push_back(',');
        }
        if (key.intValue) {
            out += std::to_string(*key.intValue);
        } else if (!appendJSONString(out, key.stringValue)) {
            out += "\"\"";  // keys come from key sets; cannot happen
        }
    }
    out.push_back(']');
    return out;
}

// Nullopt unless the text is a single JSON array whose every element is an integer (read as an
// index) or a string (read as a key); "[]" gives an empty path and [1.5] gives nullopt.
std::optional<CodingPath> parsePathJSON(const std::string& text) {
    simdjson::dom::parser parser;
    simdjson::dom::array array;
    if (parser.parse(text).get_array().get(array) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    CodingPath path;
    for (const simdjson::dom::element element : array) {
        std::int64_t index = 0;
        std::string_view key;
        if (element.get_int64().get(index) == simdjson::SUCCESS) {
            path.push_back(CodingKey::index(index));
        } else if (element.get_string().get(key) == simdjson::SUCCESS) {
            path.push_back(CodingKey::key(key));
        } else {
            return std::nullopt;
        }
    }
    return path;
}

}  // namespace

// Example: _embedded, items, index 0, thumbnail gives "_embedded.items[0].thumbnail"; an index
// takes no dot, so a path starting with index 0 gives "[0]".
std::string describeCodingPath(const CodingPath& path) {
    std::string out;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            out.push_back('[');
            out += std::to_string(*key.intValue);
            out.push_back(']');
        } else {
            if (!out.empty()) {
                out.push_back('.');
            }
            out += key.stringValue;
        }
    }
    return out;
}

std::string_view toString(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::keyNotFound:
            return "keyNotFound";
        case DecodingError::Kind::valueNotFound:
            return "valueNotFound";
        case DecodingError::Kind::typeMismatch:
            return "typeMismatch";
        case DecodingError::Kind::dataCorrupted:
            return "dataCorrupted";
    }
    return "dataCorrupted";
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription,
                             std::optional<CodingKey> key,
                             std::shared_ptr<const NSError> underlyingError)
    : kind(kind),
      codingPath(std::move(codingPath)),
      debugDescription(std::move(debugDescription)),
      key(std::move(key)),
      underlyingError(std::move(underlyingError)) {}

// Underlying errors compare by value, not by pointer; two null ones count as the same.
bool DecodingError::operator==(const DecodingError& other) const {
    const bool sameUnderlying = (underlyingError == nullptr && other.underlyingError == nullptr) ||
                                (underlyingError != nullptr && other.underlyingError != nullptr &&
                                 *underlyingError == *other.underlyingError);
    return kind == other.kind && codingPath == other.codingPath &&
           debugDescription == other.debugDescription && key == other.key && sameUnderlying;
}

NSError DecodingError::toNSError() const {
    // keyNotFound and valueNotFound give 4865 with the "missing" sentence; typeMismatch and
    // dataCorrupted give 4864 with the "format" sentence.
    const bool missing = kind == Kind::keyNotFound || kind == Kind::valueNotFound;
    NSError::UserInfo info;
    info.localizedDescription = missing ? missingSentence : formatSentence;
    info.underlyingError = underlyingError;
    info.values[NSDebugDescriptionErrorKey] = debugDescription;
    info.values[NSCodingPathErrorKey] = pathJSON(codingPath);
    info.values[DecodingErrorKindKey] = std::string(toString(kind));
    // Only the key's text is stored; from() rebuilds it as a key, never as an index.
    if (key) {
        info.values[DecodingErrorKeyKey] = key->stringValue;
    }
    return NSError(NSCocoaErrorDomain,
                   missing ? NSCoderValueNotFoundError : NSCoderReadCorruptError, std::move(info));
}

std::optional<DecodingError> DecodingError::from(const NSError& error) {
    if (error.domain() != NSCocoaErrorDomain) {
        return std::nullopt;
    }
    const auto& values = error.userInfo().values;
    const auto kindEntry = values.find(DecodingErrorKindKey);
    const auto pathEntry = values.find(NSCodingPathErrorKey);
    // Both the kind and the path are required; the debug description and the key may be absent.
    if (kindEntry == values.end() || pathEntry == values.end()) {
        return std::nullopt;
    }
    DecodingError result;
    const Kind* kind = nullptr;
    for (const Kind& candidate : allKinds) {
        if (toString(candidate) == kindEntry->second) {
            kind = &candidate;
        }
    }
    auto path = parsePathJSON(pathEntry->second);
    if (kind == nullptr || !path) {
        return std::nullopt;
    }
    result.kind = *kind;
    result.codingPath = std::move(*path);
    if (const auto description = values.find(NSDebugDescriptionErrorKey);
        description != values.end()) {
        result.debugDescription = description->second;
    }
    if (const auto key = values.find(DecodingErrorKeyKey); key != values.end()) {
        result.key = CodingKey::key(key->second);
    }
    // The same underlying error object is shared, not copied.
    result.underlyingError = error.userInfo().underlyingError;
    return result;
}

// Stores no kind, so DecodingError::from returns nullopt for these errors.
NSError EncodingError::toNSError() const {
    NSError::UserInfo info;
    info.localizedDescription =
        "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    info.values[NSDebugDescriptionErrorKey] = debugDescription;
    info.values[NSCodingPathErrorKey] = pathJSON(codingPath);
    return NSError(NSCocoaErrorDomain, NSCoderInvalidValueError, std::move(info));
}
