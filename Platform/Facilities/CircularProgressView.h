#pragma once

#include <optional>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

// A ring that fills clockwise from the top with a fraction from 0 to 1.
class CircularProgressView : public UIView {
  public:
    static constexpr double animationDuration = 0.2;

    explicit CircularProgressView(CGRect frame = {});

    double progress() const { return progress_; }
    // Values outside 0...1 are clamped. Animated changes move the ring over
    // animationDuration; the value itself is the new one at once.
    void setProgress(double progress, bool animated);
    bool isAnimatingProgress() const { return animating_; }

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat width);
    // The ring's colour; none draws the tint colour.
    UIColor progressColor() const { return progressColor_.value_or(tintColor()); }
    void setProgressColor(std::optional<UIColor> color);
    const std::optional<UIColor>& trackColor() const { return trackColor_; }
    void setTrackColor(std::optional<UIColor> color);

    std::string dumpKind() const override { return "CircularProgressView"; }
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    double progress_ = 0;
    bool animating_ = false;
    unsigned animationGeneration_ = 0;
    CGFloat lineWidth_ = 2;
    std::optional<UIColor> progressColor_;
    std::optional<UIColor> trackColor_;
};
