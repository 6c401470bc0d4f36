#include "PDFKit/PDFDocument.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

struct PDFPage::Source {
    std::unique_ptr<poppler::document> document;
    std::vector<std::unique_ptr<poppler::page>> pages;
};

namespace {

std::string utf8(const poppler::ustring& text) {
    const auto bytes = text.to_utf8();
    return {bytes.begin(), bytes.end()};
}

// Damaged files make poppler complain on standard error; a document that cannot be read is
// answered by a failed open, nothing more.
void silencePoppler() {
    static const bool silenced = [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return true;
    }();
    (void)silenced;
}

}  // namespace

// MARK: Page

PDFPage::PDFPage(std::shared_ptr<Source> source, std::size_t index)
    : source_(std::move(source)), index_(index) {}

PDFPage::~PDFPage() = default;

CGRect PDFPage::bounds(PDFDisplayBox box) const {
    const auto& page = *source_->pages.at(index_);
    const poppler::rectf rect =
        page.page_rect(box == PDFDisplayBox::mediaBox ? poppler::media_box : poppler::crop_box);
    const auto orientation = page.orientation();
    const bool turned =
        orientation == poppler::page::landscape || orientation == poppler::page::seascape;
    const CGFloat width = turned ? rect.height() : rect.width();
    const CGFloat height = turned ? rect.width() : rect.height();
    return {0, 0, width, height};
}

std::string PDFPage::string() const {
    return utf8(source_->pages.at(index_)->text());
}

std::shared_ptr<UIImage> PDFPage::image(CGFloat scale) const {
    if (!(scale > 0) || !std::isfinite(scale)) {
        return nullptr;
    }
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xFFFFFFFF);
    const double resolution = 72.0 * scale;
    const poppler::image rendered =
        renderer.render_page(source_->pages.at(index_).get(), resolution, resolution);
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) {
        return nullptr;
    }
    const int width = rendered.width();
    const int height = rendered.height();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // ARGB32 holds each pixel as one native-endian 32-bit word.
    const char* data = rendered.const_data();
    const auto stride = static_cast<std::size_t>(rendered.bytes_per_row());
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            std::uint32_t argb = 0;
            std::memcpy(&argb, data + y * stride + x * 4, sizeof argb);
            auto* out = &rgba[(y * static_cast<std::size_t>(width) + x) * 4];
            out[0] = static_cast<std::uint8_t>(argb >> 16);
            out[1] = static_cast<std::uint8_t>(argb >> 8);
            out[2] = static_cast<std::uint8_t>(argb);
            out[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    }
    return UIImage::fromPixels(std::move(rgba), width, height, scale);
}

// MARK: Document

std::shared_ptr<PDFDocument> PDFDocument::open(const URL& url) {
    if (!url.isFileURL()) {
        return nullptr;
    }
    const std::string path = url.path();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    silencePoppler();
    auto source = std::make_shared<PDFPage::Source>();
    source->document.reset(poppler::document::load_from_file(path));
    if (!source->document || source->document->is_locked()) {
        return nullptr;
    }
    const int count = source->document->pages();
    std::vector<std::shared_ptr<PDFPage>> pages;
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<poppler::page> page(source->document->create_page(index));
        if (!page) {
            return nullptr;  // a page the file promises but cannot give: damaged
        }
        source->pages.push_back(std::move(page));
        pages.push_back(std::make_shared<PDFPage>(source, static_cast<std::size_t>(index)));
    }
    std::optional<std::string> title;
    if (const std::string text = utf8(source->document->info_key("Title")); !text.empty()) {
        title = text;
    }
    return std::make_shared<PDFDocument>(url, std::move(pages), std::move(title));
}

std::shared_ptr<PDFPage> PDFDocument::page(std::size_t index) const {
    return index < pages_.size() ? pages_[index] : nullptr;
}

std::optional<std::size_t> PDFDocument::indexForPage(const PDFPage& page) const {
    for (std::size_t index = 0; index < pages_.size(); ++index) {
        if (pages_[index].get() == &page) {
            return index;
        }
    }
    return std::nullopt;
}
