#pragma once

#include <memory>
#include <string>

#include "UIKit/Geometry.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UITargetAction.h"

class UIView;

enum class UIGestureRecognizerState { possible, began, changed, ended, cancelled, failed };

// Sees the touches of its view (and the view's subviews) before the view does. A
// recognized gesture sends its actions to its targets.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
  public:
    UIGestureRecognizer() = default;
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;
    virtual ~UIGestureRecognizer() = default;

    template <class T, class M>
    void addTarget(const std::shared_ptr<T>& target, M method) {
        actions_.addTarget(target, method, 1);
    }
    void addAction(std::function<void(UIGestureRecognizer&)> action) {
        actions_.add(
            nullptr, [a = std::move(action)](UIGestureRecognizer& g, const UIEvent*) { a(g); },
            std::string(), 1);
    }
    void removeTarget(const void* target) { actions_.remove(target, 1); }

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    UIGestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool value) { cancelsTouchesInView_ = value; }
    // Where the gesture happened, in `view`'s coordinates.
    CGPoint location(const UIView* view) const;

    // Fires the gesture as if recognized at the centre of its view (test helper).
    void fire();

    // Touch handling, called by whoever delivers touches. Answers true when the
    // gesture was recognized with this touch.
    virtual bool touchesBegan(const UITouch& touch) = 0;
    virtual bool touchesMoved(const UITouch& touch) = 0;
    virtual bool touchesEnded(const UITouch& touch) = 0;
    virtual void touchesCancelled(const UITouch& touch) = 0;

  protected:
    void recognize(CGPoint locationInView, UIGestureRecognizerState state);
    void setState(UIGestureRecognizerState state) { state_ = state; }

  private:
    friend class UIView;
    using Actions = UITargetActionList<UIGestureRecognizer>;

    Actions actions_;
    std::weak_ptr<UIView> view_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    CGPoint location_;  // in the view's coordinates
};

// Recognizes taps: the required number of touches that end near where they began.
class UITapGestureRecognizer : public UIGestureRecognizer {
  public:
    UITapGestureRecognizer() = default;
    template <class T, class M>
    UITapGestureRecognizer(const std::shared_ptr<T>& target, M method) {
        addTarget(target, method);
    }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }
    int numberOfTouchesRequired() const { return 1; }

    bool touchesBegan(const UITouch& touch) override;
    bool touchesMoved(const UITouch& touch) override;
    bool touchesEnded(const UITouch& touch) override;
    void touchesCancelled(const UITouch& touch) override;

    // How far a finger may move and still tap, in points.
    static constexpr CGFloat allowableMovement = 10;

  private:
    int tapsRequired_ = 1;
    int tapsSeen_ = 0;
    CGPoint start_;
    bool failed_ = false;
};
