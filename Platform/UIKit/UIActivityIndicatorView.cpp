/*
 * Keeps a spinner's style, color and animating state, and draws it. The style fixes the size (37
 * points square for large and whiteLarge, 20 otherwise) and the default color. startAnimating and
 * stopAnimating flip a flag that, while hidesWhenStopped holds, also flips hidden. describe adds
 * eight spoke paths to the display list, fading from a quarter of the color's alpha upward, and
 * draws nothing while the spinner is stopped and hiding.
 */
#include "UIKit/UIActivityIndicatorView.h"
#include <algorithm>
#include <cmath>
#include <numbers>
#include "UIKit/DisplayList.h"

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : style_(style) {
    // A new spinner takes its intrinsic size as its frame and starts hidden, because it starts
    // stopped with hidesWhenStopped on.
    CGSize size = intrinsicContentSize();
    setFrame({0, 0, size.width, size.height});
    setHidden(true);
}

void UIActivityIndicatorView::setStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    // A style change can change the size, so the intrinsic size is invalidated; the frame itself
    // is left as it is.
    invalidateIntrinsicContentSize();
}

UIColor UIActivityIndicatorView::color() const {
    if (color_) {
        return *color_;
    }
    bool white = style_ == UIActivityIndicatorViewStyle::white ||
                 style_ == UIActivityIndicatorViewStyle::whiteLarge;
    return white ? UIColor::white() : UIColor::gray();
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) {
        setHidden(false);
    }
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) {
        setHidden(true);
    }
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While animating the spinner stays shown, so the new flag only affects hidden when stopped;
    // turning it off on a stopped spinner shows it.
    if (!animating_) {
        setHidden(hides);
    }
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == UIActivityIndicatorViewStyle::large ||
                 style_ == UIActivityIndicatorViewStyle::whiteLarge;
    return large ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::dumpState(std::vector<std::string>& parts) const {
    parts.emplace_back(animating_ ? "animating" : "stopped");
    UIView::dumpState(parts);
}

void UIActivityIndicatorView::describe(DisplayList& list) const {
    if (!isAnimating() && hidesWhenStopped()) {
        return;
    }
    const CGRect box{{0, 0}, bounds().size};
    // Half the shorter side: a 20 by 20 box gives 10.
    const CGFloat radius = std::min(box.width(), box.height()) / 2;
    constexpr int spokes = 8;
    for (int i = 0; i < spokes; ++i) {
        const double angle = i * 2 * std::numbers::pi / spokes;
        // Alpha scales by 0.25 + 0.75 * i / 8, from 0.25 at i = 0 to about 0.91 at i = 7. The
        // stroke is a fifth of the radius but at least 2, so 2 at radius 10 and 3.7 at radius
        // 18.5.
        auto& spoke = list.path(
            color().withAlphaComponent(color().alphaComponent() * (0.25 + 0.75 * i / spokes)),
            std::max<CGFloat>(2, radius / 5));
        spoke.roundCaps = true;
        // Each spoke runs from 45% to 90% of the radius out from the centre.
        spoke.steps = {{DisplayPathStep::Kind::move, box.midX() + std::cos(angle) * radius * 0.45,
                        box.midY() + std::sin(angle) * radius * 0.45},
                       {DisplayPathStep::Kind::line, box.midX() + std::cos(angle) * radius * 0.9,
                        box.midY() + std::sin(angle) * radius * 0.9}};
    }
}
