/*
 * Keeps header fields in a map ordered by a case-insensitive comparison, so names that differ only
 * in case share one entry.
 */
#include "Foundation/URLRequest.h"

#include <strings.h>

bool CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const {
    return strcasecmp(left.c_str(), right.c_str()) < 0;
}

void URLRequest::setValue(std::optional<std::string> value, const std::string& field) {
    if (value) {
        // Setting "content-type" after "Content-Type" replaces the value; the stored name stays as
        // first written.
        allHTTPHeaderFields[field] = std::move(*value);
    } else {
        allHTTPHeaderFields.erase(field);
    }
}

std::optional<std::string> URLRequest::value(const std::string& field) const {
    auto found = allHTTPHeaderFields.find(field);
    if (found == allHTTPHeaderFields.end()) {
        return std::nullopt;
    }
    return found->second;
}
