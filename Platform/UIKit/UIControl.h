#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "UIKit/UITargetAction.h"
#include "UIKit/UIView.h"

// Control events, a bit set as on the platform.
namespace UIControlEvents {
inline constexpr std::uint64_t touchDown = 1U << 0;
inline constexpr std::uint64_t touchDownRepeat = 1U << 1;
inline constexpr std::uint64_t touchDragInside = 1U << 2;
inline constexpr std::uint64_t touchDragOutside = 1U << 3;
inline constexpr std::uint64_t touchDragEnter = 1U << 4;
inline constexpr std::uint64_t touchDragExit = 1U << 5;
inline constexpr std::uint64_t touchUpInside = 1U << 6;
inline constexpr std::uint64_t touchUpOutside = 1U << 7;
inline constexpr std::uint64_t touchCancel = 1U << 8;
inline constexpr std::uint64_t valueChanged = 1U << 12;
inline constexpr std::uint64_t primaryActionTriggered = 1U << 13;
inline constexpr std::uint64_t editingDidBegin = 1U << 16;
inline constexpr std::uint64_t editingChanged = 1U << 17;
inline constexpr std::uint64_t editingDidEnd = 1U << 18;
inline constexpr std::uint64_t editingDidEndOnExit = 1U << 19;
inline constexpr std::uint64_t allTouchEvents = 0x0FFF;
inline constexpr std::uint64_t allEditingEvents = 0xF0000;
inline constexpr std::uint64_t allEvents = 0xFFFFFFFF;
}  // namespace UIControlEvents

// Control states, a bit set; normal is the empty set.
namespace UIControlState {
inline constexpr std::uint32_t normal = 0;
inline constexpr std::uint32_t highlighted = 1U << 0;
inline constexpr std::uint32_t disabled = 1U << 1;
inline constexpr std::uint32_t selected = 1U << 2;
inline constexpr std::uint32_t focused = 1U << 3;
}  // namespace UIControlState

enum class UIControlContentHorizontalAlignment { center, left, right, fill, leading, trailing };
enum class UIControlContentVerticalAlignment { center, top, bottom, fill };

// Base of buttons, sliders and page controls: state, target-action per event, and
// the tracking of one touch.
class UIControl : public UIView {
  public:
    using UIView::UIView;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    std::uint32_t state() const;

    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a);
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a);

    // Target-action: the target is held weakly; the method takes nothing, the sender
    // (any control type) or the sender and the event. Adding the same pair again
    // only adds events.
    template <class T, class M>
    void addTarget(const std::shared_ptr<T>& target, M method, std::uint64_t events) {
        actions_.addTarget(target, method, events);
    }
    // A closure action (no target), in the manner of the platform's action objects.
    void addAction(std::function<void(UIControl&, const UIEvent*)> action, std::uint64_t events);
    void removeTarget(const void* target, std::uint64_t events = UIControlEvents::allEvents);
    // Pairs still live for `events`.
    std::size_t actionCount(std::uint64_t events) const { return actions_.count(events); }
    std::vector<const void*> allTargets() const { return actions_.targets(); }

    // Sends the actions of `events` at once, as if the control fired them.
    void sendActions(std::uint64_t events, const UIEvent* event = nullptr);

    // Tracking hooks, as on the platform; answer whether tracking continues.
    virtual bool beginTracking(const UITouch& touch, const UIEvent* event);
    virtual bool continueTracking(const UITouch& touch, const UIEvent* event);
    virtual void endTracking(const UITouch* touch, const UIEvent* event);
    virtual void cancelTracking(const UIEvent* event);

    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;
    bool handlesTapsItself() const override { return true; }

    // A finger's tap on the middle of the control, through hit-testing from the top of
    // its tree (SimulatedTouch::tapView): touch down, touch up inside when nothing
    // covers the control there. Answers whether the touch reached the control; a
    // hidden or covered control is not pressed, and a disabled one ignores the touch.
    bool tap();

    void dumpState(std::vector<std::string>& parts) const override;

  protected:
    // The touch being tracked; a slider's helper drives it phase by phase.
    void deliverTouch(const std::shared_ptr<UITouch>& touch, UITouchPhase phase);
    virtual void contentAlignmentDidChange() {}
    bool withinSlop(CGPoint point) const;

  private:
    UITargetActionList<UIControl> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignment::center;
    UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignment::center;
};
