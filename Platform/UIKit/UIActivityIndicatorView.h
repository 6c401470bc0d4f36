/*
 * Declares the spinner view with its five styles. It holds a style, an optional color override and
 * two flags, which its setters keep in step with hidden.
 */
#pragma once

#include <optional>

#include "UIKit/UIView.h"

// large and whiteLarge draw at 37 points, the others at 20; white and whiteLarge default to white,
// the others to gray.
enum class UIActivityIndicatorViewStyle { medium, large, white, whiteLarge, gray };

// A spinner. While hidesWhenStopped holds (the default) it is hidden whenever it is
// not animating.
class UIActivityIndicatorView : public UIView {
  public:
    explicit UIActivityIndicatorView(
        UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::medium);

    UIActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(UIActivityIndicatorViewStyle style);
    UIColor color() const;
    void setColor(std::optional<UIColor> color) { color_ = color; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    CGSize intrinsicContentSize() const override;
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    UIActivityIndicatorViewStyle style_;
    // Empty means the style picks the color.
    std::optional<UIColor> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};
