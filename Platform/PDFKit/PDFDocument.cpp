/*
 * Opens a PDF file through a reader function fetched from a separately loaded module and wraps the
 * reader's page source in page objects. open checks the URL and the file, asks the reader for a
 * source, then builds one PDFPage per source page. Each page holds a shared pointer to that same
 * source, so pages keep it alive after the document object is gone. Page queries pass straight
 * through to the source with the page's index.
 */
#include "PDFKit/PDFDocument.h"

#include <cmath>
#include <system_error>

#include "Foundation/LoadableModule.h"
#include "PDFKit/PDFReader.h"

namespace {

// The reader's module, loaded with the first document; null when it cannot be loaded, which
// is said once on standard error.
PDFDocumentReader* reader() {
    // A function-local static, so the module is looked up once, on the first call; a failed lookup
    // stays null and is not retried.
    static PDFDocumentReader* const read = loadModuleFunctionOrReport<PDFDocumentReader>(
        "libPDFKitPoppler.so", "PDFKitReadDocument",
        reinterpret_cast<const void*>(&PDFDocument::open), "PDFKit: documents cannot be read");
    return read;
}

}  // namespace

// MARK: Page

PDFPage::PDFPage(std::shared_ptr<Source> source, std::size_t index)
    : source_(std::move(source)), index_(index) {}

PDFPage::~PDFPage() = default;

CGRect PDFPage::bounds(PDFDisplayBox box) const {
    return source_->bounds(index_, box);
}

std::string PDFPage::string() const {
    return source_->text(index_);
}

std::shared_ptr<UIImage> PDFPage::image(CGFloat scale) const {
    // Written as !(scale > 0) so NaN is refused along with zero and negatives, and infinity by the
    // second test; the source's image method requires a positive, finite scale.
    if (!(scale > 0) || !std::isfinite(scale)) {
        return nullptr;
    }
    return source_->image(index_, scale);
}

// MARK: Document

std::shared_ptr<PDFDocument> PDFDocument::open(const URL& url) {
    if (!url.isFileURL()) {
        return nullptr;
    }
    const std::string path = url.path();
    std::error_code error;
    // The error_code overload answers false for a missing or inaccessible path instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    auto* read = reader();
    if (read == nullptr) {
        return nullptr;
    }
    std::shared_ptr<PDFPage::Source> source;
    // The reader leaves source null on failure, so only a non-null source means the file was read.
    read(path, &source);
    if (!source) {
        return nullptr;
    }
    std::vector<std::shared_ptr<PDFPage>> pages;
    for (std::size_t index = 0; index < source->pageCount(); ++index) {
        pages.push_back(std::make_shared<PDFPage>(source, index));
    }
    auto title = source->title();
    return std::make_shared<PDFDocument>(url, std::move(pages), std::move(title));
}

std::shared_ptr<PDFPage> PDFDocument::page(std::size_t index) const {
    return index < pages_.size() ? pages_[index] : nullptr;
}

std::optional<std::size_t> PDFDocument::indexForPage(const PDFPage& page) const {
    // Compares object identity, so only a page object from this document's own list is found.
    for (std::size_t index = 0; index < pages_.size(); ++index) {
        if (pages_[index].get() == &page) {
            return index;
        }
    }
    return std::nullopt;
}
