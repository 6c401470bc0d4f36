#pragma once

#include <initializer_list>
#include <variant>

#include "Foundation/JSONCoding.h"

// at({"_embedded", "items", 0, "thumbnail"}): a coding path written as keys and indexes.
inline CodingPath at(std::initializer_list<std::variant<const char*, int>> steps) {
    CodingPath path;
    for (const auto& step : steps) {
        path.push_back(std::holds_alternative<int>(step) ? CodingKey::index(std::get<int>(step))
                                                         : CodingKey::key(std::get<0>(step)));
    }
    return path;
}
