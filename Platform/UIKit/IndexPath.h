/*
 * Holds a section and row pair. section is declared first, so the defaulted comparison orders by
 * section and then by row.
 */
#pragma once

#include <compare>
#include <string>

// A row (or item) in a section. Ordered by section, then row.
struct IndexPath {
    long section = 0;
    long row = 0;

    constexpr IndexPath() = default;
    // Takes the row first, the reverse of the fields' order; description prints "[section, row]".
    constexpr IndexPath(long row, long section) : section(section), row(row) {}
    static constexpr IndexPath forRow(long row, long inSection) { return {row, inSection}; }
    static constexpr IndexPath forItem(long item, long inSection) { return {item, inSection}; }

    constexpr long item() const { return row; }
    auto operator<=>(const IndexPath&) const = default;  // NOLINT(modernize-use-nullptr)
    std::string description() const {
        return '[' + std::to_string(section) + ", " + std::to_string(row) + ']';
    }
};
