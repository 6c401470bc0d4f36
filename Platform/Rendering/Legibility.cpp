#include "Rendering/Legibility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Rendering/Compositor.h"
#include "Rendering/Fonts.h"
#include "UIKit/DisplayList.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"

namespace {

bool drawsItself(const UIView& v) {
    return !v.isHidden() && v.alpha() > 0.001 && !v.layer()->isHidden && v.layer()->opacity > 0;
}

bool clips(const UIView& v) {
    return v.layer()->masksToBounds || dynamic_cast<const UIScrollView*>(&v) != nullptr;
}

// The part of `v` a person can see, in `root`'s coordinates: empty when it or an ancestor is
// not drawn, or it lies outside the screen or an ancestor that clips.
CGRect shownRect(const UIView& v, const UIView& root) {
    CGRect shown = v.convertRectTo(v.bounds(), &root);
    for (const UIView* a = &v; a != nullptr; a = a->superview().get()) {
        if (!drawsItself(*a)) {
            return {};
        }
        if (a != &v && clips(*a)) {
            shown = shown.intersection(a->convertRectTo(a->bounds(), &root));
        }
        if (a == &root) {
            break;
        }
    }
    return shown.intersection(root.bounds());
}

std::string textOf(const UIView& v) {
    if (const auto* label = dynamic_cast<const UILabel*>(&v)) {
        return label->text();
    }
    if (const auto* button = dynamic_cast<const UIButton*>(&v)) {
        return button->currentTitle().value_or("");
    }
    return "";
}

std::string describe(const UIView& v) {
    std::string name = v.dumpKind();
    if (!v.accessibilityIdentifier().empty()) {
        name += " #" + v.accessibilityIdentifier();
    }
    if (const auto text = textOf(v); !text.empty()) {
        name += " " + dumpQuoted(text);
    }
    return name;
}

// Whether the label's text needs more lines, or more height, than the label gives it, laid
// out with the glyphs it is drawn in.
bool textIsCut(const UILabel& label) {
    static PangoLayout* const layout = makeMeasuringLayout();
    const CGRect box = label.bounds();
    auto* font = fontDescription(label.font(), label.displayedPointSize());
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, label.text().c_str(), -1);
    pango_layout_set_width(layout, static_cast<int>(box.width() * PANGO_SCALE));
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_wrap(layout, label.lineBreakMode() == NSLineBreakMode::byCharWrapping
                                      ? PANGO_WRAP_CHAR
                                      : PANGO_WRAP_WORD_CHAR);
    const int lines = pango_layout_get_line_count(layout);
    if (label.numberOfLines() > 0 && lines > label.numberOfLines()) {
        return true;
    }
    // Lines are laid as far apart as layout measures them (see the compositor); a line that
    // does not get most of its height is cut.
    const CGFloat lineHeight =
        UIFont(label.font().fontName(), label.displayedPointSize()).lineHeight();
    const auto fitting =
        static_cast<int>(std::floor((box.height() + 0.3 * lineHeight) / lineHeight));
    return lines > std::max(1, fitting) || box.height() < 0.6 * lineHeight;
}

// Whether the view, or a view inside it, means to show something: a background, a border, a
// shadow, a layer of its own (a player's picture) or something it describes. A clear view
// that only takes touches (a tap area over a video) shows nothing by design.
bool meansToShow(const UIView& v) {
    if (!drawsItself(v)) {
        return false;
    }
    const auto& layer = *v.layer();
    const auto background = v.backgroundColor() ? v.backgroundColor() : layer.backgroundColor;
    DisplayList list;
    v.describe(list);
    if ((background && background->alphaComponent() > 0) || layer.borderWidth > 0 ||
        layer.shadowOpacity > 0 || !layer.sublayers().empty() || !list.items.empty()) {
        return true;
    }
    return std::any_of(v.subviews().begin(), v.subviews().end(),
                       [](const auto& sub) { return meansToShow(*sub); });
}

// Two premultiplied pixels that a person tells apart.
bool differ(const std::uint8_t* a, const std::uint8_t* b) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int{a[i]} - int{b[i]}) > 24) {
            return true;
        }
    }
    return false;
}

void collect(const UIView& v, std::vector<const UIView*>& views) {
    views.push_back(&v);
    for (const auto& sub : v.subviews()) {
        collect(*sub, views);
    }
}

}  // namespace

std::vector<LegibilityFault> legibilityFaults(UIView& root, CGFloat scale) {
    // Three frames of the same survey: the tree as it is, and (redrawn, for each view, only
    // where it lies) without the view and with a marker in its place.
    Compositor drawn(scale);
    drawn.compose(root);
    Compositor behind(scale);
    behind.compose(root);
    Compositor marked(scale);
    marked.compose(root);
    std::vector<const UIView*> views;
    collect(root, views);
    std::vector<LegibilityFault> faults;
    for (const UIView* v : views) {
        if (v == &root) {
            continue;
        }
        const auto* label = dynamic_cast<const UILabel*>(v);
        const std::string text = textOf(*v);
        if (v->accessibilityIdentifier().empty() && text.empty()) {
            continue;
        }
        if (label != nullptr && text.empty()) {
            continue;  // nothing to read yet
        }
        // Views scrolled or cut partly out of sight show only part of what they draw.
        const CGRect shown = shownRect(*v, root);
        const CGRect whole = v->convertRectTo(v->bounds(), &root);
        if (shown.width() < 1 || shown.height() < 1 ||
            shown.width() * shown.height() < 0.9 * whole.width() * whole.height() ||
            !meansToShow(*v)) {
            continue;
        }
        // Where the view shows: what changes when a marker takes its place. Covered or
        // clipped away, it is not judged.
        behind.redraw(root, v, false, shown);
        marked.redraw(root, v, true, shown);
        const int x0 = std::max(0, static_cast<int>(std::floor(shown.minX() * scale)));
        const int y0 = std::max(0, static_cast<int>(std::floor(shown.minY() * scale)));
        const int x1 =
            std::min(drawn.pixelWidth(), static_cast<int>(std::ceil(shown.maxX() * scale)));
        const int y1 =
            std::min(drawn.pixelHeight(), static_cast<int>(std::ceil(shown.maxY() * scale)));
        long area = 0;
        long showing = 0;
        bool differs = false;
        for (int y = y0; y < y1; ++y) {
            const auto row = static_cast<std::ptrdiff_t>(y) * drawn.stride();
            for (int x = x0; x < x1; ++x) {
                const auto at = row + static_cast<std::ptrdiff_t>(x) * 4;
                ++area;
                if (differ(behind.pixels() + at, marked.pixels() + at)) {
                    ++showing;
                    differs = differs || differ(drawn.pixels() + at, behind.pixels() + at);
                }
            }
        }
        // A view partly under another screen's panel shows only part of what it draws; the
        // panel is judged in its place.
        if (showing == 0 || showing < area * 9 / 10) {
            continue;
        }
        if (label != nullptr && textIsCut(*label)) {
            faults.push_back({describe(*v), "text cut"});
        }
        if (!differs) {
            faults.push_back({describe(*v), "draws nothing"});
        }
    }
    return faults;
}
