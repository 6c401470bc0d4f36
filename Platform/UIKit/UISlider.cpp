#include "UIKit/UISlider.h"

#include <algorithm>
#include <cstdio>

#include "Dispatch/Dispatch.h"

void UISlider::setValue(float value, bool /*animated*/) {
    value_ = std::clamp(value, minimum_, maximum_);
}

void UISlider::setMinimumValue(float minimum) {
    minimum_ = minimum;
    maximum_ = std::max(maximum_, minimum_);
    setValue(value_);
}

void UISlider::setMaximumValue(float maximum) {
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    setValue(value_);
}

void UISlider::setThumbImage(std::shared_ptr<UIImage> image, std::uint32_t state) {
    if (image) {
        thumbImages_[state] = std::move(image);
    } else {
        thumbImages_.erase(state);
    }
}

std::shared_ptr<UIImage> UISlider::thumbImage(std::uint32_t state) const {
    auto it = thumbImages_.find(state);
    if (it == thumbImages_.end()) {
        it = thumbImages_.find(UIControlState::normal);
    }
    return it == thumbImages_.end() ? nullptr : it->second;
}

CGPoint UISlider::pointForValue(float value) const {
    CGRect b = bounds();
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
    track(touch, event, continuous_);
    return true;
}

void UISlider::endTracking(const UITouch* touch, const UIEvent* event) {
    if (touch != nullptr) {
        track(*touch, event, true);
    }
}

void UISlider::cancelTracking(const UIEvent* event) {
    sendActions(UIControlEvents::valueChanged, event);
}

bool UISlider::sendTouch(UITouchPhase phase, std::optional<float> value) {
    auto keep = shared_from_this();
    const float target = std::clamp(value.value_or(value_), minimum_, maximum_);
    const auto root = SimulatedTouch::rootOf(keep);
    const CGPoint point = convertPointTo(pointForValue(target), root.get());
    exactValue_ = target;
    auto touch = simulated_;
    if (phase == UITouchPhase::began || !touch) {
        touch = simulated_ = std::make_shared<SimulatedTouch>(root, point);
    } else if (phase == UITouchPhase::ended) {
        touch->end(point);
    } else if (phase == UITouchPhase::cancelled) {
        touch->cancel();
    } else {
        touch->moveTo(point);
    }
    exactValue_.reset();
    if (phase == UITouchPhase::ended || phase == UITouchPhase::cancelled) {
        simulated_.reset();
    }
    const auto hit = touch->target();
    return hit && (hit == keep || hit->isDescendant(this));
}

void UISlider::dumpState(std::vector<std::string>& parts) const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "value=%g range=%g...%g", static_cast<double>(value_),
                  static_cast<double>(minimum_), static_cast<double>(maximum_));
    parts.emplace_back(buffer);
    UIControl::dumpState(parts);
}
