/*
 * Table-driven checks of the shared formatting helpers: duration text, digits to integer, hex
 * colour to RGBA, and stepping between rows across table sections. Each table pairs an input with
 * its expected output and streams the input into the failure message, so a failing row can be told
 * apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "UI/Formatting.h"

namespace {

TEST(Formatting, TimeString) {
    // Under an hour the text is mm:ss; from 3600 on it is hh:mm:ss, and hours are not capped at
    // two digits, so 360000 gives "100:00:00". 3700 is 3600 + 60 + 40, giving "01:01:40".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00"},        {59, "00:59"},         {60, "01:00"},      {245, "04:05"},
        {3599, "59:59"},     {3600, "01:00:00"},    {3661, "01:01:01"}, {3700, "01:01:40"},
        {36000, "10:00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(timeString(seconds), text) << seconds;
    }
}

TEST(Formatting, IntegerFromDigits) {
    // ASCII digits are joined and everything else is skipped: "2160p60" reads 216060, "-5" loses
    // its sign, and "1,080p" reads 1080. A value past INT64_MAX gives 0 rather than a wrapped
    // number.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1080p", 1080},
        {"720p", 720},
        {"4K", 4},
        {"1,080p", 1080},
        {"-5", 5},
        {"2160p60", 216060},
        {"000720p", 720},
        {"p", 0},
        {"", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808p", 0},  // beyond the 64-bit range
        {"99999999999999999999999", 0},
        {"\u0661\u0660p", 0},          // Arabic-Indic digits count as digits, but read nothing
        {"1080p \u00e9\u2009", 1080},  // other non-ASCII characters are dropped
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(integerFromDigits(text), value) << text;
    }
}

TEST(Formatting, RgbaFromHex) {
    // #9B732C in decimal is 155, 115, 44, each divided by 255, with alpha 1.
    const RGBAComponents gold{155 / 255.0, 115 / 255.0, 44 / 255.0, 1.0};
    struct Case {
        const char* text;
        bool alphaLast;
        RGBAComponents expected;
    };
    // Six hex digits give an opaque colour. Eight digits put alpha first unless alphaLast is set,
    // so "80FF0000" has alpha 0x80 = 128. A pair with no leading hex digit reads 0, as "GG0000"
    // shows.
    const Case cases[] = {
        {"#9B732C", false, gold},
        {"9b732c", false, gold},
        {"0x9B732C", false, gold},
        {"##9B732C##", false, gold},
        {" \t#9B732C\n", false, gold},
        {"\v\f#9b732c\r", false, gold},
        {"\u00a0#9B732C\u2028", false, gold},  // the platform's white space is Unicode's
        {" #ff0000 ", false, {1, 0, 0, 1}},
        {"80FF0000", false, {1, 0, 0, 128 / 255.0}},
        {"FF000080", true, {1, 0, 0, 128 / 255.0}},
        {"0X9B732C", false, {gold.red, gold.green, gold.blue, 0}},  // "0X" is the alpha pair
        {"#12345", false, {0, 0, 0, 0}},                            // wrong length: transparent
        {"", false, {0, 0, 0, 0}},
        {"GG0000", false, {0, 0, 0, 1}},
        {"9G0000", false, {9 / 255.0, 0, 0, 1}},  // a pair reads its leading hex digits
        {"#9B#732C", false, {0, 0, 0, 0}},        // inner "#" stays and spoils the length
        // Upper case turns "ß" into "SS": eight characters, the first pair the alpha.
        {"\u00df9B732C", false, {gold.red, gold.green, gold.blue, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RGBAComponents actual = rgbaFromHex(c.text, c.alphaLast);
        // A tolerance is needed because each component is a quotient by 255.
        EXPECT_NEAR(actual.red, c.expected.red, 1e-9);
        EXPECT_NEAR(actual.green, c.expected.green, 1e-9);
        EXPECT_NEAR(actual.blue, c.expected.blue, 1e-9);
        EXPECT_NEAR(actual.alpha, c.expected.alpha, 1e-9);
    }
}

TEST(Formatting, SectionRowSteps) {
    const std::vector<std::int64_t> rows = {2, 0, 1};  // the middle section is empty
    // at() throws for a section index outside the table.
    auto count = [&rows](std::int64_t section) { return rows.at(section); };
    const auto sections = static_cast<std::int64_t>(rows.size());

    // Past a section's last row, next moves to row 0 of the following section without skipping the
    // empty one. From the last row of the last section it gives nullopt.
    EXPECT_EQ(nextSectionRow({0, 0}, sections, count), (SectionRow{0, 1}));
    EXPECT_EQ(nextSectionRow({0, 1}, sections, count), (SectionRow{1, 0}));
    EXPECT_EQ(nextSectionRow({1, 0}, sections, count), (SectionRow{2, 0}));
    EXPECT_EQ(nextSectionRow({2, 0}, sections, count), std::nullopt);

    EXPECT_EQ(previousSectionRow({0, 1}, count), (SectionRow{0, 0}));
    // Going back into a section gives its row count minus one, so the empty section 1 yields row
    // -1 and section 0 yields 2 - 1 = 1.
    EXPECT_EQ(previousSectionRow({2, 0}, count), (SectionRow{1, -1}));
    EXPECT_EQ(previousSectionRow({1, 0}, count), (SectionRow{0, 1}));
    EXPECT_EQ(previousSectionRow({0, 0}, count), std::nullopt);
}

}  // namespace
