#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "UIKit/Geometry.h"

// The C libraries' own type names, declared as they declare them.
using cairo_t = struct _cairo;                              // NOLINT(bugprone-reserved-identifier)
using PangoContext = struct _PangoContext;                  // NOLINT(bugprone-reserved-identifier)
using PangoFontDescription = struct _PangoFontDescription;  // NOLINT(bugprone-reserved-identifier)
using PangoLayout = struct _PangoLayout;                    // NOLINT(bugprone-reserved-identifier)
class WKWebView;

// A page's text in a column: one paragraph per line of the text, wrapped at word (else
// character) boundaries. Laid out in a single Pango layout, a long page costs seconds at
// every frame (Pango's work grows with the square of the paragraphs it holds), so each
// paragraph is measured on its own, once per text and width, and only the paragraphs in view
// are shaped again to be drawn. Paragraphs are measured from the top as far as a frame needs
// and a slice further each frame, so that the first frame of a long page costs what its first
// screen costs; until all are measured, the rest's height is estimated from the measured
// part. Main thread only.
class PageText {
  public:
    PageText();
    ~PageText();
    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;

    // Sets the text, font and column width to measure; what was measured stays when they are
    // the same.
    void layOut(const std::string& text, const PangoFontDescription* font, CGFloat width);
    // The height of all the paragraphs in points: exact once all are measured, estimated from
    // the measured part before (none before the first drawing).
    CGFloat height() const;
    bool measuredAll() const { return next_ > text_.size(); }
    // Measures what is left now.
    void measureAll();
    // Draws the paragraphs that reach into [top, bottom) (in the column's coordinates, whose
    // origin is at cr's current point) in cr's current source, having measured the paragraphs
    // down to `bottom` and a slice further.
    void draw(cairo_t* cr, CGFloat top, CGFloat bottom);

    // How many times a paragraph was shaped, to measure it or to draw it.
    std::size_t shapings() const { return shapings_; }

  private:
    struct Paragraph {
        std::size_t begin;
        std::size_t length;
        CGFloat top;
    };
    void reset();
    // Measures the next paragraph; false when there is none.
    bool measureNext();
    // Measures down to `bottom` (all, when infinite), then a slice further.
    void measureThrough(CGFloat bottom);
    PangoLayout* shape(std::size_t begin, std::size_t length);

    PangoContext* context_;
    PangoFontDescription* font_ = nullptr;
    std::string text_;
    CGFloat width_ = -1;
    std::vector<Paragraph> paragraphs_;  // those measured, in order
    // Where the text not yet measured begins; past its end once all is measured.
    std::size_t next_ = 1;
    CGFloat measuredHeight_ = 0;
    // The heights of short paragraphs already measured (empty lines, repeated lines).
    std::unordered_map<std::string_view, CGFloat> shortHeights_;
    // The paragraphs drawn last, kept shaped while they stay in view.
    std::map<std::size_t, PangoLayout*> shown_;
    std::size_t shapings_ = 0;
};

// The page text of a web view, kept while the view lives so that it is measured once.
PageText& pageTextOf(const WKWebView& webView);
