#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "mm:ss" below an hour, "hh:mm:ss" from an hour on; each field at least two digits.
std::string timeString(std::int64_t seconds);

// The text's decimal digits, in order, read as a base-10 number: "1080p" gives 1080,
// "2160p60" gives 216060. No digits, digits of another script than ASCII, or a value
// beyond the 64-bit range give 0.
std::int64_t integerFromDigits(std::string_view text);

// The four fractions (0...1) that a hexadecimal colour text stands for: "#RRGGBB",
// "AARRGGBB" (or "RRGGBBAA" with alphaLast), "0x" anywhere ignored. A text of any other
// length gives transparent black.
struct RGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    bool operator==(const RGBAComponents&) const = default;
};
RGBAComponents rgbaFromHex(std::string_view hex, bool alphaLast);

// Stepping through the rows of a sectioned list. Past a section's last row comes row 0
// of the next section; before row 0, the last row of the previous section; none past
// either end. Empty sections are not skipped.
struct SectionRow {
    std::int64_t section = 0;
    std::int64_t row = 0;
    bool operator==(const SectionRow&) const = default;
};
template <typename RowCount>
std::optional<SectionRow> nextSectionRow(SectionRow after, std::int64_t numberOfSections,
                                         RowCount rowsInSection) {
    if (after.row + 1 < rowsInSection(after.section)) {
        return SectionRow{after.section, after.row + 1};
    }
    if (after.section + 1 < numberOfSections) {
        return SectionRow{after.section + 1, 0};
    }
    return std::nullopt;
}
template <typename RowCount>
std::optional<SectionRow> previousSectionRow(SectionRow before, RowCount rowsInSection) {
    if (before.row > 0) {
        return SectionRow{before.section, before.row - 1};
    }
    if (before.section > 0) {
        // An empty previous section gives row -1, as the row count says.
        return SectionRow{before.section - 1, rowsInSection(before.section - 1) - 1};
    }
    return std::nullopt;
}
