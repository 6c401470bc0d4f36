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

// Reads the leading hexadecimal digits of a pair; stops at the first other character.
double hexPairFraction(const icu::UnicodeString& pair) {
    unsigned value = 0;
    for (std::int32_t i = 0; i < pair.length(); ++i) {
        const int digit = u_digit(pair.charAt(i), 16);
        if (digit < 0 || pair.charAt(i) > 0x7f) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value / 255.0;
}

}  // namespace

RGBAComponents rgbaFromHex(std::string_view hex, bool alphaLast) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(hex.data(), static_cast<std::int32_t>(hex.size())));
    // Trim white space and line breaks, then every "#", from both ends.
    auto trim = [&text](auto shouldTrim) {
        std::int32_t start = 0;
        std::int32_t end = text.length();
        while (start < end && shouldTrim(text.char32At(start))) {
            start = text.moveIndex32(start, 1);
        }
        while (end > start && shouldTrim(text.char32At(text.moveIndex32(end, -1)))) {
            end = text.moveIndex32(end, -1);
        }
        text = icu::UnicodeString(text, start, end - start);
    };
    trim([](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
    trim([](UChar32 c) { return c == '#'; });
    text.findAndReplace("0x", "");
    text.toUpper();

    const std::int32_t count = text.countChar32();
    if (count != 6 && count != 8) {
        return {};
    }
    // Characters as UTF-32 so that pairs are counted in characters.
    icu::UnicodeString characters[8];
    for (std::int32_t i = 0, index = 0; i < count; ++i) {
        characters[i] = icu::UnicodeString(text.char32At(index));
        index = text.moveIndex32(index, 1);
    }
    auto pair = [&characters](int first) {
        return hexPairFraction(characters[first] + characters[first + 1]);
    };
    const int colour = count == 8 && !alphaLast ? 2 : 0;
    RGBAComponents components{pair(colour), pair(colour + 2), pair(colour + 4), 1.0};
    if (count == 8) {
        components.alpha = pair(alphaLast ? 6 : 0);
    }
    return components;
}
