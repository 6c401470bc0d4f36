#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Formats text the way the platform formats objects: each "%@" takes the next argument
// as it stands, "%%" is a percent sign. Missing arguments format as nothing.
std::string stringWithFormat(std::string_view format,
                             std::initializer_list<std::string_view> arguments);
