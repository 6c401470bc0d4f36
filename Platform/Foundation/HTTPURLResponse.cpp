/*
 * Builds an HTTP response whose base-class content length and MIME type are worked out once, from
 * the header fields, at construction; later lookups read the kept fields.
 */
#include "Foundation/HTTPURLResponse.h"

#include <charconv>

namespace {

// -1 means unknown: when the body is chunked (whatever Content-Length says), when there is no
// Content-Length, or when it is not wholly a non-negative decimal. "12" gives 12; "12 " and "-5"
// give -1.
std::int64_t contentLength(const HTTPHeaderFields& fields) {
    auto encoding = fields.find("Transfer-Encoding");
    if (encoding != fields.end() && encoding->second.find("chunked") != std::string::npos) {
        return -1;
    }
    auto length = fields.find("Content-Length");
    if (length == fields.end()) {
        return -1;
    }
    std::int64_t value = -1;
    const std::string& text = length->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return -1;
    }
    return value;
}

// The media type without its parameters and with trailing spaces trimmed: "text/html;
// charset=utf-8" gives "text/html". Letter case is kept.
std::optional<std::string> mimeTypeOf(const HTTPHeaderFields& fields) {
    auto type = fields.find("Content-Type");
    if (type == fields.end()) {
        return std::nullopt;
    }
    std::string value = type->second.substr(0, type->second.find(';'));
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value;
}

}  // namespace

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), contentLength(headerFields), mimeTypeOf(headerFields)),
      statusCode_(statusCode),
      headerFields_(std::move(headerFields)) {}

std::optional<std::string> HTTPURLResponse::value(const std::string& field) const {
    auto found = headerFields_.find(field);
    if (found == headerFields_.end()) {
        return std::nullopt;
    }
    return found->second;
}
