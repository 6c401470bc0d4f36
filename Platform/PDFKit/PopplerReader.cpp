// The PDF reader's module: documents read and drawn by poppler.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PDFKit/PDFReader.h"

namespace {

std::string utf8(const poppler::ustring& text) {
    // to_utf8 gives a byte buffer; its bytes are copied into the string unchanged.
    const auto bytes = text.to_utf8();
    return {bytes.begin(), bytes.end()};
}

// Damaged files make poppler complain on standard error; a document that cannot be read is
// answered by a failed open, nothing more.
void silencePoppler() {
    // The lambda runs once per process, the first time a document is read; the handler it installs
    // drops every message.
    static const bool silenced = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)silenced;
}

// Members are destroyed in reverse order of declaration, so the pages go before the document they
// were created from.
class PopplerSource final : public PDFPage::Source {
  public:
    std::unique_ptr<poppler::document> document;
    std::vector<std::unique_ptr<poppler::page>> pages;

    std::size_t pageCount() const override { return pages.size(); }

    std::optional<std::string> title() const override {
        // An empty Title entry counts as no title.
        if (std::string text = utf8(document->info_key("Title")); !text.empty()) {
            return text;
        }
        return std::nullopt;
    }

    CGRect bounds(std::size_t index, PDFDisplayBox box) const override {
        // at() throws for an index past the last page rather than reading outside the vector.
        const auto& page = *pages.at(index);
        const poppler::rectf rect =
            page.page_rect(box == PDFDisplayBox::mediaBox ? poppler::media_box : poppler::crop_box);
        const auto orientation = page.orientation();
        // Landscape and seascape pages swap width and height so the rectangle matches the page as
        // shown, e.g. a 612 × 792 rectangle becomes 792 × 612; the origin is always zero.
        const bool turned =
            orientation == poppler::page::landscape || orientation == poppler::page::seascape;
        const CGFloat width = turned ? rect.height() : rect.width();
        const CGFloat height = turned ? rect.width() : rect.height();
        return {0, 0, width, height};
    }

    std::string text(std::size_t index) const override { return utf8(pages.at(index)->text()); }

    std::shared_ptr<UIImage> image(std::size_t index, CGFloat scale) const override {
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xFFFFFFFF);
        // Resolution is in dots per inch and a PDF point is 1/72 inch, so 72 × scale gives scale
        // pixels per point, e.g. 144 for a scale of 2.
        const double resolution = 72.0 * scale;
        const poppler::image rendered =
            renderer.render_page(pages.at(index).get(), resolution, resolution);
        // The unpacking below handles only ARGB32, so any other format answers null.
        if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) {
            return nullptr;
        }
        const int width = rendered.width();
        const int height = rendered.height();
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        // ARGB32 holds each pixel as one native-endian 32-bit word.
        const char* data = rendered.const_data();
        // Rows can be longer than width × 4 bytes, so each row's start is found with
        // bytes_per_row.
        const auto stride = static_cast<std::size_t>(rendered.bytes_per_row());
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                std::uint32_t argb = 0;
                std::memcpy(&argb, data + y * stride + x * 4, sizeof argb);
                auto* out = &rgba[(y * static_cast<std::size_t>(width) + x) * 4];
                // Shifts read the channels out of the loaded word whatever the byte order: red
                // from bits 16 to 23, green 8 to 15, blue 0 to 7 and alpha 24 to 31, written out
                // in RGBA order.
                out[0] = static_cast<std::uint8_t>(argb >> 16);
                out[1] = static_cast<std::uint8_t>(argb >> 8);
                out[2] = static_cast<std::uint8_t>(argb);
                out[3] = static_cast<std::uint8_t>(argb >> 24);
            }
        }
        return UIImage::fromPixels(std::move(rgba), width, height, scale);
    }
};

}  // namespace

// C linkage keeps the name unmangled, so it matches the "PDFKitReadDocument" symbol the loader
// asks for. source is written only at the very end, so every early return leaves the caller's
// pointer as it was passed in.
extern "C" void PDFKitReadDocument(const std::string& path,
                                   std::shared_ptr<PDFPage::Source>* source) {
    silencePoppler();
    auto read = std::make_shared<PopplerSource>();
    read->document.reset(poppler::document::load_from_file(path));
    // A password-locked document is refused rather than opened half-readable.
    if (!read->document || read->document->is_locked()) {
        return;
    }
    const int count = read->document->pages();
    if (count <= 0) {
        return;  // nothing to show, as a page count that lies about the pages there says
    }
    // Every page is created up front, so one page that cannot be created fails the whole document
    // rather than failing later when it is shown.
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<poppler::page> page(read->document->create_page(index));
        if (!page) {
            return;  // a page the file promises but cannot give: damaged
        }
        read->pages.push_back(std::move(page));
    }
    *source = std::move(read);
}
