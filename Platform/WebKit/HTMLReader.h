#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a web view keeps of a page: its title and its readable text.
struct HTMLPage {
    // The document's title, white space collapsed; empty when it has none.
    std::string title;
    // The text a reader sees: one line per block (paragraph, heading, list item, table row,
    // line break), white space collapsed, empty lines left out. Preformatted text keeps its
    // spaces and lines. Scripts, styles and the head are not text.
    std::string text;
};

// A page read, or why it could not be: a page may cost only so much (bytes, the parser's
// memory and time), so that a hostile one cannot take the process down.
struct HTMLReading {
    std::optional<HTMLPage> page;
    std::string failure;  // empty when there is a page
};

// The largest answer a web view reads.
inline constexpr std::size_t kMaxPageBytes = std::size_t{32} << 20;

// Parses HTML as a browser does (HTML5 parsing rules, so any input gives a document), within
// the limits. The bytes are read as UTF-8; invalid sequences become U+FFFD.
HTMLReading readHTML(std::string_view html);

// Reads an answer as a web view shows it, given its Content-Type header (if any): plain text
// as it is, lines and spaces kept; anything else as HTML. The bytes are decoded as a browser
// decodes them (byte order mark, the header's charset, a <meta> charset declaration, else
// UTF-8 when they are valid UTF-8 and windows-1252 when not).
HTMLReading readPage(std::string_view body, std::optional<std::string_view> contentType);
