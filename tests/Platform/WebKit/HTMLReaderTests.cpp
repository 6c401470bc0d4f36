/*
 * Tests readHTML and readPage, which turn a page into a title and readable text, or into a failure
 * message. One parameterised suite checks how markup becomes text: whitespace, new lines for
 * blocks and breaks, entities, hidden content, tables, broken markup, SVG titles and preformatted
 * text. A hostile-input test checks that pathological pages are either read or refused, with a
 * message naming the bound they passed. A second suite checks how readPage picks a character
 * encoding from a byte order mark, the content type header, a meta declaration or the bytes
 * themselves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "WebKit/HTMLReader.h"

namespace {

// One readHTML case. what labels it in failures; title and text are the results expected from
// html.
struct Case {
    const char* what;
    std::string html;
    std::string title;
    std::string text;
};

// Lets gtest print a failing case by its label rather than by its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class ReadHTML : public testing::TestWithParam<Case> {};

TEST_P(ReadHTML, KeepsTitleAndReadableText) {
    const HTMLReading reading = readHTML(GetParam().html);
    // A missing page means readHTML refused the input, and failure says why.
    ASSERT_TRUE(reading.page) << reading.failure;
    EXPECT_EQ(reading.page->title, GetParam().title);
    EXPECT_EQ(reading.page->text, GetParam().text);
}

// The expected texts show the rules. Runs of spaces, tabs and newlines become one space. Headings,
// paragraphs, br, list items, divs and table rows start new lines, and table cells are joined by a
// space. Text inside pre keeps its whitespace. Title, style, script, comments, noscript and
// template add nothing to the text.
INSTANTIATE_TEST_SUITE_P(
    Pages, ReadHTML,
    testing::Values(
        Case{"a plain page",
             "<!doctype html><html><head><title>  Contact\n  Us </title>"
             "<style>p { color: red }</style><script>var x = '<p>no</p>';</script></head>"
             "<body><h1>Write to us</h1><p>We answer   within\ttwo days.</p></body></html>",
             "Contact Us", "Write to us\nWe answer within two days."},
        Case{"inline elements stay on their line, blocks and breaks do not",
             "<p>Read the <a href='/terms'>terms</a> and the <b>privacy</b> notice.<br>Thanks"
             "</p><ul><li>one</li><li>two</li></ul><div><div>deep</div></div>",
             "", "Read the terms and the privacy notice.\nThanks\none\ntwo\ndeep"},
        Case{"entities are decoded, comments and hidden content left out",
             "<title>Terms &amp; Conditions</title><p>&copy; 2024 &lt;Lumatra&gt;</p>"
             "<!-- draft --><noscript>Enable scripts</noscript><template><p>t</p></template>",
             "Terms & Conditions", "\u00a9 2024 <Lumatra>"},
        Case{"table cells are kept apart, rows on lines of their own",
             "<table><tr><th>Plan</th><th>Price</th></tr><tr><td>Full</td><td>9</td></tr></table>",
             "", "Plan Price\nFull 9"},
        Case{"broken markup is read as a browser would", "<p>Unclosed <b>bold<p>Next</i> paragraph",
             "", "Unclosed bold\nNext paragraph"},
        Case{"an SVG's title is not the document's",
             "<body><svg><title>icon</title></svg><title>Real</title>Body</body>", "Real", "Body"},
        Case{"preformatted text keeps its spaces, tabs and lines, empty ones too",
             "<p>Build  it:</p><pre>\n$ make  -j4\n\n\tmake <b>install</b>\n</pre>"
             "<pre>one</pre><p>Done</p>",
             "", "Build it:\n$ make  -j4\n\n\tmake install\none\nDone"},
        Case{"no markup at all", "just text", "", "just text"}, Case{"nothing", "", "", ""}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace

namespace {

// Concatenates unit the given number of times, reserving the full size first so large counts need
// one allocation. Zero times gives an empty string.
std::string repeated(std::string_view unit, int times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Pages made to hurt a parser: each is read, or refused, and the process lives.
TEST(ReadHTML, AHostilePageIsReadOrRefusedWithinBounds) {
    // Deep enough to overflow the stack of a recursive tree release.
    const HTMLReading deepSVG = readHTML("<p>drawn</p>" + repeated("<svg><g>", 200000));
    ASSERT_TRUE(deepSVG.page) << deepSVG.failure;
    EXPECT_EQ(deepSVG.page->text, "drawn");

    // Every cell is a parse error; errors that keep the open elements grow quadratically.
    const HTMLReading tables = readHTML(repeated("<table><tr><td>", 100000) + "cell");
    ASSERT_TRUE(tables.page) << tables.failure;
    EXPECT_EQ(tables.page->text, "cell");

    // Each formatting element still open is cloned into every new paragraph.
    std::string cloned = "<p>";
    for (int i = 0; i < 1000; ++i) {
        cloned += "<b id=" + std::to_string(i) + ">";
    }
    cloned += repeated("</p><p>x", 2000);
    // 1000 open b elements cloned into each of 2000 new paragraphs would make two million
    // elements. The read is therefore refused, with a failure naming memory.
    const HTMLReading clones = readHTML(cloned);
    EXPECT_FALSE(clones.page);
    EXPECT_NE(clones.failure.find("memory"), std::string::npos) << clones.failure;

    // Each new element scans all the open ones: quadratic time.
    const HTMLReading divs = readHTML(repeated("<div>", 100000));
    // 100000 nested divs pass the time bound, and the failure says so with the word longer.
    EXPECT_FALSE(divs.page);
    EXPECT_NE(divs.failure.find("longer"), std::string::npos) << divs.failure;

    // One byte over kMaxPageBytes is refused even as plain text, with a failure naming size by the
    // word larger.
    const HTMLReading huge = readPage(std::string(kMaxPageBytes + 1, 'x'), "text/plain");
    EXPECT_FALSE(huge.page);
    EXPECT_NE(huge.failure.find("larger"), std::string::npos) << huge.failure;
}

// One readPage case. body holds the raw bytes, contentType is the header value or nullopt for no
// header, and text is the expected decoded text.
struct Encoded {
    const char* what;
    std::string body;
    std::optional<std::string> contentType;
    std::string text;
};

void PrintTo(const Encoded& c, std::ostream* os) {
    *os << c.what;
}

// Writes a byte order mark, then splits each 16-bit unit into its high and low byte and writes
// them in the chosen order. For example, 0x00E9 becomes 00 E9 big-endian and E9 00 little-endian.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

class ReadPage : public testing::TestWithParam<Encoded> {};

TEST_P(ReadPage, DecodesAsABrowserDoes) {
    // readPage takes the content type alongside the body, since the type chooses both the decoding
    // and whether markup is parsed.
    const HTMLReading reading = readPage(GetParam().body, GetParam().contentType);
    ASSERT_TRUE(reading.page) << reading.failure;
    EXPECT_EQ(reading.page->text, GetParam().text);
}

// The cases show the order of precedence: a byte order mark beats the header, and the header beats
// a meta, while a meta inside a comment does not count. Latin-1 labels also decode windows-1252
// punctuation. Invalid bytes and NUL become U+FFFD. text/plain is kept as written, with CRLF
// turned to LF and the final line break dropped.
INSTANTIATE_TEST_SUITE_P(
    Pages, ReadPage,
    testing::Values(
        Encoded{"Latin-1 by the header", "<p>Caf\xE9 cr\xE8me</p>", "text/html; charset=ISO-8859-1",
                "Caf\u00e9 cr\u00e8me"},
        Encoded{"Latin-1 by a quoted header label", "<p>Caf\xE9</p>",
                "Text/HTML;charset=\"latin1\"", "Caf\u00e9"},
        Encoded{"Latin-1 by <meta charset>", "<head><meta charset=\"iso-8859-1\"></head>Caf\xE9",
                "text/html", "Caf\u00e9"},
        Encoded{"Latin-1 by <meta http-equiv>",
                "<!doctype html><html><head><title>t</title><META HTTP-EQUIV=\"Content-Type\" "
                "CONTENT=\"text/html; charset=ISO-8859-1\"></head><body>na\xEFve",
                "text/html", "na\u00efve"},
        Encoded{"Latin-1 undeclared",
                "<p>Fa\xE7"
                "ade</p>",
                "text/html",
                "Fa\u00e7"
                "ade"},
        Encoded{"windows-1252 punctuation, also under the Latin-1 label",
                "<p>\x93quoted\x94 \x80"
                "5 \x85</p>",
                "text/html; charset=iso-8859-1",
                "\u201cquoted\u201d \u20ac"
                "5 \u2026"},
        Encoded{"undeclared UTF-8", "<p>Caf\xC3\xA9</p>", std::nullopt, "Caf\u00e9"},
        Encoded{"invalid UTF-8 as declared",
                "<p>a\xFF"
                "b</p>",
                "text/html; charset=utf-8",
                "a\uFFFD"
                "b"},
        Encoded{"the header over the <meta>", "<meta charset=koi8-r>Caf\xE9",
                "text/html; charset=windows-1252", "Caf\u00e9"},
        Encoded{"a byte order mark over the header", "\xEF\xBB\xBF<p>Caf\xC3\xA9",
                "text/html; charset=iso-8859-1", "Caf\u00e9"},
        Encoded{"a <meta> in a comment is no declaration",
                "<!-- <meta charset=koi8-r> --><p>Caf\xE9", "text/html", "Caf\u00e9"},
        Encoded{"KOI8-R by <meta>", "<meta charset=koi8-r><p>\xF0\xD2\xC9\xD7\xC5\xD4", "text/html",
                "\u041f\u0440\u0438\u0432\u0435\u0442"},
        Encoded{"UTF-16LE with a byte order mark",
                utf16(u"<title>T</title><p>Gr\u00fc\u00dfe \u2014 \u65e5\u672c</p>", false),
                "text/html", "Gr\u00fc\u00dfe \u2014 \u65e5\u672c"},
        Encoded{"UTF-16BE with a byte order mark", utf16(u"<p>\u00e9t\u00e9</p>", true),
                "text/html; charset=iso-8859-1", "\u00e9t\u00e9"},
        Encoded{"plain text as it is", "  indented\r\n<b>not bold</b>\n\n\tlast\r\n",
                "text/plain; charset=utf-8", "  indented\n<b>not bold</b>\n\n\tlast"},
        Encoded{"plain text in Latin-1", "Caf\xE9", "text/plain", "Caf\u00e9"},
        Encoded{"a NUL in plain text", std::string("a\0b", 3), "text/plain",
                "a\uFFFD"
                "b"}),
    [](const testing::TestParamInfo<Encoded>& info) {
        // Labels hold spaces and punctuation, which test names cannot, so each name is built from
        // the case's index instead.
        return "case" + std::to_string(info.index);
    });

}  // namespace
