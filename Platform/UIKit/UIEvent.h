#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "UIKit/Geometry.h"

class UIView;

enum class UITouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen. The same object follows the finger from began to
// ended or cancelled.
class UITouch {
  public:
    UITouch(const std::shared_ptr<UIView>& view, CGPoint locationInView, double timestamp);

    UITouchPhase phase() const { return phase_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    // The touch's position in `view`'s coordinates; in the touched view's when null.
    CGPoint location(const UIView* view) const;
    CGPoint previousLocation(const UIView* view) const;

    // Moves the touch on; used by whoever delivers touches.
    void update(UITouchPhase phase, CGPoint locationInView, double timestamp);
    void setTapCount(int count) { tapCount_ = count; }

  private:
    std::weak_ptr<UIView> view_;
    CGPoint location_;          // in view_'s coordinates
    CGPoint previousLocation_;  // idem
    UITouchPhase phase_ = UITouchPhase::began;
    double timestamp_;
    int tapCount_ = 1;
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// A touch event: the touches that changed in it.
class UIEvent {
  public:
    enum class EventType { touches, motion, remoteControl, presses };

    explicit UIEvent(UITouchSet touches, double timestamp = 0)
        : touches_(std::move(touches)), timestamp_(timestamp) {}

    EventType type() const { return EventType::touches; }
    const UITouchSet& allTouches() const { return touches_; }
    double timestamp() const { return timestamp_; }

  private:
    UITouchSet touches_;
    double timestamp_;
};

// Drives one finger through a view tree as the system would: the touch goes to the
// view hit-tested under `point` of `root` (in root's coordinates), its gesture
// recognizers see it, and the view gets touchesBegan/Moved/Ended/Cancelled. Tests
// and the console driver use it in place of a touch screen; every simulated touch of
// the platform layer (UIControl::tap, UISlider::sendTouch, UITableView::tapRow,
// UIBarButtonItem::tap, UIWindow::tapView) is one of these, so what a finger could
// not press (hidden, covered by an overlay, outside the screen) is not pressed.
class SimulatedTouch {
  public:
    // Null target when nothing under the point accepts touches; later calls do nothing.
    SimulatedTouch(const std::shared_ptr<UIView>& root, CGPoint point);

    std::shared_ptr<UIView> target() const { return target_; }
    const std::shared_ptr<UITouch>& touch() const { return touch_; }

    void moveTo(CGPoint pointInRoot);
    // Lifts the finger where it is, or at `pointInRoot`.
    void end(std::optional<CGPoint> pointInRoot = std::nullopt);
    void cancel();

    // A complete tap on whatever lies under `point` of `root`; answers the view hit.
    static std::shared_ptr<UIView> tap(const std::shared_ptr<UIView>& root, CGPoint point);
    // A complete tap on the centre of `view`, hit-tested from the top of its tree (its
    // window when it is in one). Answers whether the touch landed on the view or inside
    // it; whatever covers the view there takes the touch instead.
    static bool tapView(const std::shared_ptr<UIView>& view);
    // The top of `view`'s tree: its window, or the ancestor that has no superview.
    static std::shared_ptr<UIView> rootOf(const std::shared_ptr<UIView>& view);

  private:
    void deliver(UITouchPhase phase);

    std::shared_ptr<UIView> root_;
    std::shared_ptr<UIView> target_;
    std::shared_ptr<UITouch> touch_;
    bool cancelledByRecognizer_ = false;
    bool finished_ = false;
};
