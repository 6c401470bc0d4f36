/*
 * Builds a segmented row of buttons in code and slides a coloured bar to the tapped one. setup
 * stores titles, font and colours, then rebuild runs createButtons, configSelectorView and
 * configStackView in that order, and draw repeats that rebuild. The buttons vector is the shared
 * state: createButtons fills it, the other two steps read it, and buttonAction looks up the tapped
 * sender in it.
 */
#include "UI/CustomSegmentControl.h"

#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIStackView.h"

namespace {

constexpr CGFloat selectorHeight = 3;
constexpr double selectorAnimationDuration = 0.3;
constexpr CGFloat baseTitleAlpha = 0.42;

}  // namespace

void CustomSegmentControl::setup(std::vector<std::string> titles, std::optional<UIFont> font,
                                 UIColor selectedTitleColor, UIColor baseTitleColor,
                                 UIColor barColor) {
    buttonTitles = std::move(titles);
    selectorViewColor = barColor;
    buttonsFont = std::move(font);
    selectorTextColor = selectedTitleColor;
    textColor = baseTitleColor.withAlphaComponent(baseTitleAlpha);
    rebuild();
}

void CustomSegmentControl::draw(CGRect rect) {
    UIView::draw(rect);
    rebuild();
}

void CustomSegmentControl::rebuild() {
    createButtons();
    configSelectorView();
    configStackView();
}

void CustomSegmentControl::createButtons() {
    buttons.clear();
    // Iterates over a copy, because each removeFromSuperview changes the subviews list; this also
    // drops the previous bar and stack.
    for (const auto& subview : std::vector(subviews())) {
        subview->removeFromSuperview();
    }
    selectorView.reset();
    auto self = std::static_pointer_cast<CustomSegmentControl>(shared_from_this());
    for (const auto& title : buttonTitles.value_or(std::vector<std::string>{})) {
        auto button = std::make_shared<UIButton>(UIButtonType::system);
        button->setTitle(title, UIControlState::normal);
        button->addTarget(self, &CustomSegmentControl::buttonAction,
                          UIControlEvents::touchUpInside);
        button->setTitleColor(textColor, UIControlState::normal);
        if (buttonsFont) {
            button->titleLabel()->setFont(*buttonsFont);
        }
        button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::left);
        button->setAccessibilityIdentifier(title);
        buttons.push_back(std::move(button));
    }
    if (!buttons.empty()) {
        buttons.front()->setTitleColor(selectorTextColor, UIControlState::normal);
    }
}

void CustomSegmentControl::configSelectorView() {
    // Without titles there is no slot to size the bar by: nothing is shown.
    if (buttons.empty()) {
        return;
    }
    // Each segment gets an equal share of the width: a 300-point control with 3 titles gives a
    // 100-point bar.
    const CGFloat width = frame().size.width / static_cast<CGFloat>(buttons.size());
    // The bar starts at x 0, under the first segment, with its top on the control's bottom edge.
    selectorView = std::make_shared<UIView>(CGRect{0, frame().size.height, width, selectorHeight});
    selectorView->setBackgroundColor(selectorViewColor);
    selectorView->setAccessibilityIdentifier("selectorView");
    addSubview(selectorView);
}

void CustomSegmentControl::configStackView() {
    if (buttons.empty()) {
        return;
    }
    auto stack = std::make_shared<UIStackView>();
    stack->setArrangedSubviews({buttons.begin(), buttons.end()});
    stack->setAxis(UILayoutConstraintAxis::horizontal);
    stack->setAlignment(UIStackViewAlignment::fill);
    // Equal centring lets buttons keep their title widths, so a button can be narrower or wider
    // than the bar's equal slot; buttonAction resizes the bar to the tapped button.
    stack->setDistribution(UIStackViewDistribution::equalCentering);
    addSubview(stack);
    // Turned off so that the four edge constraints below, not the autoresizing mask, place the
    // stack.
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate({
        stack->topAnchor().constraintEqualTo(topAnchor()),
        stack->bottomAnchor().constraintEqualTo(bottomAnchor()),
        stack->leftAnchor().constraintEqualTo(leftAnchor()),
        stack->rightAnchor().constraintEqualTo(rightAnchor()),
    });
}

void CustomSegmentControl::buttonAction(UIButton& sender) {
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        const auto button = buttons[index];
        // Every button is reset to the base colour first; only the tapped one gets the selected
        // colour below.
        button->setTitleColor(textColor, UIControlState::normal);
        if (button.get() != &sender) {
            continue;
        }
        selectedIndex_ = static_cast<std::int64_t>(index);
        if (auto listener = delegate.lock()) {
            listener->didSelectSegment(selectedIndex_);
        }
        if (selectorView) {
            const CGRect bar = selectorView->frame();
            // The width snaps to the tapped button's width at once; only the move is animated.
            selectorView->setFrame(
                {bar.origin.x, bar.origin.y, button->frame().size.width, selectorHeight});
            // The stack is pinned to the control's edges, so button frames share the control's
            // coordinates. A button at x 100 with width 80 and height 40 centres the bar at (140,
            // 40).
            const CGPoint target{button->frame().midX(), button->frame().size.height};
            auto selector = selectorView;
            UIView::animate(selectorAnimationDuration,
                            [selector, target] { selector->setCenter(target); });
        }
        button->setTitleColor(selectorTextColor, UIControlState::normal);
    }
}
