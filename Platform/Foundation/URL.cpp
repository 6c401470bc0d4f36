/*
 * Keeps a URL as the exact text it was made from and answers each question about it by parsing
 * that text again with libcurl's URL API. fromString admits only text whose characters are
 * unreserved, reserved or complete percent escapes, and that libcurl then accepts. fileURLWithPath
 * and appendingPathComponent build their text with escapePath; appendingPathComponent also runs
 * the result through fromString and keeps the old address when it fails.
 */
#include "Foundation/URL.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace {

// Lets a CURLU handle be owned by unique_ptr, so every return path frees it.
struct CurlURLDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters an address may hold as they stand; anything else must be escaped first.
bool isAllowedInAddress(std::string_view text) {
    static constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // A percent sign needs two hex digits after it: "%2F" passes and both digits are
            // skipped, while "%2" at the end or "%zz" rejects the whole text.
            if (i + 2 >= text.size() || !isHex(static_cast<unsigned char>(text[i + 1])) ||
                !isHex(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) &&
                   reserved.find(static_cast<char>(c)) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Escapes what may not stand in a path as it is; "/" is kept.
std::string escapePath(std::string_view text) {
    static constexpr std::string_view allowed = "/!$&'()*+,;=:@";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || allowed.find(ch) != std::string_view::npos) {
            escaped += ch;
        } else {
            escaped += '%';
            // Each byte to escape becomes %XX in upper-case hex; a space gives %20, and each byte
            // of a multibyte UTF-8 character is escaped on its own.
            escaped += digits[c >> 4];
            escaped += digits[c & 0xF];
        }
    }
    return escaped;
}

CurlURL parse(const std::string& text) {
    CurlURL handle(curl_url());
    // CURLU_NON_SUPPORT_SCHEME lets addresses with schemes libcurl cannot fetch still parse.
    if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                                          CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

std::optional<std::string> part(const std::string& text, CURLUPart which, unsigned int flags = 0) {
    CurlURL handle = parse(text);
    char* value = nullptr;
    // Each part lookup builds and frees its own handle; a part libcurl reports as absent comes
    // back as none.
    if (handle == nullptr || curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string result(value);
    curl_free(value);
    return result;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty() || !isAllowedInAddress(text)) {
        return std::nullopt;
    }
    std::string copy(text);
    if (parse(copy) == nullptr) {
        return std::nullopt;
    }
    return URL(std::move(copy));
}

URL URL::fileURLWithPath(const std::filesystem::path& path) {
    std::error_code ignored;
    // When absolute fails its error is ignored and the path is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty()) {
        absolute = path;
    }
    return URL("file://" + escapePath(absolute.lexically_normal().string()));
}

std::string URL::scheme() const {
    return part(text_, CURLUPART_SCHEME).value_or("");
}

std::string URL::host() const {
    return part(text_, CURLUPART_HOST).value_or("");
}

std::string URL::path() const {
    std::string path = part(text_, CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    // Trailing slashes are dropped but a lone "/" stays, so "/a/b/" gives "/a/b".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string URL::lastPathComponent() const {
    std::string path = this->path();
    // For the root the last component is "/" itself rather than an empty string.
    if (path == "/") {
        return path;
    }
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> URL::query() const {
    return part(text_, CURLUPART_QUERY);
}

bool URL::isFileURL() const {
    return scheme() == "file";
}

URL URL::appendingPathComponent(std::string_view component) const {
    // Worked on the text, so the rest of the address stays exactly as it was.
    const std::size_t separator = text_.find("://");
    // With "://" the authority starts after it; without it, the path is taken as everything after
    // the first colon up to any query or fragment.
    const std::size_t authority =
        separator == std::string::npos ? text_.find(':') + 1 : separator + 3;
    const std::size_t end = std::min(text_.find_first_of("?#", authority), text_.size());
    const std::size_t start =
        separator == std::string::npos ? authority : std::min(text_.find('/', authority), end);
    std::string path = text_.substr(start, end - start);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += escapePath(component);
    auto url = fromString(text_.substr(0, start) + path + text_.substr(end));
    // When the joined text fails to parse, the same address comes back unchanged.
    return url ? *url : *this;
}
