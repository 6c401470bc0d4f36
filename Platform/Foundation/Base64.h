#pragma once

#include <string>
#include <string_view>

// Standard base64 ("+" and "/", "=" padding, no line breaks) of the given bytes.
std::string base64EncodedString(std::string_view bytes);
