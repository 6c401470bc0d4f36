#include "Rendering/PageText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Rendering/Fonts.h"
#include "WebKit/WKWebView.h"

namespace {

// Pango's work on one paragraph grows faster than its length; a longer paragraph (a page
// of text without a single break) is cut into pieces of about this many bytes, at a space.
constexpr std::size_t kLongestPiece = std::size_t{16} * 1024;
// What a frame measures beyond what it shows: some milliseconds of shaping.
constexpr std::size_t kSliceBytes = std::size_t{4} * 1024;
constexpr std::size_t kSliceShapings = 100;
// Paragraphs up to this long are measured once per text, however often they come again.
constexpr std::size_t kShortParagraph = 64;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

PageText::PageText() : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
    unhintedMetrics(context_);
}

PageText::~PageText() {
    for (auto& [index, layout] : shown_) {
        g_object_unref(layout);
    }
    if (font_ != nullptr) {
        pango_font_description_free(font_);
    }
    g_object_unref(context_);
}

void PageText::layOut(const std::string& text, const PangoFontDescription* font, CGFloat width) {
    const bool sameFont = font_ != nullptr && pango_font_description_equal(font_, font) != 0;
    if (sameFont && width == width_ && text == text_) {
        return;
    }
    if (!sameFont) {
        if (font_ != nullptr) {
            pango_font_description_free(font_);
        }
        font_ = pango_font_description_copy(font);
    }
    text_ = text;
    width_ = width;
    reset();
}

void PageText::reset() {
    for (auto& [index, layout] : shown_) {
        g_object_unref(layout);
    }
    shown_.clear();
    paragraphs_.clear();
    shortHeights_.clear();
    next_ = text_.empty() ? 1 : 0;  // an empty text has no line at all
    measuredHeight_ = 0;
}

CGFloat PageText::height() const {
    if (measuredAll() || next_ == 0) {
        return measuredHeight_;
    }
    const auto rest = static_cast<CGFloat>(text_.size() - next_);  // next_ <= size here
    return measuredHeight_ + measuredHeight_ / static_cast<CGFloat>(next_) * rest;
}

void PageText::measureAll() {
    measureThrough(std::numeric_limits<CGFloat>::infinity());
}

void PageText::measureThrough(CGFloat bottom) {
    while (measuredHeight_ < bottom && measureNext()) {
    }
    const std::size_t from = next_;
    const std::size_t shaped = shapings_;
    while (next_ - from < kSliceBytes && shapings_ - shaped < kSliceShapings && measureNext()) {
    }
}

bool PageText::measureNext() {
    if (measuredAll()) {
        return false;
    }
    const std::size_t begin = next_;
    std::size_t end = std::min(text_.find('\n', begin), text_.size());
    if (end - begin > kLongestPiece) {
        const std::string_view piece(text_.data() + begin, kLongestPiece);
        const auto space = piece.rfind(' ');
        end = begin + (space != std::string_view::npos && space > 0 ? space : kLongestPiece);
        while (end > begin && isContinuation(text_[end])) {
            --end;
        }
        if (end == begin) {
            end = begin + kLongestPiece;  // not UTF-8: cut anywhere, but go on
        }
    }
    const std::string_view paragraph(text_.data() + begin, end - begin);
    CGFloat height = 0;
    auto known =
        paragraph.size() <= kShortParagraph ? shortHeights_.find(paragraph) : shortHeights_.end();
    if (known != shortHeights_.end()) {
        height = known->second;
    } else {
        PangoLayout* layout = shape(begin, paragraph.size());
        int unitsWide = 0;
        int unitsHigh = 0;
        pango_layout_get_size(layout, &unitsWide, &unitsHigh);
        g_object_unref(layout);
        height = static_cast<CGFloat>(unitsHigh) / PANGO_SCALE;
        if (paragraph.size() <= kShortParagraph) {
            shortHeights_.emplace(paragraph, height);
        }
    }
    paragraphs_.push_back({begin, paragraph.size(), measuredHeight_});
    measuredHeight_ += height;
    // A cut piece goes on where it was cut (its space starts the next line's wrap); a final
    // line break is followed by an empty line, as in one layout of the whole.
    if (end == text_.size()) {
        next_ = text_.size() + 1;
    } else {
        next_ = text_[end] == '\n' ? end + 1 : end;
    }
    return true;
}

PangoLayout* PageText::shape(std::size_t begin, std::size_t length) {
    ++shapings_;
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_width(layout, static_cast<int>(std::max<CGFloat>(0, width_) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text_.data() + begin, static_cast<int>(length));
    return layout;
}

void PageText::draw(cairo_t* cr, CGFloat top, CGFloat bottom) {
    measureThrough(bottom);
    double x = 0;
    double y = 0;
    cairo_get_current_point(cr, &x, &y);
    // The first paragraph that ends below `top`.
    auto first = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), top,
                                  [](CGFloat at, const Paragraph& p) { return at < p.top; });
    if (first != paragraphs_.begin()) {
        --first;
    }
    std::map<std::size_t, PangoLayout*> shown;
    for (auto it = first; it != paragraphs_.end() && it->top < bottom; ++it) {
        if (it->length == 0) {
            continue;
        }
        const auto index = static_cast<std::size_t>(it - paragraphs_.begin());
        PangoLayout* layout = nullptr;
        if (auto kept = shown_.find(index); kept != shown_.end()) {
            layout = kept->second;
            shown_.erase(kept);
        } else {
            layout = shape(it->begin, it->length);
        }
        shown.emplace(index, layout);
        cairo_move_to(cr, x, y + it->top);
        pango_cairo_show_layout(cr, layout);
    }
    for (auto& [index, layout] : shown_) {
        g_object_unref(layout);
    }
    shown_ = std::move(shown);
}

PageText& pageTextOf(const WKWebView& webView) {
    struct Kept {
        std::weak_ptr<const UIView> view;
        std::unique_ptr<PageText> text;
    };
    static std::map<const WKWebView*, Kept> kept;
    std::erase_if(kept, [](const auto& entry) { return entry.second.view.expired(); });
    auto& entry = kept[&webView];
    if (!entry.text) {
        entry.view = webView.weak_from_this();
        entry.text = std::make_unique<PageText>();
    }
    return *entry.text;
}
