/*
 * Implements the base recognizer's location conversion and action sending, and a tap recognizer
 * that follows one touch from began to ended. The tap fails when the finger strays more than
 * allowableMovement from where it began, or lifts outside its view's bounds. Completed taps are
 * counted until tapsRequired_; the tap then recognizes at the lift point and returns to possible
 * for the next one.
 */
#include "UIKit/UIGestureRecognizer.h"

#include <cmath>

#include "UIKit/UIView.h"

CGPoint UIGestureRecognizer::location(const UIView* view) const {
    auto own = view_.lock();
    if (!own || view == nullptr || view == own.get()) {
        return location_;
    }
    return own->convertPointTo(location_, view);
}

void UIGestureRecognizer::recognize(CGPoint locationInView, UIGestureRecognizerState state) {
    location_ = locationInView;
    state_ = state;
    // Keeps this recognizer alive while its actions run; the recognizer must be owned by a
    // shared_ptr.
    auto keep = shared_from_this();
    actions_.send(*this, 1, nullptr);
}

void UIGestureRecognizer::fire() {
    if (!enabled_) {
        return;
    }
    auto v = view_.lock();
    CGPoint centre = v ? CGPoint{v->bounds().midX(), v->bounds().midY()} : CGPoint{};
    recognize(centre, UIGestureRecognizerState::ended);
    state_ = UIGestureRecognizerState::possible;
}

bool UITapGestureRecognizer::touchesBegan(const UITouch& touch) {
    auto v = view();
    start_ = touch.location(v.get());
    failed_ = false;
    setState(UIGestureRecognizerState::possible);
    return false;
}

bool UITapGestureRecognizer::touchesMoved(const UITouch& touch) {
    auto v = view();
    CGPoint p = touch.location(v.get());
    // Example: start (0,0), finger at (6,8) is exactly 10 away and still a tap; (6,9) is farther
    // and fails.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
        failed_ = true;
        tapsSeen_ = 0;
        setState(UIGestureRecognizerState::failed);
    }
    return false;
}

bool UITapGestureRecognizer::touchesEnded(const UITouch& touch) {
    auto v = view();
    if (failed_ || !v) {
        return false;
    }
    CGPoint p = touch.location(v.get());
    if (!v->bounds().contains(p)) {
        tapsSeen_ = 0;
        setState(UIGestureRecognizerState::failed);
        return false;
    }
    if (++tapsSeen_ < tapsRequired_) {
        return false;
    }
    tapsSeen_ = 0;
    recognize(p, UIGestureRecognizerState::ended);
    setState(UIGestureRecognizerState::possible);
    return true;
}

void UITapGestureRecognizer::touchesCancelled(const UITouch& /*touch*/) {
    tapsSeen_ = 0;
    failed_ = true;
    setState(UIGestureRecognizerState::cancelled);
}
