#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/CALayer.h"
#include "UIKit/Geometry.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIResponder.h"

struct DisplayList;
class UIWindow;
class UIGestureRecognizer;

enum class UIViewContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

enum class UISemanticContentAttribute {
    unspecified,
    playback,
    spatial,
    forceLeftToRight,
    forceRightToLeft,
};

enum class UILayoutConstraintAxis { horizontal, vertical };

// Bit sets, as on the platform.
namespace UIViewAutoresizing {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t flexibleLeftMargin = 1U << 0;
inline constexpr std::uint32_t flexibleWidth = 1U << 1;
inline constexpr std::uint32_t flexibleRightMargin = 1U << 2;
inline constexpr std::uint32_t flexibleTopMargin = 1U << 3;
inline constexpr std::uint32_t flexibleHeight = 1U << 4;
inline constexpr std::uint32_t flexibleBottomMargin = 1U << 5;
}  // namespace UIViewAutoresizing

namespace UIViewAnimationOptions {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t layoutSubviews = 1U << 0;
inline constexpr std::uint32_t allowUserInteraction = 1U << 1;
inline constexpr std::uint32_t beginFromCurrentState = 1U << 2;
inline constexpr std::uint32_t repeat = 1U << 3;
inline constexpr std::uint32_t autoreverse = 1U << 4;
inline constexpr std::uint32_t curveEaseInOut = 0U << 16;
inline constexpr std::uint32_t curveEaseIn = 1U << 16;
inline constexpr std::uint32_t curveEaseOut = 2U << 16;
inline constexpr std::uint32_t curveLinear = 3U << 16;
inline constexpr std::uint32_t transitionNone = 0U << 20;
inline constexpr std::uint32_t transitionFlipFromLeft = 1U << 20;
inline constexpr std::uint32_t transitionFlipFromRight = 2U << 20;
inline constexpr std::uint32_t transitionCurlUp = 3U << 20;
inline constexpr std::uint32_t transitionCurlDown = 4U << 20;
inline constexpr std::uint32_t transitionCrossDissolve = 5U << 20;
inline constexpr std::uint32_t transitionFlipFromTop = 6U << 20;
inline constexpr std::uint32_t transitionFlipFromBottom = 7U << 20;
}  // namespace UIViewAnimationOptions

// What the controller owning a root view hears around that view's layout passes.
// A view controller derives from it and registers with UIView::setViewController.
class UIViewLayoutListener {
  public:
    virtual ~UIViewLayoutListener() = default;
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
};

