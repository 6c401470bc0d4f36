/*
 * Implements a control's state bits and its handling of one touch at a time. A touch that begins
 * on an enabled control highlights it and sends touch-down; moves and the lift then send drag,
 * up-inside or up-outside, or cancel events through the target-action list. The tracking hooks run
 * alongside, and beginTracking's answer decides whether the later hooks are called. Each handler
 * holds a shared pointer to the control while actions run, so the control must be owned by a
 * std::shared_ptr. Disabled controls pass touches on to the base view.
 */
#include "UIKit/UIControl.h"

#include "Dispatch/Dispatch.h"

namespace {

// A finger may stray this far outside a control and still count as inside it.
constexpr CGFloat trackingSlop = 70;

}  // namespace

// Grows the bounds by 70 points on each side: in a 100-wide control a point at x = 160 still
// counts as inside, one at x = 171 does not.
bool UIControl::withinSlop(CGPoint point) const {
    return bounds().insetBy(-trackingSlop, -trackingSlop).contains(point);
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling clears the highlight directly, so state() does not report a disabled control as
    // still pressed.
    if (!enabled) {
        highlighted_ = false;
    }
    // Each state setter marks the view for layout, so the next layout pass sees the new state.
    setNeedsLayout();
}

void UIControl::setSelected(bool selected) {
    selected_ = selected;
    setNeedsLayout();
}

void UIControl::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsLayout();
}

// Combines the flags: a pressed, selected control gives highlighted | selected = 1 | 4 = 5; an
// idle enabled one gives normal, 0.
std::uint32_t UIControl::state() const {
    std::uint32_t s = UIControlState::normal;
    if (highlighted_) {
        s |= UIControlState::highlighted;
    }
    if (!enabled_) {
        s |= UIControlState::disabled;
    }
    if (selected_) {
        s |= UIControlState::selected;
    }
    return s;
}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
    // Called after the layout mark, as the subclass hook for alignment changes.
    contentAlignmentDidChange();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
    contentAlignmentDidChange();
}

void UIControl::addAction(std::function<void(UIControl&, const UIEvent*)> action,
                          std::uint64_t events) {
    actions_.add(nullptr, std::move(action), {}, events);
}

void UIControl::removeTarget(const void* target, std::uint64_t events) {
    actions_.remove(target, events);
}

void UIControl::sendActions(std::uint64_t events, const UIEvent* event) {
    // Keeps the control alive while its actions run, even if an action drops the last other owner.
    auto keep = shared_from_this();
    actions_.send(*this, events, event);
}

bool UIControl::beginTracking(const UITouch& /*touch*/, const UIEvent* /*event*/) {
    return true;
}

bool UIControl::continueTracking(const UITouch& /*touch*/, const UIEvent* /*event*/) {
    return true;
}

void UIControl::endTracking(const UITouch* /*touch*/, const UIEvent* /*event*/) {}

void UIControl::cancelTracking(const UIEvent* /*event*/) {}

void UIControl::touchesBegan(const UITouchSet& touches, const UIEvent& event) {
    if (!enabled_ || touches.empty()) {
        UIView::touchesBegan(touches, event);
        return;
    }
    auto keep = shared_from_this();
    tracking_ = true;
    // State is set and touch-down sent before beginTracking, so actions already see the control
    // highlighted; the hook's answer then replaces tracking_.
    touchInside_ = true;
    setHighlighted(true);
    sendActions(UIControlEvents::touchDown, &event);
    tracking_ = beginTracking(*touches.front(), &event);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent& event) {
    if (!enabled_ || touches.empty()) {
        UIView::touchesMoved(touches, event);
        return;
    }
    auto keep = shared_from_this();
    // The touch's location is converted into this control's coordinates before the slop test.
    bool inside = withinSlop(touches.front()->location(this));
    bool wasInside = touchInside_;
    touchInside_ = inside;
    // Highlight follows the finger; enter or exit is sent only when the finger crosses the slop
    // edge, and drag-inside or drag-outside on every move. A move from inside to 80 points past
    // the right edge sends touchDragExit, then touchDragOutside.
    setHighlighted(inside);
    if (inside != wasInside) {
        sendActions(inside ? UIControlEvents::touchDragEnter : UIControlEvents::touchDragExit,
                    &event);
    }
    sendActions(inside ? UIControlEvents::touchDragInside : UIControlEvents::touchDragOutside,
                &event);
    if (tracking_) {
        tracking_ = continueTracking(*touches.front(), &event);
    }
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent& event) {
    if (!enabled_ || touches.empty()) {
        UIView::touchesEnded(touches, event);
        return;
    }
    auto keep = shared_from_this();
    bool inside = withinSlop(touches.front()->location(this));
    touchInside_ = inside;
    // The highlight is cleared and tracking ended before any touch-up action runs;
    // primaryActionTriggered follows touchUpInside only when the lift is within the slop.
    setHighlighted(false);
    if (tracking_) {
        endTracking(touches.front().get(), &event);
    }
    tracking_ = false;
    sendActions(inside ? UIControlEvents::touchUpInside : UIControlEvents::touchUpOutside, &event);
    if (inside) {
        sendActions(UIControlEvents::primaryActionTriggered, &event);
    }
}

void UIControl::touchesCancelled(const UITouchSet& touches, const UIEvent& event) {
    // Unlike the other handlers this one accepts an empty touch set, since it reads no touch.
    if (!enabled_) {
        UIView::touchesCancelled(touches, event);
        return;
    }
    auto keep = shared_from_this();
    setHighlighted(false);
    if (tracking_) {
        cancelTracking(&event);
    }
    tracking_ = false;
    touchInside_ = false;
    sendActions(UIControlEvents::touchCancel, &event);
}

void UIControl::deliverTouch(const std::shared_ptr<UITouch>& touch, UITouchPhase phase) {
    // Wraps one touch into an event stamped with the touch's time; a stationary phase is handled
    // as a move.
    UIEvent event({touch}, touch->timestamp());
    UITouchSet touches{touch};
    switch (phase) {
        case UITouchPhase::began:
            touchesBegan(touches, event);
            break;
        case UITouchPhase::moved:
        case UITouchPhase::stationary:
            touchesMoved(touches, event);
            break;
        case UITouchPhase::ended:
            touchesEnded(touches, event);
            break;
        case UITouchPhase::cancelled:
            touchesCancelled(touches, event);
            break;
    }
}

bool UIControl::tap() {
    // A disabled control is not touched at all, so its handlers and actions never run.
    if (!enabled_) {
        return false;
    }
    return SimulatedTouch::tapView(shared_from_this());
}

// State words go before the base view's parts, in the order selected, highlighted, disabled.
void UIControl::dumpState(std::vector<std::string>& parts) const {
    if (selected_) {
        parts.emplace_back("selected");
    }
    if (highlighted_) {
        parts.emplace_back("highlighted");
    }
    if (!enabled_) {
        parts.emplace_back("disabled");
    }
    UIView::dumpState(parts);
}
