#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"

// Internal to URL loading: libcurl's results as the platform's URL-loading errors.

// The NSURLErrorDomain code for a failed transfer. `verifyResult` is the TLS library's verdict
// on the server's certificate (CURLINFO_SSL_VERIFYRESULT), which tells certificate faults apart.
std::int64_t urlErrorCode(CURLcode result, long verifyResult = 0);

// An error in NSURLErrorDomain with the platform's sentence for `code` (or `description` when
// given), the failing address and, when given, libcurl's own account of what happened
// ("NSDebugDescription").
std::shared_ptr<const NSError> urlError(std::int64_t code, const std::string& url,
                                        const std::string& detail = {},
                                        std::optional<std::string> description = std::nullopt);
