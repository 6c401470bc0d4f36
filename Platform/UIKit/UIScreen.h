#pragma once

#include "UIKit/Geometry.h"

// The main screen. Its bounds are simulated: a test or driver sets them, and the
// device's orientation turns them between portrait and landscape.
class UIScreen {
  public:
    static UIScreen& main();

    // In points. Until set, a size typical of the device idiom, in portrait.
    CGRect bounds();
    void setBounds(CGRect bounds);
    CGFloat scale() const { return scale_; }
    void setScale(CGFloat scale) { scale_ = scale; }
    CGRect nativeBounds() { return {0, 0, bounds().width() * scale_, bounds().height() * scale_}; }

    // Turns the bounds so that their long side is horizontal (landscape) or vertical.
    void orient(bool landscape);

  private:
    UIScreen() = default;

    bool set_ = false;
    CGRect bounds_;
    CGFloat scale_ = 2;
};
