#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "UIKit/Geometry.h"
#include "UIKit/UIImage.h"

class PDFDocument;

enum class PDFDisplayBox { mediaBox, cropBox };

// One page of a document. It keeps what it needs of its document alive, so a page outlives
// the document object it came from.
class PDFPage {
  public:
    struct Source;
    PDFPage(std::shared_ptr<Source> source, std::size_t index);
    ~PDFPage();

    std::size_t index() const { return index_; }
    // The page's rectangle in points, turned as the page is meant to be shown.
    CGRect bounds(PDFDisplayBox box = PDFDisplayBox::cropBox) const;
    // The page's text, in reading order as far as the file tells it.
    std::string string() const;
    // The page drawn at `scale` pixels per point, on white; null when the size is not usable.
    std::shared_ptr<UIImage> image(CGFloat scale = 1) const;

  private:
    std::shared_ptr<Source> source_;
    std::size_t index_;
};

// A PDF document read from a file. Opening fails, answering null, for a missing, unreadable,
// damaged or password-protected file, one without a page, or a URL that is not a file's;
// nothing is printed.
// Main thread only.
class PDFDocument {
  public:
    static std::shared_ptr<PDFDocument> open(const URL& url);

    const URL& documentURL() const { return url_; }
    std::size_t pageCount() const { return pages_.size(); }
    // Null past the last page.
    std::shared_ptr<PDFPage> page(std::size_t index) const;
    std::optional<std::size_t> indexForPage(const PDFPage& page) const;
    // The document's title from its information dictionary, if it has one.
    std::optional<std::string> title() const { return title_; }

    PDFDocument(URL url, std::vector<std::shared_ptr<PDFPage>> pages,
                std::optional<std::string> title)
        : url_(std::move(url)), pages_(std::move(pages)), title_(std::move(title)) {}

  private:
    URL url_;
    std::vector<std::shared_ptr<PDFPage>> pages_;
    std::optional<std::string> title_;
};
