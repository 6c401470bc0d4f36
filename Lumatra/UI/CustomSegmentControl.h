#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIView.h"

// Told which segment the user tapped, counted from 0 in title order.
class CustomSegmentedControlDelegate {
  public:
    virtual ~CustomSegmentedControlDelegate() = default;
    virtual void didSelectSegment(std::int64_t index) = 0;
};

// A row of text buttons, one per segment, with a 3-point bar that slides under the tapped
// one. Every subview is made in code, on set-up and again on every redraw; a redraw shows
// the first segment selected without changing selectedIndex. Main thread only; the control
// must be owned by a shared_ptr before set-up, as its buttons target it weakly.
class CustomSegmentControl : public UIView {
  public:
    CustomSegmentControl() = default;
    explicit CustomSegmentControl(CGRect frame) : UIView(frame) {}

    std::optional<std::vector<std::string>> buttonTitles;
    std::vector<std::shared_ptr<UIButton>> buttons;
    std::optional<UIFont> buttonsFont;
    std::shared_ptr<UIView> selectorView;
    std::weak_ptr<CustomSegmentedControlDelegate> delegate;
    UIColor textColor = UIColor::black();
    UIColor selectorViewColor = UIColor::red();
    UIColor selectorTextColor = UIColor::red();

    // The segment last tapped; 0 until the first tap.
    virtual std::int64_t selectedIndex() const { return selectedIndex_; }

    // The base title colour is shown at alpha 0.42, whatever alpha it comes with. An absent
    // font keeps the buttons' default.
    virtual void setup(std::vector<std::string> titles, std::optional<UIFont> font,
                       UIColor selectorTextColor, UIColor textColor, UIColor selectorViewColor);
    virtual void configStackView();
    virtual void configSelectorView();
    virtual void createButtons();
    // The touch-up-inside action of every segment button.
    virtual void buttonAction(UIButton& sender);

    // Lets the base view draw, then rebuilds from the frame the control has now.
    void draw(CGRect rect) override;

  private:
    void rebuild();

    std::int64_t selectedIndex_ = 0;
};
