#pragma once

#include <string>
#include <string_view>

// What a web view keeps of a page: its title and its readable text.
struct HTMLPage {
    // The document's title, white space collapsed; empty when it has none.
    std::string title;
    // The text a reader sees: one line per block (paragraph, heading, list item, table row,
    // line break), white space collapsed, empty lines left out. Scripts, styles and the
    // head are not text.
    std::string text;
};

// Parses HTML as a browser does (HTML5 parsing rules, so any input gives a document). The
// bytes are read as UTF-8; invalid sequences become U+FFFD.
HTMLPage readHTML(std::string_view html);
