#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSError.h"

// Internal to URL loading: libcurl's results as the platform's URL-loading errors.

// The NSURLErrorDomain code for a failed transfer.
std::int64_t urlErrorCode(CURLcode result);

// An error in NSURLErrorDomain with the platform's sentence for `code`, the failing address
// and, when given, libcurl's own account of what happened ("NSDebugDescription").
std::shared_ptr<const NSError> urlError(std::int64_t code, const std::string& url,
                                        const std::string& detail = {});
