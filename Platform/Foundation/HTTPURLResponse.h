#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"

// The answer's metadata, as the URL-loading system hands it over with the body.
class URLResponse {
  public:
    URLResponse(URL url, std::int64_t expectedContentLength, std::optional<std::string> mimeType)
        : url_(std::move(url)),
          expectedContentLength_(expectedContentLength),
          mimeType_(std::move(mimeType)) {}
    virtual ~URLResponse() = default;

    const URL& url() const { return url_; }
    // -1 when the answer gave no size.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }
    const std::optional<std::string>& mimeType() const { return mimeType_; }

  private:
    URL url_;
    std::int64_t expectedContentLength_;
    std::optional<std::string> mimeType_;
};

// The answer of an HTTP(S) request.
class HTTPURLResponse : public URLResponse {
  public:
    HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields);

    int statusCode() const { return statusCode_; }
    const HTTPHeaderFields& allHeaderFields() const { return headerFields_; }
    std::optional<std::string> value(const std::string& field) const;

  private:
    int statusCode_;
    HTTPHeaderFields headerFields_;
};
