#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSError.h"

// One step of a coding path: a key of an object, or the position of an array element
// (whose text is "Index <n>", as the platform names it).
struct CodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    static CodingKey key(std::string_view text) { return {std::string(text), std::nullopt}; }
    static CodingKey index(std::int64_t position) {
        return {"Index " + std::to_string(position), position};
    }
    bool operator==(const CodingKey&) const = default;
};

using CodingPath = std::vector<CodingKey>;

// The path as text, e.g. "_embedded.items[0].thumbnail"; empty for the top level.
std::string describeCodingPath(const CodingPath& path);

// Error codes of the platform's coding errors (all in NSCocoaErrorDomain).
inline constexpr std::int64_t NSCoderReadCorruptError = 4864;
inline constexpr std::int64_t NSCoderValueNotFoundError = 4865;
inline constexpr std::int64_t NSCoderInvalidValueError = 4866;
inline constexpr std::int64_t NSPropertyListReadCorruptError = 3840;

// User-information keys under which a coding error keeps its details when it travels as an
// NSError; DecodingError::from reads them back.
inline constexpr const char* NSDebugDescriptionErrorKey = "NSDebugDescription";
inline constexpr const char* NSCodingPathErrorKey = "NSCodingPath";  // JSON array of keys/indexes
inline constexpr const char* DecodingErrorKindKey = "DecodingErrorKind";
inline constexpr const char* DecodingErrorKeyKey = "DecodingErrorKey";

// A failure to decode: what went wrong, where, and a description for developers.
// Thrown by the decoding constructors; the entry points hand it on as an NSError.
struct DecodingError : std::exception {
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    // For keyNotFound the path of the object that lacks the key; otherwise the path of the
    // offending value itself.
    CodingPath codingPath;
    std::string debugDescription;
    std::optional<CodingKey> key;  // keyNotFound: the key that is missing
    std::shared_ptr<const NSError> underlyingError;

    DecodingError() = default;
    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription,
                  std::optional<CodingKey> key = std::nullopt,
                  std::shared_ptr<const NSError> underlyingError = nullptr);

    const char* what() const noexcept override { return debugDescription.c_str(); }
    bool operator==(const DecodingError& other) const;

    // NSCocoaErrorDomain, code 4865 (key or value not found) or 4864 (type mismatch, data
    // corrupted), with the platform's sentence as localized description.
    NSError toNSError() const;
    // The decoding error an NSError made by toNSError stands for; nullopt for any other error.
    static std::optional<DecodingError> from(const NSError& error);
};

std::string_view toString(DecodingError::Kind kind);

// A value that cannot be written (e.g. text that is not valid UTF-8).
struct EncodingError : std::exception {
    CodingPath codingPath;
    std::string debugDescription;

    EncodingError(CodingPath codingPath, std::string debugDescription)
        : codingPath(std::move(codingPath)), debugDescription(std::move(debugDescription)) {}
    const char* what() const noexcept override { return debugDescription.c_str(); }

    // NSCocoaErrorDomain, code 4866.
    NSError toNSError() const;
};
