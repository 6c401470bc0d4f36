#pragma once

#include <map>
#include <optional>
#include <string>

#include "Foundation/URL.h"

// Orders header names without regard to case, as HTTP compares them.
struct CaseInsensitiveLess {
    bool operator()(const std::string& left, const std::string& right) const;
};
using HTTPHeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

// One request: the address, how caches may answer it, how long the transfer may go without
// data before it fails, the method, the header fields and an optional body.
struct URLRequest {
    enum class CachePolicy {
        useProtocolCachePolicy,
        reloadIgnoringLocalCacheData,
        returnCacheDataElseLoad,
        returnCacheDataDontLoad,
    };

    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    URL url;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    // Seconds without any data before the transfer fails with a time-out.
    double timeoutInterval = 60;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::optional<std::string> httpBody;

    // Sets (or, with none, removes) a header field; names compare without case.
    void setValue(std::optional<std::string> value, const std::string& field);
    std::optional<std::string> value(const std::string& field) const;
};
