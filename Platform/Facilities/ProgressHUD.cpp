/*
 * A full-bounds overlay view with a centred panel that holds an optional indicator and a text
 * label; it moves through the states hidden, showing, shown and dismissing. show and dismiss start
 * fades whose end handlers compare generation_, so only the latest show or dismissal acts. A
 * dismissal during showing is only recorded, in dismissWhenShown_, and is carried out by
 * showAnimationEnded. didMoveToWindow removes the overlay at once when its host leaves the window.
 * Subviews are added to the view tree in layoutSubviews, and hitTest decides by state and
 * interaction type which touches the overlay takes.
 */
#include "Facilities/ProgressHUD.h"

#include <algorithm>

namespace {

// The return after the switch covers a value outside the enum.
UIColor panelColor(ProgressHUD::Style style) {
    switch (style) {
        case ProgressHUD::Style::extraLight:
            return UIColor::white(0.95);
        case ProgressHUD::Style::light:
            return UIColor::white(0.9);
        case ProgressHUD::Style::dark:
            return UIColor::white(0.1);
    }
    return UIColor::white(0.9);
}

}  // namespace

// The overlay itself is transparent; panel and label are made here but added to the view tree only
// at the first layout. The dark style gets white text.
ProgressHUD::ProgressHUD(Style style)
    : style_(style), panel_(std::make_shared<UIView>()), textLabel_(std::make_shared<UILabel>()) {
    setBackgroundColor(UIColor::clear());
    panel_->setBackgroundColor(panelColor(style));
    panel_->layer()->cornerRadius = 10;
    textLabel_->setTextAlignment(NSTextAlignment::center);
    textLabel_->setTextColor(style == Style::dark ? UIColor::white() : UIColor::black());
}

// Only marks layout as needed; the panel moves at the next layout pass.
void ProgressHUD::setPosition(Position position) {
    position_ = position;
    setNeedsLayout();
}

// The old indicator is detached at once and the new one is added to the panel at the next layout;
// passing null removes the indicator.
void ProgressHUD::setIndicatorView(std::shared_ptr<UIView> indicator) {
    if (indicatorView_) {
        indicatorView_->removeFromSuperview();
    }
    indicatorView_ = std::move(indicator);
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
    UIView::layoutSubviews();
    if (!panel_->superview()) {
        addSubview(panel_);
    }
    // The indicator is added again if it was moved into another view.
    if (indicatorView_ && indicatorView_->superview() != panel_) {
        panel_->addSubview(indicatorView_);
    }
    if (!textLabel_->superview()) {
        panel_->addSubview(textLabel_);
    }
    // An empty label is hidden and counts as zero size, so it takes no room and adds no spacing.
    const bool hasText = !textLabel_->text().empty();
    textLabel_->setHidden(!hasText);

    constexpr CGFloat margin = 20;
    const CGSize indicator = indicatorView_ ? indicatorView_->intrinsicContentSize() : CGSize{};
    const CGSize text = hasText ? textLabel_->intrinsicContentSize() : CGSize{};
    const CGFloat contentWidth = std::max({indicator.width, text.width, CGFloat{0}});
    const CGFloat spacing = indicatorView_ && hasText ? 10 : 0;
    const CGFloat contentHeight =
        std::max(CGFloat{0}, indicator.height) + spacing + std::max(CGFloat{0}, text.height);
    // Example: a 37 x 37 indicator and 120 x 20 text give content 120 x 67 (37 + 10 + 20) and a
    // panel of 160 x 107; an empty panel still measures at least 80 x 80.
    const CGSize panelSize{std::max(contentWidth + 2 * margin, CGFloat{80}),
                           std::max(contentHeight + 2 * margin, CGFloat{80})};
    const CGRect area = bounds();
    // Centred by default: in a 320 x 480 view the panel above sits at x 80, y 186.5. The top and
    // bottom positions keep it 20 points from that edge.
    CGFloat y = (area.size.height - panelSize.height) / 2;
    if (position_ == Position::top) {
        y = margin;
    } else if (position_ == Position::bottom) {
        y = area.size.height - panelSize.height - margin;
    }
    panel_->setFrame(
        {(area.size.width - panelSize.width) / 2, y, panelSize.width, panelSize.height});
    // The content block is centred vertically in the panel, and the label spans the panel width
    // minus the margins.
    CGFloat top = (panelSize.height - contentHeight) / 2;
    if (indicatorView_) {
        indicatorView_->setFrame(
            {(panelSize.width - indicator.width) / 2, top, indicator.width, indicator.height});
        top += indicator.height + spacing;
    }
    textLabel_->setFrame({margin, top, panelSize.width - 2 * margin, text.height});
}

