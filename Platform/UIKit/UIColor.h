#pragma once

#include <optional>
#include <string>

#include "UIKit/Geometry.h"

// A colour as red, green, blue and alpha components in 0...1. A value: views hold
// an std::optional<UIColor> where the platform allows no colour.
class UIColor {
  public:
    constexpr UIColor() = default;
    constexpr UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha = 1)
        : red_(clamp(red)), green_(clamp(green)), blue_(clamp(blue)), alpha_(clamp(alpha)) {}
    static constexpr UIColor white(CGFloat white, CGFloat alpha = 1) {
        return {white, white, white, alpha};
    }

    static constexpr UIColor black() { return {0, 0, 0, 1}; }
    static constexpr UIColor white() { return {1, 1, 1, 1}; }
    static constexpr UIColor clear() { return {0, 0, 0, 0}; }
    static constexpr UIColor red() { return {1, 0, 0, 1}; }
    static constexpr UIColor green() { return {0, 1, 0, 1}; }
    static constexpr UIColor blue() { return {0, 0, 1, 1}; }
    static constexpr UIColor gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr UIColor lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr UIColor darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static constexpr UIColor systemBlue() { return {0, 122.0 / 255, 1, 1}; }
    static constexpr UIColor label() { return black(); }
    static constexpr UIColor systemBackground() { return white(); }

    // A colour of the application's asset catalogue; nothing when no colour of
    // that name was registered.
    static std::optional<UIColor> named(const std::string& name);
    static void registerNamed(const std::string& name, UIColor color);
    static void removeAllNamed();

    CGFloat redComponent() const { return red_; }
    CGFloat greenComponent() const { return green_; }
    CGFloat blueComponent() const { return blue_; }
    CGFloat alphaComponent() const { return alpha_; }
    UIColor withAlphaComponent(CGFloat alpha) const { return {red_, green_, blue_, alpha}; }

    // "#RRGGBBAA" with components rounded to 8 bits; stable text for dumps.
    std::string hexString() const;

    bool operator==(const UIColor&) const = default;

  private:
    static constexpr CGFloat clamp(CGFloat v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

    CGFloat red_ = 0;
    CGFloat green_ = 0;
    CGFloat blue_ = 0;
    CGFloat alpha_ = 0;
};
