/*
 * Tests PDF support: opening a bundled handbook and generated files, refusing unreadable files
 * without printing anything, rendering a page to pixels, and how a PDF view places pages in each
 * display mode and direction. makePDF writes minimal PDFs whose page sizes are exact, so every
 * expected frame can be worked out by hand. The fixture writes bytes into a temporary container
 * and opens them from there. openPages always writes the same file name, so each call replaces the
 * last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PDFKit/PDFDocument.h"
#include "PDFKit/PDFView.h"
#include "TempContainer.h"

// Poppler finds substitutes for fonts a file does not embed through fontconfig, which keeps
// its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    // One suppression pattern per line; this one matches leaks whose stack passes through the
    // fontconfig library.
    return "leak:libfontconfig.so\n";
}

namespace {

// A small PDF with one page of each size (in points), each showing its number in text.
std::string makePDF(const std::vector<CGSize>& pageSizes) {
    // Object numbers are one-based positions in this vector: 1 the catalog, 2 the page tree, left
    // empty until the kids are known, and 3 the shared font.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (std::size_t i = 0; i < pageSizes.size(); ++i) {
        const std::string text = "BT /F1 12 Tf 20 20 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        // The content stream is pushed next, so its number is the current size plus one; the page
        // follows it. Two pages give content 4, page 5, content 6, page 7.
        const std::size_t content = objects.size() + 1;
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                          "\nendstream");
        std::ostringstream page;
        page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << pageSizes[i].width << " "
             << pageSizes[i].height << "] /Contents " << content
             << " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        objects.push_back(page.str());
        // After the push, the size is the page's own object number.
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageSizes.size()) + " >>";
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Each object's byte offset is recorded before it is written, for the cross-reference table.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table has one more entry than there are objects, since entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        // Each entry is exactly 20 bytes, and the buffer holds one more for the terminating null.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // /Size counts entry 0 too, and startxref gives the byte offset where the table starts.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The same file with another page count written in its page tree: a count that lies.
std::string withPageCount(std::string pdf, int count) {
    // makePDF writes /Count only once, in the page tree. The numbers swapped in here keep one
    // digit, so the object offsets after it stay right.
    const auto at = pdf.find("/Count ");
    const auto end = pdf.find(' ', at + 7);
    // "/Count 2 >>" with count 5 becomes "/Count 5 >>".
    return pdf.replace(at + 7, end - at - 7, std::to_string(count));
}

class PDFKitTest : public testing::Test {
  protected:
    URL write(const std::string& name, const std::string& bytes) const {
        const auto path = temp.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return URL::fileURLWithPath(path);
    }
    std::shared_ptr<PDFDocument> openPages(const std::vector<CGSize>& sizes) const {
        return PDFDocument::open(write("pages.pdf", makePDF(sizes)));
    }

    TempContainer temp;
};

TEST_F(PDFKitTest, TheHandbookIsARealDocumentOfSeveralPages) {
    auto handbook = PDFDocument::open(URL::fileURLWithPath(HANDBOOK_PDF));
    ASSERT_NE(handbook, nullptr);
    EXPECT_GE(handbook->pageCount(), 3u);
    EXPECT_EQ(handbook->title(), "Orvanel");
    // 595 by 842 points is the A4 paper size.
    EXPECT_EQ(handbook->page(0)->bounds(), (CGRect{0, 0, 595, 842}));
    EXPECT_NE(handbook->page(1)->string().find("Stance"), std::string::npos);
    // One past the last index gives no page.
    EXPECT_EQ(handbook->page(handbook->pageCount()), nullptr);
    EXPECT_LT(std::filesystem::file_size(HANDBOOK_PDF), 16u * 1024);
}

TEST_F(PDFKitTest, DocumentsThatCannotBeReadDoNotOpen) {
    const std::string good = makePDF({{200, 100}});
    // Optional because fromString may fail to parse; the loop asserts each address parsed.
    const std::vector<std::pair<std::string, std::optional<URL>>> cases = {
        {"missing file", URL::fileURLWithPath(temp.path() / "absent.pdf")},
        {"folder", URL::fileURLWithPath(temp.path())},
        {"not a PDF", write("text.pdf", "just some text, nothing like a document\n")},
        {"empty", write("empty.pdf", "")},
        {"cut short", write("cut.pdf", good.substr(0, 40))},
        {"no pages, as its page count says", write("none.pdf", withPageCount(good, 0))},
        {"fewer pages than its page count says",
         write("fewer.pdf", withPageCount(makePDF({{200, 100}, {200, 100}}), 5))},
        {"not a file's address", URL::fromString("https://example.invalid/Orvanel.pdf")},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(url.has_value());
        // Captures stderr so the test can check that each refusal prints nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(PDFDocument::open(*url), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing reported
    }
    // The same bytes that were cut or altered above do open, so each failure comes from the
    // change.
    EXPECT_NE(PDFDocument::open(write("good.pdf", good)), nullptr);
}

TEST_F(PDFKitTest, APageRendersToAnImageAtTheAskedScale) {
    auto document = openPages({{100, 50}});
    ASSERT_NE(document, nullptr);
    auto image = document->page(0)->image(2);
    ASSERT_NE(image, nullptr);
    // Scale 2 doubles the pixel size, while the point size stays that of the page.
    EXPECT_EQ(image->pixelSize(), (CGSize{200, 100}));
    EXPECT_EQ(image->size(), (CGSize{100, 50}));
    // White paper with dark text near the lower left corner ("Page 1" at 20, 20 points).
    const auto& pixels = image->pixels();
    // Four bytes per pixel in rows of 200, with row 0 at the top.
    auto pixel = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * 200 + x) * 4]; };
    EXPECT_EQ(pixel(190, 5)[0], 255);
    EXPECT_EQ(pixel(190, 5)[3], 255);
    int dark = 0;
    // PDF y runs upward, so the text baseline at 20 points becomes row 100 - 40 = 60 at scale 2,
    // and the glyphs rise above it into this band.
    for (int y = 40; y < 100; ++y) {
        for (int x = 30; x < 140; ++x) {
            dark += pixel(x, y)[0] < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 20);
    // A scale of zero gives no image.
    EXPECT_EQ(document->page(0)->image(0), nullptr);
}

TEST_F(PDFKitTest, ContinuousVerticalColumnScaledToTheViewsWidth) {
    auto view = std::make_shared<PDFView>(CGRect{0, 0, 316, 500});
    view->setDisplayMode(PDFDisplayMode::singlePageContinuous);
    view->setAutoScales(true);
    view->setDisplayDirection(PDFDisplayDirection::vertical);
    EXPECT_TRUE(view->placedPages().empty());  // no document: an empty view
    view->setDocument(openPages({{600, 800}, {300, 400}, {600, 200}}));

    const auto& placed = view->placedPages();
    ASSERT_EQ(placed.size(), 3u);
    // The widest page fills the width between the margins: (316 - 16) / 600.
    EXPECT_DOUBLE_EQ(view->scaleFactor(), 0.5);
    // Each page is laid out 8 points below the one before: 8 + 400 + 8 = 416, and 416 + 200 + 8 =
    // 624.
    EXPECT_EQ(placed[0].frame, (CGRect{8, 8, 300, 400}));
    // (300 - 150) / 2 + 8 = 83.
    EXPECT_EQ(placed[1].frame, (CGRect{83, 416, 150, 200}));  // centred
    EXPECT_EQ(placed[2].frame, (CGRect{8, 624, 300, 100}));
    // The content height is the last page's bottom, 624 + 100, plus an 8-point margin.
    EXPECT_EQ(view->documentScrollView()->contentSize(), (CGSize{316, 732}));
    // In a 500-point-high view, page 0 spans 8 to 408 and page 1 starts at 416, so two pages show.
    EXPECT_EQ(view->visiblePages().size(), 2u);
    EXPECT_EQ(view->currentPage(), view->document()->page(0));

    // A narrower view scales again on its next layout.
    view->setFrame({0, 0, 166, 200});
    view->layoutIfNeeded();
    // (166 - 16) / 600; the pages become 200, 100 and 50 high, at y 8, 216 and 324.
    EXPECT_DOUBLE_EQ(view->scaleFactor(), 0.25);
    EXPECT_EQ(view->placedPages()[2].frame, (CGRect{8, 324, 150, 50}));

    // Going to a page scrolls it to the top as far as the content allows.
    view->goToPage(view->document()->page(1));
    // Content is 324 + 50 + 8 = 382 high and the view is 200 high, so the offset stops at 182,
    // short of page 1's top.
    EXPECT_EQ(view->documentScrollView()->contentOffset(), (CGPoint{0, 182}));
    EXPECT_EQ(view->currentPage(), view->document()->page(1));
}

TEST_F(PDFKitTest, OtherModesAndDirections) {
    auto view = std::make_shared<PDFView>(CGRect{0, 0, 424, 300});
    view->setDocument(openPages({{200, 100}, {200, 100}, {200, 100}}));
    // Fixed scale: pages keep their size.
    EXPECT_EQ(view->placedPages()[1].frame, (CGRect{112, 116, 200, 100}));

    // Two up: pairs side by side.
    view->setDisplayMode(PDFDisplayMode::twoUpContinuous);
    ASSERT_EQ(view->placedPages().size(), 3u);
    EXPECT_EQ(view->placedPages()[0].frame, (CGRect{8, 8, 200, 100}));
    EXPECT_EQ(view->placedPages()[1].frame, (CGRect{216, 8, 200, 100}));
    EXPECT_EQ(view->placedPages()[2].frame.origin.y, 116);

    // Single page: only the current one.
    view->setDisplayMode(PDFDisplayMode::singlePage);
    view->goToPage(view->document()->page(1));
    ASSERT_EQ(view->placedPages().size(), 1u);
    EXPECT_EQ(view->placedPages()[0].page, view->document()->page(1));

    // Horizontal: a row, scaled to the height.
    view->setDisplayMode(PDFDisplayMode::singlePageContinuous);
    view->setDisplayDirection(PDFDisplayDirection::horizontal);
    view->setAutoScales(true);
    EXPECT_DOUBLE_EQ(view->scaleFactor(), (300.0 - 16) / 100);
    // Scale 284 / 100 = 2.84 makes each page 568 wide, so the second page starts after a margin,
    // the first page and a gap.
    EXPECT_EQ(view->placedPages()[1].frame.origin.x, 8 + 568 + 8);
    EXPECT_EQ(view->placedPages()[1].frame.origin.y, 8);
}

}  // namespace
