/*
 * Tests PageText, which lays out a long text in a fixed-width column and measures and shapes it
 * lazily. layOut takes the text, font and width; draw renders only the lines between two vertical
 * positions; measureAll completes measurement; shapings counts shaping work so the tests can bound
 * it. The reference is a single Pango layout of the whole text with word-or-character wrapping and
 * hinted metrics off. The two are compared pixel by pixel in white RGB24 cairo surfaces. Further
 * cases check that repeated lines, unchanged text and width, very long paragraphs and a scrolled
 * web view cost little shaping.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Rendering/Compositor.h"
#include "Rendering/PageText.h"
#include "WebKit/WKWebView.h"

namespace {

// Column width in points; the test surfaces use it as their width in pixels, one per point.
constexpr CGFloat columnWidth = 200;

struct FontFree {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using Font = std::unique_ptr<PangoFontDescription, FontFree>;

Font pageFont() {
    // The px suffix gives an absolute size, so the line height does not depend on screen
    // resolution.
    return Font(pango_font_description_from_string("DejaVu Sans 12px"));
}

// A page as people's pages come: headings, paragraphs that wrap, empty lines of
// preformatted text, indented code, words longer than the column.
std::string pageOf(int sections) {
    std::string text;
    // Each section adds five lines: a heading, a wrapping paragraph, an empty line, an indented
    // code line and one unbroken long word. 500 sections therefore give 2,500 paragraphs.
    for (int i = 0; i < sections; ++i) {
        text += "Section " + std::to_string(i) + "\n";
        text +=
            "Breathe in, step forward and keep the guard high while the back foot follows; "
            "then settle the weight and look past the partner, not at the hands.\n\n";
        text += "    stance --width=shoulders --knees=soft\n";
        text += "Averyveryveryverylongwordthatmustbreakbetweencharactersbecauseithasnospace\n";
    }
    // Removes the last newline so the text does not end on an empty line; callers add it back when
    // they want one.
    text.pop_back();
    return text;
}

struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// Draws into a white column window of `height` points, whose top is at `top` in the text.
template <class Draw>
Surface window(CGFloat height, Draw draw) {
    // RGB24 keeps 32 bits per pixel with the top byte unused, which is why comparisons mask with
    // 0xFFFFFF.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(columnWidth),
                                               static_cast<int>(height)));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw(cr);
    cairo_destroy(cr);
    // Flush before the raw pixel data is read directly.
    cairo_surface_flush(surface.get());
    return surface;
}

int differingPixels(cairo_surface_t* a, cairo_surface_t* b) {
    // Uses a's stride, height and width for both surfaces, so b must be the same size.
    const int stride = cairo_image_surface_get_stride(a);
    const int height = cairo_image_surface_get_height(a);
    const int width = cairo_image_surface_get_width(a);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        const auto* rowA = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(a) + static_cast<std::ptrdiff_t>(y) * stride);
        const auto* rowB = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(b) + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            differing += (rowA[x] & 0xFFFFFF) != (rowB[x] & 0xFFFFFF) ? 1 : 0;
        }
    }
    return differing;
}

CGFloat lineHeight(const Font& font) {
    PageText line;
    // The height of a one-line layout is one line's height, which the tests use to convert heights
    // into line counts.
    line.layOut("x", font.get(), columnWidth);
    line.measureAll();
    return line.height();
}

int inkedPixels(cairo_surface_t* surface) {
    // Compares against a blank white window of the same height, so every differing pixel is ink.
    Surface white = window(cairo_image_surface_get_height(surface), [](cairo_t*) {});
    return differingPixels(surface, white.get());
}

TEST(PageText, LooksAsOneLayoutOfTheWholeTextDoes) {
    const std::string text = pageOf(40) + "\n";  // a final line break ends on an empty line
    const Font font = pageFont();
    PageText page;
    page.layOut(text, font.get(), columnWidth);
    page.measureAll();

    auto* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    auto* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoLayout* whole = pango_layout_new(context);
    pango_layout_set_font_description(whole, font.get());
    pango_layout_set_width(whole, static_cast<int>(columnWidth * PANGO_SCALE));
    pango_layout_set_wrap(whole, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(whole, text.data(), static_cast<int>(text.size()));
    int unitsWide = 0;
    int unitsHigh = 0;
    pango_layout_get_size(whole, &unitsWide, &unitsHigh);
    // Pango sizes are in units of 1/PANGO_SCALE point, so the division gives points, the same unit
    // as page.height().
    EXPECT_DOUBLE_EQ(page.height(), static_cast<double>(unitsHigh) / PANGO_SCALE);

    // The positions include a fractional one (37.5) and one near the end, where the estimated
    // heights and line positions would show any error.
    for (const CGFloat top : {0.0, 37.5, page.height() / 2, page.height() - 100}) {
        SCOPED_TRACE(top);
        Surface drawn = window(150, [&](cairo_t* cr) {
            // Shifting by -top puts text position `top` at the window's row 0, and draw receives
            // the visible range top..top+150.
            cairo_move_to(cr, 0, -top);
            page.draw(cr, top, top + 150);
        });
        Surface expected = window(150, [&](cairo_t* cr) {
            cairo_move_to(cr, 0, -top);
            pango_cairo_show_layout(cr, whole);
        });
        // Makes sure the window shows text, so a zero difference cannot come from comparing two
        // blank surfaces.
        EXPECT_GT(inkedPixels(expected.get()), 500);
        EXPECT_EQ(differingPixels(drawn.get(), expected.get()), 0);
    }
    g_object_unref(whole);
    g_object_unref(context);
}

TEST(PageText, MeasuresOncePerTextAndWidthAndShapesOnlyWhatIsInView) {
    const std::string text = pageOf(500);  // 2,500 paragraphs, 120 KB
    const Font font = pageFont();
    PageText page;
    const auto drawAt = [&](CGFloat top) {
        window(300, [&](cairo_t* cr) {
            cairo_move_to(cr, 0, -top);
            page.draw(cr, top, top + 300);
        });
    };

    // The first frame measures its screen and a slice more, and estimates the rest.
    page.layOut(text, font.get(), columnWidth);
    drawAt(0);
    EXPECT_FALSE(page.measuredAll());
    // Fewer than 300 shapings for 2,500 paragraphs shows that most of the text was estimated, not
    // shaped.
    EXPECT_LT(page.shapings(), 300U);
    const CGFloat estimate = page.height();
    page.measureAll();
    // The estimated height must be within 10% of the height once every line is measured.
    EXPECT_NEAR(estimate, page.height(), page.height() / 10);

    const std::size_t measured = page.shapings();
    drawAt(page.height() / 2);
    // Shaping done only to draw a 300-point window in the middle: more than 5 but fewer than 40
    // paragraphs.
    const std::size_t inView = page.shapings() - measured;
    EXPECT_GT(inView, 5U);
    EXPECT_LT(inView, 40U);
    drawAt(page.height() / 2);
    EXPECT_EQ(page.shapings(), measured + inView) << "the same view again shapes nothing";
    drawAt(page.height() / 2 + 20);
    // A 20-point scroll may shape at most three newly uncovered paragraphs.
    EXPECT_LE(page.shapings(), measured + inView + 3) << "a scroll step shapes what it uncovers";

    std::size_t before = page.shapings();
    // The same text, font and width keep the earlier measurements, so no new shaping follows.
    page.layOut(text, font.get(), columnWidth);
    drawAt(page.height() / 2 + 20);
    EXPECT_EQ(page.shapings(), before) << "the same text at the same width is not measured again";
    const CGFloat narrow = page.height();
    page.layOut(text, font.get(), columnWidth + 40);
    page.measureAll();
    // A new width remeasures everything, here more than 1000 shapings.
    EXPECT_GT(page.shapings(), before + 1000) << "a new width is";
    // A wider column wraps into fewer lines, so the page gets shorter.
    EXPECT_LT(page.height(), narrow);
    const CGFloat wider = page.height();
    page.layOut(text + "\nmore", font.get(), columnWidth + 40);
    page.measureAll();
    EXPECT_GT(page.height(), wider) << "and so is a new text";
}

// Empty and repeated lines (a log, preformatted text padded with blank lines) are measured
// once each, so a page of a million of them costs no more than its distinct lines.
TEST(PageText, RepeatedShortLinesAreMeasuredOnce) {
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += i % 2 == 0 ? "\n" : "OK\n";
    }
    const Font font = pageFont();
    PageText page;
    page.layOut(text, font.get(), columnWidth);
    page.measureAll();
    // Only the distinct lines, the empty one and "OK", are shaped, with at most one extra shaping
    // allowed.
    EXPECT_LE(page.shapings(), 3U);
    // 100,000 newlines end on an empty line, so there are 100,001 lines of equal height.
    EXPECT_DOUBLE_EQ(page.height(), 100001 * lineHeight(font));
}

TEST(PageText, AParagraphWithoutBreaksIsLaidOutInPieces) {
    std::string text;
    while (text.size() < std::size_t{100} * 1024) {
        text += "\u00e9tape suivante, ";  // two-byte characters, so that no cut splits one
    }
    const Font font = pageFont();
    PageText page;
    page.layOut(text, font.get(), columnWidth);
    page.measureAll();
    // At least 7 shapings shows the text was cut and shaped in pieces instead of as one paragraph.
    EXPECT_GE(page.shapings(), 7U);
    const double lines = page.height() / lineHeight(font);
    // About 100 KiB at some 30 bytes a line; each piece may end on a short line.
    EXPECT_GT(lines, 3000);
    EXPECT_LT(lines, 4000);
    Surface drawn = window(300, [&](cairo_t* cr) {
        cairo_move_to(cr, 0, -page.height() / 2);
        // Drawing the middle checks that the pieces render, with real ink, where they join.
        page.draw(cr, page.height() / 2, page.height() / 2 + 300);
    });
    EXPECT_GT(inkedPixels(drawn.get()), 1000);
}

TEST(PageText, AWebViewsPageIsMeasuredOnceAcrossFramesAndScrolling) {
    ContentService service;
    std::string html = "<title>Long</title>";
    for (int i = 0; i < 2000; ++i) {
        html += "<p>Paragraph " + std::to_string(i) + ": keep the guard high.</p>";
    }
    service.serve("long", ContentService::Response::html(html));
    auto root = std::make_shared<UIView>(CGRect{0, 0, 240, 300});
    auto web = std::make_shared<WKWebView>(CGRect{0, 0, 240, 300});
    root->addSubview(web);
    web->load(URLRequest(*URL::fromString(service.url("long"))));
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !web->isLoading(); }, 30));

    Compositor compositor(1);
    compositor.compose(*root);
    // pageTextOf gives the web view's PageText, so its shaping count can be read after each
    // compose.
    const std::size_t first = pageTextOf(*web).shapings();
    EXPECT_LT(first, 300U) << "the first frame measures a part of the page";
    // The content height comes from the estimate of the unmeasured rest, already over 30,000
    // points for 2,000 paragraphs.
    EXPECT_GT(web->scrollView()->contentSize().height, 30000) << "and estimates the rest";

    // Scrolling on, each frame shapes only what it uncovers and measures a slice further.
    web->scrollView()->setContentOffset({0, 500});
    EXPECT_TRUE(compositor.composeIfNeeded(*root));
    std::size_t before = pageTextOf(*web).shapings();
    for (int step = 1; step <= 10; ++step) {
        web->scrollView()->setContentOffset({0, 500 + step * 15.0});
        EXPECT_TRUE(compositor.composeIfNeeded(*root));
        EXPECT_LT(pageTextOf(*web).shapings() - before, 300U);
        before = pageTextOf(*web).shapings();
    }
    // Frame by frame the whole page gets measured, and the content is then as tall as it.
    for (int frame = 0; frame < 100 && !pageTextOf(*web).measuredAll(); ++frame) {
        // Alternating between 600 and 610 makes every frame a change, so each compose draws and
        // measures a further slice. The loop stops after 100 frames.
        web->scrollView()->setContentOffset({0, frame % 2 == 0 ? 600.0 : 610.0});
        compositor.composeIfNeeded(*root);
    }
    ASSERT_TRUE(pageTextOf(*web).measuredAll());
    web->scrollView()->setContentOffset({0, 620});
    compositor.composeIfNeeded(*root);
    // Once everything is measured, the content height is the text height rounded up plus 2 × 8
    // points. Example: a height of 40123.4 gives 40124 + 16 = 40140.
    EXPECT_EQ(web->scrollView()->contentSize().height,
              std::ceil(pageTextOf(*web).height()) + 2 * 8);
}

}  // namespace