// A headless view: every property a screen sets is kept and readable, the tree is
// real, layout is computed, touches can be simulated; nothing is drawn.
class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
  public:
    static constexpr CGFloat noIntrinsicMetric = -1;

    UIView();
    explicit UIView(CGRect frame);
    ~UIView() override;

    // Geometry: frame in the superview's coordinates; bounds in the view's own.
    CGRect frame() const { return frame_; }
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return {boundsOrigin_, frame_.size}; }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(CGPoint center);

    // Appearance.
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<UIColor> color);
    // The view's own tint, else its nearest ancestor's, else the system blue.
    UIColor tintColor() const;
    void setTintColor(std::optional<UIColor> color);
    virtual void tintColorDidChange() {}
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    UIViewContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    UISemanticContentAttribute semanticContentAttribute() const { return semantic_; }
    void setSemanticContentAttribute(UISemanticContentAttribute attribute) {
        semantic_ = attribute;
        setNeedsLayout();
    }
    const std::shared_ptr<CALayer>& layer() const { return layer_; }

    // Identity and interaction.
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    std::shared_ptr<UIView> viewWithTag(long tag);
    // The first view of the subtree (this one included, depth first) with the
    // identifier, leaving out hidden views and everything under them; lets tests and
    // the console driver find what a person can see and touch.
    std::shared_ptr<UIView> viewWithAccessibilityIdentifier(const std::string& identifier);
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

    // Hierarchy. Subviews are held strongly, back to front; the superview is not owned.
    std::shared_ptr<UIView> superview() const;
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<UIView>& view,
                            const std::shared_ptr<UIView>& sibling);
    void insertSubviewAbove(const std::shared_ptr<UIView>& view,
                            const std::shared_ptr<UIView>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    bool isDescendant(const UIView* view) const;
    // The window the view is in, when its topmost ancestor is one.
    std::shared_ptr<UIWindow> window() const;
    // UIWindow answers itself; every other view nothing.
    virtual UIWindow* asWindow() { return nullptr; }
    virtual const UIWindow* asWindow() const { return nullptr; }

    // Runs once a nib or storyboard builder has made the view and connected its outlets.
    virtual void awakeFromNib() {}
    // Calls awakeFromNib on every view of the subtree that has not had it yet, so that
    // whoever loads a nib may call it without waking a view twice.
    void wakeFromNib();

    virtual void willMoveToSuperview(UIView* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView* /*subview*/) {}
    virtual void willRemoveSubview(UIView* /*subview*/) {}

    // The controller whose root view this is (held weakly): the view's next responder
    // and, when it is a UIViewLayoutListener, told around each layout pass.
    void setViewController(const std::shared_ptr<UIResponder>& controller);
    std::shared_ptr<UIResponder> viewController() const { return controller_.lock(); }
    // The view controller when set, else the superview.
    UIResponder* nextResponder() const;

    // Drawing. draw(rect) runs from displayIfNeeded() for views marked by setNeedsDisplay
    // (every view starts marked). For views in a window, marking one (or adding it to
    // the window, or showing it) queues a layout-and-display pass of the window on the
    // main queue, as the platform draws at the end of the run loop's turn.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    virtual void draw(CGRect rect);
    // What the view draws of its own, between its background (and its layer's shadow) and its
    // subviews: the compositor paints the list and compares it with the last frame's. Views
    // that draw something override it; a plain view draws nothing of its own.
    virtual void describe(DisplayList& /*list*/) const {}
    // Draws every marked view of the subtree (a renderer or test calls it).
    void displayIfNeeded();

    // Layout.
    // For views in a window this also queues a layout pass, as for setNeedsDisplay.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out the subtree from the topmost ancestor that needs it (this view at least).
    void layoutIfNeeded();
    // Default: places the subviews that have constraints (translatesAutoresizingMask-
    // IntoConstraints false) from those constraints. Override and call it first.
    virtual void layoutSubviews();
    virtual CGSize intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    // Height the content needs at a given width (wrapping text answers more than one line).
    virtual CGFloat intrinsicHeight(CGFloat width) const;
    void invalidateIntrinsicContentSize();
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    UILayoutPriority contentHuggingPriority(UILayoutConstraintAxis axis) const;
    void setContentHuggingPriority(UILayoutPriority priority, UILayoutConstraintAxis axis);
    UILayoutPriority contentCompressionResistancePriority(UILayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriority(UILayoutPriority priority,
                                                 UILayoutConstraintAxis axis);
    std::uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool value) { translatesMask_ = value; }

    // Constraints.
    NSLayoutXAxisAnchor leadingAnchor();
    NSLayoutXAxisAnchor trailingAnchor();
    NSLayoutXAxisAnchor leftAnchor();
    NSLayoutXAxisAnchor rightAnchor();
    NSLayoutXAxisAnchor centerXAnchor();
    NSLayoutYAxisAnchor topAnchor();
    NSLayoutYAxisAnchor bottomAnchor();
    NSLayoutYAxisAnchor centerYAnchor();
    NSLayoutDimension widthAnchor();
    NSLayoutDimension heightAnchor();
    const UILayoutGuide& safeAreaLayoutGuide();
    UIEdgeInsets safeAreaInsets() const { return {}; }
    // The active constraints that involve this view, in activation order.
    const std::vector<NSLayoutConstraintPtr>& constraints() const { return constraints_; }
    void addConstraint(const NSLayoutConstraintPtr& constraint) { constraint->setActive(true); }
    void addConstraints(const std::vector<NSLayoutConstraintPtr>& list);
    void removeConstraint(const NSLayoutConstraintPtr& constraint) { constraint->setActive(false); }
    void removeConstraints(const std::vector<NSLayoutConstraintPtr>& list);
    // The constant of the strongest active `attribute == constant` constraint on this
    // view alone (a fixed width or height), if any.
    std::optional<CGFloat> fixedDimension(NSLayoutAttribute attribute) const;
    // What the view's `dimension` constraints allow, read from the views they name as
    // they stand; views in `placedWith` are being placed and count as unknown. Reports
    // required conflicts when asked, as a layout pass does.
    ConstrainedLength constrainedLength(NSLayoutAttribute dimension,
                                        const std::vector<std::shared_ptr<UIView>>& placedWith,
                                        bool reportConflicts) const;

    // Coordinates between views of one tree.
    CGPoint convertPointTo(CGPoint point, const UIView* view) const;
    CGPoint convertPointFrom(CGPoint point, const UIView* view) const;
    CGRect convertRectTo(CGRect rect, const UIView* view) const;
    CGRect convertRectFrom(CGRect rect, const UIView* view) const;

    // Touches. hitTest answers the deepest visible, interactive view under the point.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event);
    virtual bool pointInside(CGPoint point, const UIEvent* event) const;
    // Defaults pass the touches up the responder chain (superviews).
    virtual void touchesBegan(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent& event);
    // Controls that act on taps keep their ancestors' tap recognizers from seeing them.
    virtual bool handlesTapsItself() const { return false; }
    // Asks the subtree's first responder to resign; true when none remains.
    bool endEditing(bool force);
    // The first responder within this subtree, if any.
    std::shared_ptr<UIView> findFirstResponder();
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const { return firstResponder_; }

    // Gesture recognizers see the touches of this view and its subviews first.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }

    // Animations. Headless: the changes apply at once and the completion runs on the
    // main queue once the duration (and delay) has passed on the main run loop's clock,
    // with true. A zero duration still completes later, never inside the call.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, std::uint32_t options,
                        const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, CGFloat dampingRatio,
                        CGFloat initialVelocity, std::uint32_t options,
                        const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void transition(const std::shared_ptr<UIView>& view, double duration,
                           std::uint32_t options, const std::function<void()>& animations,
                           std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // Options of the last transition(with:) on this view; lets tests see the kind.
    std::optional<std::uint32_t> lastTransitionOptions() const { return lastTransition_; }

    // Hierarchy dumps: the kind (the C++ class name unless overridden) and the state
    // that tells what the user sees, e.g. `text="Play" selected`.
    virtual std::string dumpKind() const;
    virtual void dumpState(std::vector<std::string>& parts) const;
    // Views that show their parts in their own line (a button's title label) leave
    // those parts out of the dump.
    virtual bool dumpsSubview(const UIView& /*view*/) const { return true; }

  protected:
    // Labels and image views ignore touches unless told otherwise; dumps show only
    // a difference from the kind's default.
    void setInteractiveByDefault(bool interactive) {
        interactiveByDefault_ = interactive;
        userInteractionEnabled_ = interactive;
    }
    // Lets subclasses hear when their size changes.
    virtual void boundsSizeDidChange(CGSize /*oldSize*/) {}
    // Places subviews that follow constraints; used by layoutSubviews.
    void resolveConstraintFrames();
    // Subviews that the view places itself (a stack's arranged views) are left out
    // of the constraint pass.
    virtual bool arrangesSubview(const UIView& /*view*/) const { return false; }

  private:
    friend class NSLayoutConstraint;
    friend class SimulatedTouch;

    void attachSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void detachFromSuperview(bool notify);
    void notifyDidMoveToWindow();
    void scheduleDisplay();
    void applyAutoresizing(CGSize oldSize);
    void layoutTree();
    void registerConstraint(const NSLayoutConstraintPtr& constraint);
    void unregisterConstraint(const NSLayoutConstraint* constraint);
    CGPoint originInRoot() const;
    const UIView* rootView() const;

    CGRect frame_;
    CGPoint boundsOrigin_;
    bool hidden_ = false;
    CGFloat alpha_ = 1;
    std::optional<UIColor> backgroundColor_;
    std::optional<UIColor> tintColor_;
    bool opaque_ = true;
    UIViewContentMode contentMode_ = UIViewContentMode::scaleToFill;
    UISemanticContentAttribute semantic_ = UISemanticContentAttribute::unspecified;
    std::shared_ptr<CALayer> layer_;
    long tag_ = 0;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    bool userInteractionEnabled_ = true;
    bool interactiveByDefault_ = true;

    // Not owning: the superview owns this view and clears the pointer when it goes.
    // A raw pointer so that views may build their subviews in their constructors.
    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIResponder> controller_;

    bool needsDisplay_ = true;  // drawn on its first display
    bool needsLayout_ = true;
    std::uint32_t autoresizingMask_ = UIViewAutoresizing::none;
    bool translatesMask_ = true;
    UILayoutPriority huggingH_ = UILayoutPriorityDefaultLow;
    UILayoutPriority huggingV_ = UILayoutPriorityDefaultLow;
    UILayoutPriority resistanceH_ = UILayoutPriorityDefaultHigh;
    UILayoutPriority resistanceV_ = UILayoutPriorityDefaultHigh;
    std::vector<NSLayoutConstraintPtr> constraints_;
    std::unique_ptr<UILayoutGuide> safeArea_;

    bool awake_ = false;
    bool firstResponder_ = false;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
    std::optional<std::uint32_t> lastTransition_;
};

// One line per visible view, indented two spaces per depth: kind, `#identifier`
// when set, frame, `controller=<kind>` on a screen's root view, then state. Hidden views and their
// subtrees are left out. Stable from run to run: no addresses.
std::string dumpHierarchy(const UIView& view);
// A number as dumps and console lines print it: shortest form, no negative zero.
std::string dumpNumber(CGFloat value);
