#include "UI/Formatting.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>

std::string timeString(std::int64_t seconds) {
    char buffer[64];
    if (seconds < 3600) {
        const std::int64_t minutes = seconds / 60;
        std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64, minutes,
                      seconds - 60 * minutes);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                      seconds / 3600, (seconds / 60) % 60, seconds % 60);
    }
    return buffer;
}

std::int64_t integerFromDigits(std::string_view text) {
    std::string digits;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
            continue;
        }
        if (c > '9') {
            return 0;  // a digit of another script: kept, but no integer reads it
        }
        digits += static_cast<char>(c);
    }
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data(), end, value);
    return error == std::errc() && ptr == end ? value : 0;
}

namespace {

// ASCII characters are classed here: asking ICU, even about them, reads its property and case
// tables, a MB of library pages that a process showing colours would otherwise keep resident.
bool isWhiteSpace(UChar32 c) {
    return c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r') : u_isUWhiteSpace(c) != 0;
}

int hexDigit(UChar32 c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reads the leading hexadecimal digits of a pair; stops at the first other character.
double hexPairFraction(UChar32 first, UChar32 second) {
    unsigned value = 0;
    for (const UChar32 c : {first, second}) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value / 255.0;
}

}  // namespace

RGBAComponents rgbaFromHex(std::string_view hex, bool alphaLast) {
    // The text as characters; a malformed UTF-8 sequence is one U+FFFD.
    std::u32string text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(hex.data());
    const auto length = static_cast<std::int32_t>(hex.size());
    bool ascii = true;
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        text += static_cast<char32_t>(c < 0 ? 0xfffd : c);
        ascii = ascii && c >= 0 && c < 0x80;
    }
    // Trim white space and line breaks, then every "#", from both ends.
    const auto trim = [&text](auto shouldTrim) {
        std::size_t start = 0;
        std::size_t end = text.size();
        while (start < end && shouldTrim(static_cast<UChar32>(text[start]))) {
            ++start;
        }
        while (end > start && shouldTrim(static_cast<UChar32>(text[end - 1]))) {
            --end;
        }
        text = text.substr(start, end - start);
    };
    trim(isWhiteSpace);
    trim([](UChar32 c) { return c == '#'; });
    for (std::size_t at = text.find(U"0x"); at != std::u32string::npos; at = text.find(U"0x", at)) {
        text.erase(at, 2);
    }
    // Upper case may change the length ("ß" is "SS"), so other characters go through ICU; hex
    // digits are read in either case.
    if (!ascii) {
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF32(
            reinterpret_cast<const UChar32*>(text.data()), static_cast<std::int32_t>(text.size()));
        unicode.toUpper();
        text.resize(static_cast<std::size_t>(unicode.countChar32()));
        UErrorCode error = U_ZERO_ERROR;
        unicode.toUTF32(reinterpret_cast<UChar32*>(text.data()),
                        static_cast<std::int32_t>(text.size()), error);
    }

    if (text.size() != 6 && text.size() != 8) {
        return {};
    }
    auto pair = [&text](std::size_t first) {
        return hexPairFraction(static_cast<UChar32>(text[first]),
                               static_cast<UChar32>(text[first + 1]));
    };
    const std::size_t colour = text.size() == 8 && !alphaLast ? 2 : 0;
    RGBAComponents components{pair(colour), pair(colour + 2), pair(colour + 4), 1.0};
    if (text.size() == 8) {
        components.alpha = pair(alphaLast ? 6 : 0);
    }
    return components;
}
