/*
 * Draws a circular progress ring. The setters clamp and store values and ask for a redraw, and
 * describe turns the stored state into at most two arc paths in a display list. An animated
 * progress change only tracks whether an animation is in flight, and a generation counter lets
 * only the latest animation's completion clear that flag.
 */
#include "Facilities/CircularProgressView.h"
#include <numbers>
#include "UIKit/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

CircularProgressView::CircularProgressView(CGRect frame) : UIView(frame) {
    // Transparent and not opaque, so whatever lies under the ring shows through its empty part.
    setBackgroundColor(UIColor::clear());
    setOpaque(false);
}

void CircularProgressView::setProgress(double progress, bool animated) {
    // NaN becomes 0, since clamp would pass it through; 1.4 stores 1 and -0.2 stores 0.
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
    // The generation is bumped even for unanimated changes, so a completion from an earlier
    // animation finds a newer generation and leaves the flag alone. Example: after one animated
    // change (generation 1) and then another (generation 2), the first completion sees 2 and does
    // nothing.
    const unsigned generation = ++animationGeneration_;
    if (!animated) {
        animating_ = false;
        return;
    }
    animating_ = true;
    // A weak capture, so a pending completion neither keeps the view alive nor touches it after it
    // is gone.
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    UIView::animate(
        animationDuration, [] {},
        [weakSelf, generation](bool) {
            auto self = std::static_pointer_cast<CircularProgressView>(weakSelf.lock());
            if (self && self->animationGeneration_ == generation) {
                self->animating_ = false;
            }
        });
}

void CircularProgressView::setLineWidth(CGFloat width) {
    lineWidth_ = std::max(CGFloat{0}, width);
    setNeedsDisplay();
}

void CircularProgressView::setProgressColor(std::optional<UIColor> color) {
    progressColor_ = color;
    setNeedsDisplay();
}

void CircularProgressView::setTrackColor(std::optional<UIColor> color) {
    trackColor_ = color;
    setNeedsDisplay();
}

void CircularProgressView::dumpState(std::vector<std::string>& parts) const {
    UIView::dumpState(parts);
    char text[32];
    std::snprintf(text, sizeof text, "progress=%.2f", progress_);
    parts.emplace_back(text);
    parts.push_back("color=" + progressColor().hexString());
}

void CircularProgressView::describe(DisplayList& list) const {
    const CGRect box{{0, 0}, bounds().size};
    const CGFloat width = lineWidth();
    // Insetting by half the stroke keeps the stroke inside the bounds; a 40 by 30 box with width 4
    // gives a radius of 15 - 2 = 13. A zero-size box, or a stroke as wide as the short side, draws
    // nothing.
    const CGFloat radius = std::min(box.width(), box.height()) / 2 - width / 2;
    if (radius <= 0) {
        return;
    }
    using Step = DisplayPathStep;
    if (trackColor()) {
        list.path(*trackColor(), width).steps = {
            {Step::Kind::arc, box.midX(), box.midY(), radius, 0, 2 * std::numbers::pi}};
    }
    const double shown = std::clamp(progress(), 0.0, 1.0);
    if (shown > 0) {
        // Starting at -π/2 puts the start of the arc at the top; a progress of 0.25 sweeps to
        // angle 0.
        const double start = -std::numbers::pi / 2;
        list.path(progressColor(), width).steps = {{Step::Kind::arc, box.midX(), box.midY(), radius,
                                                    start, start + shown * 2 * std::numbers::pi}};
    }
}