void ProgressHUD::show(const std::shared_ptr<UIView>& view, bool animated) {
    // A show during dismissing goes ahead, since isVisible is false then; its new generation makes
    // the fade-out's end remove nothing.
    if (!view || isVisible()) {
        return;  // already up: it stays where it is
    }
    // The new generation makes any pending show or dismissal end stale, and an older deferred
    // dismissal is dropped.
    const std::uint64_t generation = ++generation_;
    dismissWhenShown_ = false;
    state_ = State::showing;
    // addSubview takes a shared pointer, so the overlay passes itself through shared_from_this.
    if (superview() != view) {
        removeFromSuperview();
        view->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
    }
    // Sized to the host and resized with it; layout runs now so the panel is in place before the
    // fade starts.
    setFrame(view->bounds());
    setAutoresizingMask(UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight);
    setNeedsLayout();
    layoutIfNeeded();
    if (!animated) {
        setAlpha(1);
        showAnimationEnded(generation);
        return;
    }
    setAlpha(0);
    // The completion captures a weak pointer, so the animation does not keep the overlay alive.
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    UIView::animate(
        animationDuration, [this] { setAlpha(1); },
        [weakSelf, generation](bool) {
            if (auto self = std::static_pointer_cast<ProgressHUD>(weakSelf.lock())) {
                self->showAnimationEnded(generation);
            }
        });
}

void ProgressHUD::showAnimationEnded(std::uint64_t generation) {
    // A stale generation or a changed state means a later show, dismissal or window change already
    // took over.
    if (generation != generation_ || state_ != State::showing) {
        return;
    }
    state_ = State::shown;
    if (dismissWhenShown_) {
        dismissWhenShown_ = false;
        // Carries out the dismissal recorded during showing, animated or not as that call asked.
        dismiss(dismissAnimated_);
    }
}

void ProgressHUD::dismiss(bool animated) {
    // During showing the dismissal is only recorded; while hidden or already dismissing it does
    // nothing.
    if (state_ == State::showing) {
        dismissWhenShown_ = true;
        dismissAnimated_ = animated;
        return;
    }
    if (state_ != State::shown) {
        return;
    }
    const std::uint64_t generation = ++generation_;
    if (!animated) {
        removeNow();
        return;
    }
    // While dismissing, hitTest lets touches through, and the removal at the end happens only if
    // no later show or window change bumped the generation.
    state_ = State::dismissing;
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    UIView::animate(
        animationDuration, [this] { setAlpha(0); },
        [weakSelf, generation](bool) {
            auto self = std::static_pointer_cast<ProgressHUD>(weakSelf.lock());
            if (self && self->generation_ == generation) {
                self->removeNow();
            }
        });
}

void ProgressHUD::didMoveToWindow() {
    UIView::didMoveToWindow();
    if (window()) {
        inWindow_ = true;
        return;
    }
    // inWindow_ tells a real departure from the window apart from an overlay whose host never was
    // in one.
    if (!inWindow_) {
        return;  // shown in a view that is in no window: nothing left
    }
    // The flag is cleared before removeNow, so the removal's own window change returns early
    // above.
    inWindow_ = false;
    if (state_ != State::hidden) {
        ++generation_;  // a running animation's end does nothing now
        dismissWhenShown_ = false;
        removeNow();
    }
}

// The state changes before the view leaves its superview; the alpha is left as it is, and the next
// show sets it again.
void ProgressHUD::removeNow() {
    state_ = State::hidden;
    removeFromSuperview();
}

std::shared_ptr<UIView> ProgressHUD::hitTest(CGPoint point, const UIEvent* event) {
    if (state_ == State::hidden || state_ == State::dismissing) {
        return nullptr;  // fading out: touches go through again
    }
    // With blockTouchesOnPanel, a touch on the overlay itself (outside the panel) passes through,
    // while the panel and its subviews take theirs; with blockNoTouches every touch passes.
    auto hit = UIView::hitTest(point, event);
    switch (interactionType_) {
        case InteractionType::blockAllTouches:
            return hit;
        case InteractionType::blockTouchesOnPanel:
            return hit.get() == this ? nullptr : hit;
        case InteractionType::blockNoTouches:
            return nullptr;
    }
    return hit;
}
