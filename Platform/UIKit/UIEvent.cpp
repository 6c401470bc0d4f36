/*
 * Implements touches and a simulated finger that drives them. SimulatedTouch hit-tests once when
 * built, keeps that view as its target for the touch's whole life, and delivers each phase first
 * to the enabled gesture recognizers of the target and its ancestors up to the root, then to the
 * target's touch handlers unless a recognizer cancelled them. After end or cancel, further calls
 * do nothing. tap and tapView wrap a began and ended pair at one point; tapView finds the root by
 * walking superviews and aims at the view's centre.
 */
#include "UIKit/UIEvent.h"

#include "Dispatch/Dispatch.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIView.h"

// The previous location starts equal to the first, so the first move's delta is measured from the
// touch-down point.
UITouch::UITouch(const std::shared_ptr<UIView>& view, CGPoint locationInView, double timestamp)
    : view_(view),
      location_(locationInView),
      previousLocation_(locationInView),
      timestamp_(timestamp) {}

namespace {

// The point is returned unchanged when the view is gone, no view is asked for, or the view asked
// for is the touch's own.
CGPoint convertFrom(const std::weak_ptr<UIView>& source, CGPoint p, const UIView* target) {
    auto v = source.lock();
    if (!v || target == nullptr || target == v.get()) {
        return p;
    }
    return v->convertPointTo(p, target);
}

}  // namespace

CGPoint UITouch::location(const UIView* view) const {
    return convertFrom(view_, location_, view);
}

CGPoint UITouch::previousLocation(const UIView* view) const {
    return convertFrom(view_, previousLocation_, view);
}

// The current location moves to previous before the new one is stored, so previousLocation always
// reflects the prior update.
void UITouch::update(UITouchPhase phase, CGPoint locationInView, double timestamp) {
    previousLocation_ = location_;
    location_ = locationInView;
    phase_ = phase;
    timestamp_ = timestamp;
}

SimulatedTouch::SimulatedTouch(const std::shared_ptr<UIView>& root, CGPoint point) : root_(root) {
    if (!root) {
        return;
    }
    // With no hit view target_ stays null, every later call does nothing and tap answers null.
    target_ = root->hitTest(point, nullptr);
    if (!target_) {
        return;
    }
    // The location is kept in the target's coordinates, and the began phase is delivered from the
    // constructor itself.
    touch_ = std::make_shared<UITouch>(target_, target_->convertPointFrom(point, root.get()),
                                       MainRunLoop::now());
    deliver(UITouchPhase::began);
}

void SimulatedTouch::moveTo(CGPoint pointInRoot) {
    if (!target_ || finished_) {
        return;
    }
    touch_->update(UITouchPhase::moved, target_->convertPointFrom(pointInRoot, root_.get()),
                   MainRunLoop::now());
    deliver(UITouchPhase::moved);
}

void SimulatedTouch::end(std::optional<CGPoint> pointInRoot) {
    if (!target_ || finished_) {
        return;
    }
    const CGPoint at = pointInRoot ? target_->convertPointFrom(*pointInRoot, root_.get())
                                   : touch_->location(target_.get());
    touch_->update(UITouchPhase::ended, at, MainRunLoop::now());
    finished_ = true;
    deliver(UITouchPhase::ended);
}

void SimulatedTouch::cancel() {
    if (!target_ || finished_) {
        return;
    }
    touch_->update(UITouchPhase::cancelled, touch_->location(target_.get()), MainRunLoop::now());
    finished_ = true;
    deliver(UITouchPhase::cancelled);
}

std::shared_ptr<UIView> SimulatedTouch::tap(const std::shared_ptr<UIView>& root, CGPoint point) {
    // Began happens in the constructor; ending at once gives a tap with no moves.
    SimulatedTouch touch(root, point);
    touch.end();
    return touch.target();
}

std::shared_ptr<UIView> SimulatedTouch::rootOf(const std::shared_ptr<UIView>& view) {
    auto root = view;
    while (root) {
        auto up = root->superview();
        if (!up) {
            break;
        }
        root = up;
    }
    return root;
}

bool SimulatedTouch::tapView(const std::shared_ptr<UIView>& view) {
    if (!view) {
        return false;
    }
    auto root = rootOf(view);
    const CGRect bounds = view->bounds();
    auto hit = tap(root, view->convertPointTo({bounds.midX(), bounds.midY()}, root.get()));
    // A tap counts when the hit view is this view or inside it; a sibling covering the centre
    // takes the hit and the answer is false.
    return hit && (hit == view || hit->isDescendant(view.get()));
}

void SimulatedTouch::deliver(UITouchPhase phase) {
    // Recognizers of the touched view and its ancestors see the touch first. A
    // control that handles taps itself keeps its ancestors' tap recognizers out.
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
    for (auto v = target_; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            // A tap recognizer on an ancestor is skipped when the touched view handles taps
            // itself; recognizers on the target itself always take part.
            bool ancestorTap = v != target_ && target_->handlesTapsItself() &&
                               dynamic_cast<UITapGestureRecognizer*>(g.get()) != nullptr;
            if (g->isEnabled() && !ancestorTap) {
                recognizers.push_back(g);
            }
        }
        if (v == root_) {
            break;
        }
    }
    bool cancelTouches = false;
    // Every collected recognizer sees the phase even after another recognized; one recognition by
    // a recognizer that cancels touches in view is enough.
    for (const auto& g : recognizers) {
        bool recognized = false;
        switch (phase) {
            case UITouchPhase::began:
                recognized = g->touchesBegan(*touch_);
                break;
            case UITouchPhase::moved:
            case UITouchPhase::stationary:
                recognized = g->touchesMoved(*touch_);
                break;
            case UITouchPhase::ended:
                recognized = g->touchesEnded(*touch_);
                break;
            case UITouchPhase::cancelled:
                g->touchesCancelled(*touch_);
                break;
        }
        cancelTouches = cancelTouches || (recognized && g->cancelsTouchesInView());
    }
    // Once cancelled, the view gets no further phases, while the recognizers still do.
    if (cancelledByRecognizer_) {
        return;
    }
    UIEvent event({touch_}, touch_->timestamp());
    UITouchSet touches{touch_};
    if (cancelTouches) {
        // A cancelling recognition turns this phase into a cancel for the view: a tap recognizer
        // that recognizes on ended makes a control get touchesCancelled instead of touchesEnded,
        // so no touch-up-inside is sent.
        cancelledByRecognizer_ = true;
        touch_->update(UITouchPhase::cancelled, touch_->location(target_.get()),
                       touch_->timestamp());
        target_->touchesCancelled(touches, event);
        return;
    }
    switch (phase) {
        case UITouchPhase::began:
            target_->touchesBegan(touches, event);
            break;
        case UITouchPhase::moved:
        case UITouchPhase::stationary:
            target_->touchesMoved(touches, event);
            break;
        case UITouchPhase::ended:
            target_->touchesEnded(touches, event);
            break;
        case UITouchPhase::cancelled:
            target_->touchesCancelled(touches, event);
            break;
    }
}
