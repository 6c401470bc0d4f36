/*
 * Treats the bounds origin as the scroll position and works out the reachable offsets from the
 * content size and insets.
 */
#include "UIKit/UIScrollView.h"

#include <algorithm>
#include <cstdio>

void UIScrollView::setContentOffset(CGPoint offset, bool /*animated*/) {
    // Only the origin changes; the size is kept and animated is ignored.
    CGRect b = bounds();
    setBounds({offset, b.size});
}

CGPoint UIScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

CGPoint UIScrollView::maximumContentOffset() const {
    CGSize size = bounds().size;
    CGPoint min = minimumContentOffset();
    // Example: content 1000 tall, insets 10 top and 20 bottom, view 800 tall gives y from -10 to
    // 220. Content shorter than the view falls back to the minimum, so the range is never
    // inverted, which std::clamp requires.
    return {std::max(min.x, contentSize_.width + contentInset_.right - size.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - size.height)};
}

void UIScrollView::clampContentOffset() {
    const CGPoint offset = contentOffset();
    const CGPoint min = minimumContentOffset();
    const CGPoint max = maximumContentOffset();
    const CGPoint clamped{std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
    // The offset is written only when clamping moved it, so an offset already in range causes no
    // bounds change.
    if (clamped != offset) {
        setContentOffset(clamped);
    }
}

void UIScrollView::dumpState(std::vector<std::string>& parts) const {
    CGPoint o = contentOffset();
    // A zero offset is left out of the dump.
    if (o.x != 0 || o.y != 0) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "offset=(%g,%g)", o.x, o.y);
        parts.emplace_back(buffer);
    }
    UIView::dumpState(parts);
}
