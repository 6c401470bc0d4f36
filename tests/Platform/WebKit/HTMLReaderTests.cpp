#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "WebKit/HTMLReader.h"

namespace {

struct Case {
    const char* what;
    std::string html;
    std::string title;
    std::string text;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class ReadHTML : public testing::TestWithParam<Case> {};

TEST_P(ReadHTML, KeepsTitleAndReadableText) {
    const HTMLPage page = readHTML(GetParam().html);
    EXPECT_EQ(page.title, GetParam().title);
    EXPECT_EQ(page.text, GetParam().text);
}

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
        Case{"no markup at all", "just text", "", "just text"}, Case{"nothing", "", "", ""}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
