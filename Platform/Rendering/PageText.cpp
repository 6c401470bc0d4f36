#include "Rendering/PageText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "WebKit/WKWebView.h"

namespace {

// Pango's work on one paragraph grows faster than its length; a longer paragraph (a page
// of text without a single break) is cut into pieces of about this many bytes, at a space.
constexpr std::size_t kLongestPiece = 16 * 1024;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

PageText::PageText() : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
    // Glyph advances unrounded, so that the text is as wide at every scale.
    auto* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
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
    for (auto& [index, layout] : shown_) {
        g_object_unref(layout);
    }
    shown_.clear();
    if (!sameFont) {
        if (font_ != nullptr) {
            pango_font_description_free(font_);
        }
        font_ = pango_font_description_copy(font);
    }
    text_ = text;
    width_ = width;
    paragraphs_.clear();
    height_ = 0;
    if (text_.empty()) {
        return;
    }
    std::size_t begin = 0;
    while (true) {
        std::size_t end = std::min(text_.find('\n', begin), text_.size());
        if (end - begin > kLongestPiece) {
            const std::string_view piece(text_.data() + begin, kLongestPiece);
            const auto space = piece.rfind(' ');
            end = begin + (space != std::string_view::npos && space > 0 ? space : kLongestPiece);
            while (end > begin && isContinuation(text_[end])) {
                --end;
            }
        }
        Paragraph paragraph{begin, end - begin, height_};
        PangoLayout* layout = shape(paragraph);
        int unitsWide = 0;
        int unitsHigh = 0;
        pango_layout_get_size(layout, &unitsWide, &unitsHigh);
        g_object_unref(layout);
        height_ += static_cast<CGFloat>(unitsHigh) / PANGO_SCALE;
        paragraphs_.push_back(paragraph);
        if (end == text_.size()) {
            break;
        }
        // A cut piece goes on where it was cut (its space starts the next line's wrap).
        begin = text_[end] == '\n' ? end + 1 : end;
    }
}

PangoLayout* PageText::shape(const Paragraph& paragraph) {
    ++shapings_;
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_width(layout, static_cast<int>(std::max<CGFloat>(0, width_) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text_.data() + paragraph.begin,
                          static_cast<int>(paragraph.length));
    return layout;
}

void PageText::draw(cairo_t* cr, CGFloat top, CGFloat bottom) {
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
        const auto index = static_cast<std::size_t>(it - paragraphs_.begin());
        PangoLayout* layout = nullptr;
        if (auto kept = shown_.find(index); kept != shown_.end()) {
            layout = kept->second;
            shown_.erase(kept);
        } else {
            layout = shape(*it);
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
