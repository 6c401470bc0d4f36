#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"

using cairo_t = struct _cairo;
using PangoContext = struct _PangoContext;
using PangoFontDescription = struct _PangoFontDescription;
using PangoLayout = struct _PangoLayout;
class WKWebView;

// A page's text in a column: one paragraph per line of the text, wrapped at word (else
// character) boundaries. Laid out in a single Pango layout, a long page costs seconds at
// every frame (Pango's work grows with the square of the paragraphs it holds), so each
// paragraph is measured on its own, once per text and width, and only the paragraphs in view
// are shaped again to be drawn. Main thread only.
class PageText {
  public:
    PageText();
    ~PageText();
    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;

    // Measures the text in the font at the column's width, unless it was measured so.
    void layOut(const std::string& text, const PangoFontDescription* font, CGFloat width);
    // The height of all the paragraphs, in points.
    CGFloat height() const { return height_; }
    // Draws the paragraphs that reach into [top, bottom) (in the column's coordinates, whose
    // origin is at cr's current point) in cr's current source.
    void draw(cairo_t* cr, CGFloat top, CGFloat bottom);

    // How many times a paragraph was shaped, to measure it or to draw it.
    std::size_t shapings() const { return shapings_; }

  private:
    struct Paragraph {
        std::size_t begin;
        std::size_t length;
        CGFloat top;
    };
    PangoLayout* shape(const Paragraph& paragraph);

    PangoContext* context_;
    PangoFontDescription* font_ = nullptr;
    std::string text_;
    CGFloat width_ = -1;
    std::vector<Paragraph> paragraphs_;
    CGFloat height_ = 0;
    // The paragraphs drawn last, kept shaped while they stay in view.
    std::map<std::size_t, PangoLayout*> shown_;
    std::size_t shapings_ = 0;
};

// The page text of a web view, kept while the view lives so that it is measured once.
PageText& pageTextOf(const WKWebView& webView);
