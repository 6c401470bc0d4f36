/*
 * Substitutes arguments into a format by scanning the format once, one character at a time.
 */
#include "Foundation/StringFormat.h"

std::string stringWithFormat(std::string_view format,
                             std::initializer_list<std::string_view> arguments) {
    std::string result;
    const auto* next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' as the last character, or before any other character, is copied as it stands, so
        // "50%" and "%d" come out unchanged.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                if (next != arguments.end()) {
                    result += *next++;
                }
                // The '@' is skipped even when no argument is left, so an extra "%@" yields
                // nothing.
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                result += '%';
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}
