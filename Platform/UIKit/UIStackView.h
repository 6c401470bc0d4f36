#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIView.h"

enum class UIStackViewDistribution {
    fill,
    fillEqually,
    fillProportionally,
    equalSpacing,
    equalCentering,
};

enum class UIStackViewAlignment {
    fill,
    leading,
    top = leading,
    firstBaseline,
    center,
    trailing,
    bottom = trailing,
    lastBaseline,
};

// Lays its arranged subviews out in a row or a column. Hidden arranged views take no
// room. Each arranged view's length along the axis is what its width or height
// constraints fix (a constant, or a multiple of another view's length outside the
// stack), else its intrinsic size, within the bounds its inequalities set; views with
// neither are flexible:
// - fill: flexible views share what is left equally, within their bounds; without any,
//   the view with the lowest content hugging priority (the last of equals) stretches,
//   and on overflow the one with the lowest compression resistance (the last of
//   equals) shrinks;
// - fillEqually: all the same length; fillProportionally: lengths scaled to fit;
// - equalSpacing: natural lengths, even gaps (at least `spacing`);
// - equalCentering: natural lengths, centres evenly spaced from edge to edge.
// Flexible views keep their current length in the last three. A row whose semantic
// content attribute is forceRightToLeft runs from the right edge.
class UIStackView : public UIView {
  public:
    UIStackView() = default;
    explicit UIStackView(CGRect frame) : UIView(frame) {}
    // Call after construction; the views become arranged subviews in order.
    void setArrangedSubviews(const std::vector<std::shared_ptr<UIView>>& views);

    const std::vector<std::shared_ptr<UIView>>& arrangedSubviews() const { return arranged_; }
    // Adds the view as a subview too, and lets the stack place it.
    void addArrangedSubview(const std::shared_ptr<UIView>& view);
    void insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    // The view stays a subview, as on the platform; remove it from its superview too
    // to take it off screen.
    void removeArrangedSubview(const std::shared_ptr<UIView>& view);

    UILayoutConstraintAxis axis() const { return axis_; }
    void setAxis(UILayoutConstraintAxis axis);
    UIStackViewAlignment alignment() const { return alignment_; }
    void setAlignment(UIStackViewAlignment alignment);
    UIStackViewDistribution distribution() const { return distribution_; }
    void setDistribution(UIStackViewDistribution distribution);
    CGFloat spacing() const { return spacing_; }
    void setSpacing(CGFloat spacing);
    bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
    void setLayoutMarginsRelativeArrangement(bool relative);
    UIEdgeInsets layoutMargins() const { return margins_; }
    void setLayoutMargins(UIEdgeInsets margins);

    void layoutSubviews() override;
    CGSize intrinsicContentSize() const override;
    CGFloat intrinsicHeight(CGFloat width) const override;
    void willRemoveSubview(UIView* subview) override;
    void dumpState(std::vector<std::string>& parts) const override;

  protected:
    bool arrangesSubview(const UIView& view) const override;

  private:
    std::vector<std::shared_ptr<UIView>> visibleArranged() const;
    void changed();

    std::vector<std::shared_ptr<UIView>> arranged_;
    UILayoutConstraintAxis axis_ = UILayoutConstraintAxis::horizontal;
    UIStackViewAlignment alignment_ = UIStackViewAlignment::fill;
    UIStackViewDistribution distribution_ = UIStackViewDistribution::fill;
    CGFloat spacing_ = 0;
    bool marginsRelative_ = false;
    UIEdgeInsets margins_{8, 8, 8, 8};
};
