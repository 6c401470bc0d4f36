/*
 * Keeps a slider's value inside its range and maps between values and points along its track.
 * Touch tracking reads the value from the touch position and sends valueChanged, except for moves
 * on a slider that isn't continuous. sendTouch places a simulated touch at the point for a target
 * value and sets exactValue_ meanwhile; track uses that value in place of the touch position, so
 * the value comes out exact. describe draws the track and thumb with its own thumb size of up to
 * 28 points.
 */
#include "UIKit/UISlider.h"
#include <numbers>
#include "UIKit/DisplayList.h"

#include <algorithm>
#include <cstdio>

#include "Dispatch/Dispatch.h"

void UISlider::setValue(float value, bool /*animated*/) {
    value_ = std::clamp(value, minimum_, maximum_);
}

void UISlider::setMinimumValue(float minimum) {
    minimum_ = minimum;
    // Raising the minimum past the maximum pulls the maximum up with it: a range of 0...1 with
    // minimum 5 becomes 5...5, and the value is clamped again to 5.
    maximum_ = std::max(maximum_, minimum_);
    setValue(value_);
}

void UISlider::setMaximumValue(float maximum) {
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    setValue(value_);
}

void UISlider::setThumbImage(std::shared_ptr<UIImage> image, std::uint32_t state) {
    // A null image removes the entry for that state, so lookups fall back to the normal image.
    if (image) {
        thumbImages_[state] = std::move(image);
    } else {
        thumbImages_.erase(state);
    }
}

std::shared_ptr<UIImage> UISlider::thumbImage(std::uint32_t state) const {
    auto it = thumbImages_.find(state);
    if (it == thumbImages_.end()) {
        // Falls back to the normal state's image; null when neither is set.
        it = thumbImages_.find(UIControlState::normal);
    }
    return it == thumbImages_.end() ? nullptr : it->second;
}

CGPoint UISlider::pointForValue(float value) const {
    CGRect b = bounds();
    // The thumb centre travels over the width less one thumb, starting half a thumb in. With a
    // 100-point track, a value halfway through the range lands 50 points past the first centre; an
    // empty range puts it at the start.
    CGFloat track = std::max<CGFloat>(0, b.width() - thumbWidth);
    CGFloat range = maximum_ - minimum_;
    CGFloat fraction = range > 0 ? (std::clamp(value, minimum_, maximum_) - minimum_) / range : 0;
    return {b.minX() + thumbWidth / 2 + fraction * track, b.midY()};
}

float UISlider::valueAt(CGPoint point) const {
    CGRect b = bounds();
    CGFloat track = b.width() - thumbWidth;
    if (track <= 0) {
        return value_;  // no track to measure along
    }
    // Touches past either end clamp to the minimum or the maximum.
    CGFloat fraction = std::clamp<CGFloat>((point.x - b.minX() - thumbWidth / 2) / track, 0, 1);
    return static_cast<float>(minimum_ + fraction * (maximum_ - minimum_));
}

void UISlider::track(const UITouch& touch, const UIEvent* event, bool send) {
    float next = exactValue_ ? *exactValue_ : valueAt(touch.location(this));
    setValue(next);
    if (send) {
        sendActions(UIControlEvents::valueChanged, event);
    }
}

bool UISlider::beginTracking(const UITouch& touch, const UIEvent* event) {
    track(touch, event, true);
    return true;
}

bool UISlider::continueTracking(const UITouch& touch, const UIEvent* event) {
    // Moves always update the value but send valueChanged only when the slider is continuous.
    track(touch, event, continuous_);
    return true;
}

void UISlider::endTracking(const UITouch* touch, const UIEvent* event) {
    // A null touch leaves the value where it was and sends nothing.
    if (touch != nullptr) {
        track(*touch, event, true);
    }
}

void UISlider::cancelTracking(const UIEvent* event) {
    // Cancelling still sends valueChanged, with the value left where tracking last put it.
    sendActions(UIControlEvents::valueChanged, event);
}

bool UISlider::sendTouch(UITouchPhase phase, std::optional<float> value) {
    // keep holds this slider alive while the touch is delivered.
    auto keep = shared_from_this();
    // With no value given, the current value is sent again; the target is clamped before its point
    // is computed.
    const float target = std::clamp(value.value_or(value_), minimum_, maximum_);
    const auto root = SimulatedTouch::rootOf(keep);
    const CGPoint point = convertPointTo(pointForValue(target), root.get());
    exactValue_ = target;
    auto touch = simulated_;
    // A began phase, or any phase with no touch yet, starts a new touch, so a move without a began
    // still begins one.
    if (phase == UITouchPhase::began || !touch) {
        touch = simulated_ = std::make_shared<SimulatedTouch>(root, point);
    } else if (phase == UITouchPhase::ended) {
        touch->end(point);
    } else if (phase == UITouchPhase::cancelled) {
        touch->cancel();
    } else {
        touch->moveTo(point);
    }
    // The exact value is cleared right after the phase is delivered, so later touches use their
    // location.
    exactValue_.reset();
    // Ending or cancelling drops the touch, so the next sendTouch starts a fresh one.
    if (phase == UITouchPhase::ended || phase == UITouchPhase::cancelled) {
        simulated_.reset();
    }
    const auto hit = touch->target();
    // Answers true when the touch landed on this slider or on a view inside it.
    return hit && (hit == keep || hit->isDescendant(this));
}

void UISlider::dumpState(std::vector<std::string>& parts) const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "value=%g range=%g...%g", static_cast<double>(value_),
                  static_cast<double>(minimum_), static_cast<double>(maximum_));
    parts.emplace_back(buffer);
    UIControl::dumpState(parts);
}

void UISlider::describe(DisplayList& list) const {
    const CGRect box{{0, 0}, bounds().size};
    const double span = maximumValue() - minimumValue();
    const double fraction = span > 0 ? std::clamp((value() - minimumValue()) / span, 0.0, 1.0) : 0;
    // The thumb is 28 points, or the height if that is smaller; the track ends sit half a thumb
    // in, so the thumb stays inside the box.
    const CGFloat thumb = std::min<CGFloat>(28, box.height());
    const CGFloat left = box.minX() + thumb / 2;
    const CGFloat right = box.maxX() - thumb / 2;
    const CGFloat x = left + (right - left) * fraction;
    const CGFloat y = box.midY();
    using Step = DisplayPathStep;
    auto track = [&](const UIColor& color, CGFloat from, CGFloat to) {
        auto& item = list.path(color, 4);
        item.roundCaps = true;
        item.steps = {{Step::Kind::move, from, y}, {Step::Kind::line, to, y}};
    };
    // Left of the thumb uses the minimum tint or the tint color; right of it uses the maximum tint
    // or light gray.
    track(minimumTrackTintColor.value_or(tintColor()), left, x);
    track(maximumTrackTintColor.value_or(UIColor::lightGray()), x, right);
    // A thumb image replaces the drawn circle.
    if (auto thumbImage = currentThumbImage()) {
        list.image(thumbImage, {x - thumb / 2, y - thumb / 2, thumb, thumb},
                   UIViewContentMode::center);
        return;
    }
    // The radius is one point under half the thumb; the circle is drawn first in the thumb tint
    // and then as a 1-point light gray path.
    const Step circle{Step::Kind::arc, x, y, thumb / 2 - 1, 0, 2 * std::numbers::pi};
    list.path(thumbTintColor.value_or(UIColor::white())).steps = {circle};
    list.path(UIColor::lightGray(), 1).steps = {circle};
}
