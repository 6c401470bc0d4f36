#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "PDFKit/PDFDocument.h"

// A document's pages as the PDF reader sees them. The reader (poppler) lives in a module of its
// own, libPDFKitPoppler.so beside this library, loaded when the first document opens.
struct PDFPage::Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    virtual ~Source() = default;

    virtual std::size_t pageCount() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual CGRect bounds(std::size_t page, PDFDisplayBox box) const = 0;
    virtual std::string text(std::size_t page) const = 0;
    // `scale` is positive and finite.
    virtual std::shared_ptr<UIImage> image(std::size_t page, CGFloat scale) const = 0;
};

// What the reader's module exports as "PDFKitReadDocument": `source` stays null for a file it
// cannot read (damaged, password-protected, a page missing, no page at all). Prints nothing.
using PDFDocumentReader = void(const std::string& path, std::shared_ptr<PDFPage::Source>* source);
