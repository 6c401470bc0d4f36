#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// A progress overlay: a panel with an indicator and a text, shown over the whole bounds
// of a view. Shown in one view at a time; a further show while it is up changes
// nothing but what the caller set on it. A dismissal during the show animation takes
// effect when that animation ends; a dismissal while hidden does nothing. An overlay
// whose host leaves the window (its screen closed or covered) counts as dismissed: it
// is hidden and the next show shows it again.
class ProgressHUD : public UIView {
  public:
    enum class Style { extraLight, light, dark };
    // Which touches the overlay takes while it is shown.
    enum class InteractionType { blockAllTouches, blockTouchesOnPanel, blockNoTouches };
    enum class Position { center, top, bottom };
    enum class State { hidden, showing, shown, dismissing };

    static constexpr double animationDuration = 0.4;

    explicit ProgressHUD(Style style);
    void layoutSubviews() override;

    Style style() const { return style_; }
    InteractionType interactionType() const { return interactionType_; }
    void setInteractionType(InteractionType type) { interactionType_ = type; }
    Position position() const { return position_; }
    void setPosition(Position position);
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    const std::shared_ptr<UIView>& indicatorView() const { return indicatorView_; }
    void setIndicatorView(std::shared_ptr<UIView> indicator);
    const std::shared_ptr<UIView>& panel() const { return panel_; }

    void show(const std::shared_ptr<UIView>& view, bool animated);
    void dismiss(bool animated);
    State state() const { return state_; }
    // Shown or animating in.
    bool isVisible() const { return state_ == State::showing || state_ == State::shown; }

    std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event) override;
    void didMoveToWindow() override;
    std::string dumpKind() const override { return "ProgressHUD"; }

  private:
    void showAnimationEnded(std::uint64_t generation);
    void removeNow();

    Style style_;
    InteractionType interactionType_ = InteractionType::blockAllTouches;
    Position position_ = Position::center;
    std::shared_ptr<UIView> panel_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UIView> indicatorView_;
    State state_ = State::hidden;
    bool dismissWhenShown_ = false;
    bool dismissAnimated_ = false;
    bool inWindow_ = false;
    // Bumped by every show and dismissal, so a stale animation end does nothing.
    std::uint64_t generation_ = 0;
};
