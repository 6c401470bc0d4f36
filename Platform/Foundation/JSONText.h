#pragma once

// Internal to Foundation: writing JSON text.

#include <string>
#include <string_view>

// Appends text as a quoted JSON string. Returns false, appending nothing, when the text is
// not valid UTF-8.
bool appendJSONString(std::string& out, std::string_view text);
