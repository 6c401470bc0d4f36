/*
 * Implements the base view: a tree of shared-pointer children with raw parent pointers, plus frame
 * geometry, autoresizing, hit testing, responder forwarding, gestures, immediate animations and a
 * text dump of the tree. Each layout or display request walks to the root. If that root is a
 * window, the request joins one pending pass queued on the main dispatch queue, which lays out and
 * draws each waiting window for up to eight rounds. Moving a view goes through attachSubview and
 * detachFromSuperview, which keep child lists, parent pointers, constraints and the will/did move
 * callbacks in step. Animations apply their changes at once and only delay the completion.
 */
#include "UIKit/UIView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIViewController.h"

namespace {

// Process-wide flag behind setAnimationsEnabled and performWithoutAnimation, kept as a
// function-local static so it exists before its first use.
bool& animationsEnabled() {
    static bool enabled = true;
    return enabled;
}

// The completion always receives true, queued on the main queue after the delay; negative delays
// count as zero, and a null completion schedules nothing.
void scheduleCompletion(double after, std::function<void(bool)> completion) {
    if (!completion) {
        return;
    }
    auto& main = DispatchQueue::main();
    auto run = [c = std::move(completion)] { c(true); };
    main.asyncAfter(DispatchTime::now() + std::max(0.0, after), std::move(run));
}

}  // namespace

UIView::UIView() : UIView(CGRect{}) {}

// The layer mirrors the frame here and in setFrame.
UIView::UIView(CGRect frame) : frame_(frame), layer_(std::make_shared<CALayer>()) {
    layer_->frame = frame;
}

// Children outlive this view when others hold them, so their raw parent pointers are cleared here
// and do not point at a destroyed view.
UIView::~UIView() {
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
    }
    // Constraints die with their views; those still active on a live partner view
    // are dropped from it so it does not keep a constraint to nothing.
    for (auto& c : constraints_) {
        // Either item of a constraint may be this view; only the other view's list is edited,
        // because this view's own list goes away with it.
        for (const auto& item : {c->firstItem(), c->secondItem()}) {
            if (item && item.get() != this) {
                item->unregisterConstraint(c.get());
            }
        }
        c->active_ = false;
    }
}

std::shared_ptr<UIView> UIView::superview() const {
    // The parent is held as a raw pointer; locking its weak_from_this gives null when no
    // shared_ptr owns the parent.
    return superview_ != nullptr ? superview_->weak_from_this().lock() : nullptr;
}

// MARK: Geometry

void UIView::setFrame(CGRect frame) {
    // Layout, autoresizing and the size hook run only when the size changes; a pure move just
    // updates the frame and the layer.
    CGSize oldSize = frame_.size;
    frame_ = frame;
    layer_->frame = frame;
    if (oldSize != frame.size) {
        setNeedsLayout();
        applyAutoresizing(oldSize);
        boundsSizeDidChange(oldSize);
    }
}

void UIView::setBounds(CGRect bounds) {
    // The bounds origin only affects coordinate conversion; the size is applied around the
    // unchanged centre. Example: centre (100,50) and size 40x20 give frame (80,40,40,20).
    boundsOrigin_ = bounds.origin;
    CGPoint c = center();
    setFrame({c.x - bounds.size.width / 2, c.y - bounds.size.height / 2, bounds.size.width,
              bounds.size.height});
}

void UIView::setCenter(CGPoint center) {
    setFrame({center.x - frame_.size.width / 2, center.y - frame_.size.height / 2,
              frame_.size.width, frame_.size.height});
}

// Each flexible part on an axis takes an equal share of the parent's size change. Example: the
// parent grows 30 wide and the child has a flexible left margin and width, so x grows by 15 and
// width by 15. A flexible right margin takes its share by leaving origin and width alone, and a
// width never drops below 0.
void UIView::applyAutoresizing(CGSize oldSize) {
    CGFloat dw = frame_.size.width - oldSize.width;
    CGFloat dh = frame_.size.height - oldSize.height;
    for (auto& sub : subviews_) {
        auto mask = sub->autoresizingMask_;
        // Children that opted out of mask translation, or have no mask, keep their frame.
        if (!sub->translatesMask_ || mask == UIViewAutoresizing::none) {
            continue;
        }
        CGRect f = sub->frame_;
        auto distribute = [](CGFloat delta, bool lead, bool size, bool trail, CGFloat& origin,
                             CGFloat& length) {
            int parts = int(lead) + int(size) + int(trail);
            if (parts == 0) {
                return;
            }
            CGFloat share = delta / parts;
            if (lead) {
                origin += share;
            }
            if (size) {
                length = std::max<CGFloat>(0, length + share);
            }
        };
        distribute(dw, mask & UIViewAutoresizing::flexibleLeftMargin,
                   mask & UIViewAutoresizing::flexibleWidth,
                   mask & UIViewAutoresizing::flexibleRightMargin, f.origin.x, f.size.width);
        distribute(dh, mask & UIViewAutoresizing::flexibleTopMargin,
                   mask & UIViewAutoresizing::flexibleHeight,
                   mask & UIViewAutoresizing::flexibleBottomMargin, f.origin.y, f.size.height);
        // setFrame carries on into the child's own autoresizing whenever its size changed.
        sub->setFrame(f);
    }
}

// MARK: Appearance

void UIView::setHidden(bool hidden) {
    // Returns early on an unchanged value, so repeated calls schedule nothing.
    if (hidden_ == hidden) {
        return;
    }
    hidden_ = hidden;
    layer_->isHidden = hidden;
    // displayIfNeeded skips hidden views, so showing a view again queues a pass for any drawing it
    // still owes.
    if (!hidden) {
        scheduleDisplay();
    }
    if (superview_ != nullptr) {
        // The parent lays out again, since its arrangement may depend on which children are
        // visible.
        superview_->setNeedsLayout();
    }
}

void UIView::setAlpha(CGFloat alpha) {
    // Clamped to 0...1; the layer gets the same value as a float.
    alpha_ = std::clamp<CGFloat>(alpha, 0, 1);
    layer_->opacity = static_cast<float>(alpha_);
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    backgroundColor_ = color;
    layer_->backgroundColor = color;
}

UIColor UIView::tintColor() const {
    // Walks up until some view has its own tint; if none has one, the system blue is used.
    for (const UIView* v = this; v != nullptr; v = v->superview_) {
        if (v->tintColor_) {
            return *v->tintColor_;
        }
    }
    return UIColor::systemBlue();
}

void UIView::setTintColor(std::optional<UIColor> color) {
    tintColor_ = color;
    tintColorDidChange();
}

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    // Depth first: this view, then each child subtree in order, and the first match wins. Hidden
    // views are searched too, unlike in viewWithAccessibilityIdentifier.
    if (tag_ == tag) {
        return shared_from_this();
    }
    for (auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

std::shared_ptr<UIView> UIView::viewWithAccessibilityIdentifier(const std::string& identifier) {
    // A hidden view hides its whole subtree from this search.
    if (hidden_) {
        return nullptr;
    }
    if (accessibilityIdentifier_ == identifier) {
        return shared_from_this();
    }
    for (auto& sub : subviews_) {
        if (auto found = sub->viewWithAccessibilityIdentifier(identifier)) {
            return found;
        }
    }
    return nullptr;
}

// MARK: Hierarchy

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    attachSubview(view, subviews_.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    attachSubview(view, index);
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view,
                                const std::shared_ptr<UIView>& sibling) {
    // When the sibling is not a child, the view is appended on top.
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    // If the view is already a child in front of the sibling, erasing it in attachSubview moves
    // the sibling down one, so the index drops to match. Example: [v, a, s] with v inserted below
    // s turns index 2 into 1, giving [a, v, s].
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) {
            --index;
        }
    }
    attachSubview(view, index);
}

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view,
                                const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    // Above means just after the sibling, with the same shift correction.
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) {
            --index;
        }
    }
    attachSubview(view, index);
}

void UIView::attachSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    // A view cannot contain itself or one of its ancestors.
    if (!view || view.get() == this || isDescendant(view.get())) {
        return;
    }
    // `view` may be an element of its old parent's list, which changes below.
    auto keep = view;  // NOLINT(performance-unnecessary-copy-initialization)
    // Reordering within the same parent skips every move callback.
    bool sameParent = keep->superview_ == this;
    if (sameParent) {
        std::erase(subviews_, keep);
    } else {
        // The will-move callback fires before the detach, and the detach reports the window change
        // for leaving the old tree.
        keep->willMoveToSuperview(this);
        keep->detachFromSuperview(true);
    }
    // An index past the end appends.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    setNeedsLayout();
    if (!sameParent) {
        // The parent pointer is set before the did-move callbacks, so they already see the new
        // superview and window.
        keep->superview_ = this;
        keep->didMoveToSuperview();
        didAddSubview(keep.get());
        keep->notifyDidMoveToWindow();
    }
}

void UIView::detachFromSuperview(bool notify) {
    UIView* parent = superview_;
    if (parent == nullptr) {
        return;
    }
    // Keeps this view alive while it is erased from the parent's list, which may hold the last
    // reference.
    auto keep = shared_from_this();
    parent->willRemoveSubview(this);
    std::erase(parent->subviews_, keep);
    parent->setNeedsLayout();
    superview_ = nullptr;
    // Constraints to views outside the moved subtree no longer apply.
    std::vector<NSLayoutConstraintPtr> broken;
    // The parent link is already cleared, so an item counts as connected only inside this view's
    // subtree; a constraint with any item outside it is deactivated.
    for (auto& c : constraints_) {
        for (const auto& item : {c->firstItem(), c->secondItem()}) {
            if (item && item.get() != this && !item->isDescendant(this) &&
                !isDescendant(item.get())) {
                broken.push_back(c);
                break;
            }
        }
    }
    for (auto& c : broken) {
        c->setActive(false);
    }
    if (notify) {
        notifyDidMoveToWindow();
    }
}

void UIView::removeFromSuperview() {
    if (superview_ == nullptr) {
        return;
    }
    // A removal reports the superview change on both sides of the detach, then the window change
    // once.
    willMoveToSuperview(nullptr);
    detachFromSuperview(false);
    didMoveToSuperview();
    notifyDidMoveToWindow();
}

void UIView::notifyDidMoveToWindow() {
    // Recurses over a copy, so callbacks that add or remove children do not break the loop; a view
    // marked for display earlier gets a pass queued now that it may be in a window.
    didMoveToWindow();
    if (needsDisplay_) {
        scheduleDisplay();
    }
    auto copy = subviews_;
    for (auto& sub : copy) {
        sub->notifyDidMoveToWindow();
    }
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) {
        // Rotating moves the view to the end, the frontmost place for hitTest, and keeps the
        // others in order.
        std::rotate(it, it + 1, subviews_.end());
    }
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) {
        std::rotate(subviews_.begin(), it, it + 1);
    }
}

bool UIView::isDescendant(const UIView* view) const {
    // True for the view itself and for each of its ancestors: a->isDescendant(b) means a lies in
    // b's subtree.
    for (auto v = this; v != nullptr; v = v->superview_) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

const UIView* UIView::rootView() const {
    const UIView* v = this;
    while (auto* s = v->superview_) {
        v = s;
    }
    return v;
}

std::shared_ptr<UIWindow> UIView::window() const {
    // Only a root that reports itself as a window counts; the returned pointer shares ownership
    // with the root.
    auto root = std::const_pointer_cast<UIView>(rootView()->weak_from_this().lock());
    UIWindow* window = root ? root->asWindow() : nullptr;
    if (window == nullptr) {
        return nullptr;
    }
    return {root, window};
}

void UIView::wakeFromNib() {
    // Children wake before their parent, and the awake flag makes awakeFromNib run once per view
    // however often this is called.
    auto copy = subviews_;
    for (auto& sub : copy) {
        sub->wakeFromNib();
    }
    if (!awake_) {
        awake_ = true;
        awakeFromNib();
    }
}

void UIView::setViewController(const std::shared_ptr<UIResponder>& controller) {
    controller_ = controller;
}

UIResponder* UIView::nextResponder() const {
    // A live controller comes before the superview in the responder chain.
    if (auto c = controller_.lock()) {
        return c.get();
    }
    return superview_;
}

// MARK: Drawing

void UIView::setNeedsDisplay() {
    needsDisplay_ = true;
    scheduleDisplay();
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    scheduleDisplay();
}

namespace {

// Windows waiting for their layout-and-display pass.
struct PendingPasses {
    // Held weakly, so a window released before the pass runs is skipped.
    std::vector<std::weak_ptr<UIView>> roots;
    // Alive while the queued pass is: a main queue emptied without running it (a
    // test's reset) lets the next request queue a pass again.
    std::weak_ptr<void> scheduled;
    // Set while the pass runs, so requests made during it do not queue another.
    bool running = false;
};

PendingPasses& pendingPasses() {
    static PendingPasses pending;
    return pending;
}

// A hidden subtree counts as settled, matching displayIfNeeded, which skips hidden views.
bool needsWork(const UIView& view) {
    if (view.isHidden()) {
        return false;
    }
    if (view.needsLayout() || view.needsDisplay()) {
        return true;
    }
    return std::any_of(view.subviews().begin(), view.subviews().end(),
                       [](const auto& sub) { return needsWork(*sub); });
}

}  // namespace

void UIView::scheduleDisplay() {
    // Like the platform's end-of-turn commit: views in a window are laid out and
    // drawn once the main queue gets to it, in one pass for all requests made before.
    // What a pass itself changes is handled by that pass.
    auto& pending = pendingPasses();
    // Requests made during a pass are picked up by that pass's next rounds.
    if (pending.running) {
        return;
    }
    const UIView* root = rootView();
    // Views outside a window are not queued; their flags stay set until notifyDidMoveToWindow or a
    // later request.
    if (root->asWindow() == nullptr) {
        return;
    }
    auto strongRoot = std::const_pointer_cast<UIView>(root->weak_from_this().lock());
    if (!strongRoot) {
        return;
    }
    bool known = std::any_of(pending.roots.begin(), pending.roots.end(),
                             [&strongRoot](const auto& w) { return w.lock() == strongRoot; });
    // Each window is listed once, however many requests it makes.
    if (!known) {
        pending.roots.push_back(strongRoot);
    }
    // A pass is already queued and will pick up this root.
    if (!pending.scheduled.expired()) {
        return;
    }
    auto token = std::make_shared<int>(0);
    pending.scheduled = token;
    DispatchQueue::main().async([token] {
        auto& p = pendingPasses();
        p.scheduled.reset();
        // Taken out first, so requests made after this pass start a fresh list.
        auto roots = std::move(p.roots);
        p.roots.clear();
        p.running = true;
        // Clears running on every exit from the pass, even if layout or drawing throws.
        struct Done {
            PendingPasses& passes;
            ~Done() { passes.running = false; }
        } done{p};
        for (const auto& weak : roots) {
            auto r = weak.lock();
            // Drawing may add views and layout may mark others; a few rounds settle
            // any sane tree, and the bound keeps a view that always re-marks itself
            // from spinning the main queue.
            for (int round = 0; r && round < 8 && needsWork(*r); ++round) {
                // Layout runs before drawing in each round, so drawing sees the new frames.
                r->layoutIfNeeded();
                r->displayIfNeeded();
            }
        }
    });
}

void UIView::draw(CGRect /*rect*/) {}

void UIView::displayIfNeeded() {
    if (hidden_) {
        return;  // drawn when shown again
    }
    // The flag is cleared before draw, so a draw that asks for display again is handled in the
    // next round.
    if (needsDisplay_) {
        needsDisplay_ = false;
        draw(bounds());
    }
    auto copy = subviews_;
    for (auto& sub : copy) {
        sub->displayIfNeeded();
    }
}

// MARK: Layout

void UIView::layoutIfNeeded() {
    // Starts at the topmost marked ancestor, since its layout may move this view; unmarked
    // ancestors in between do not stop the climb.
    UIView* start = this;
    for (UIView* s = superview_; s != nullptr; s = s->superview_) {
        if (s->needsLayout_) {
            start = s;
        }
    }
    auto keep = start->shared_from_this();
    keep->layoutTree();
}

void UIView::layoutTree() {
    if (needsLayout_) {
        // Cleared before the hooks, so a layout that marks the view again is caught in the pass's
        // next round. The controller hooks run only when the controller implements the layout
        // listener.
        needsLayout_ = false;
        auto controller = controller_.lock();
        auto* listener = dynamic_cast<UIViewLayoutListener*>(controller.get());
        if (listener != nullptr) {
            listener->viewWillLayoutSubviews();
        }
        layoutSubviews();
        if (listener != nullptr) {
            listener->viewDidLayoutSubviews();
        }
    }
    // Children are visited even when this view was clean, over a copy in case layout adds or
    // removes children.
    auto copy = subviews_;
    for (auto& sub : copy) {
        sub->layoutTree();
    }
}

void UIView::layoutSubviews() {
    // The base layout only applies frames computed from constraints.
    resolveConstraintFrames();
}

CGFloat UIView::intrinsicHeight(CGFloat /*width*/) const {
    // Ignores the width and returns the intrinsic height; views whose height depends on width
    // override this.
    return intrinsicContentSize().height;
}

void UIView::invalidateIntrinsicContentSize() {
    // Sizes may flow up through stacks and constraint chains: every ancestor lays out again.
    for (UIView* v = this; v != nullptr; v = v->superview_) {
        v->setNeedsLayout();
    }
}

CGSize UIView::sizeThatFits(CGSize /*size*/) const {
    CGSize intrinsic = intrinsicContentSize();
    // An axis without an intrinsic size keeps the current frame size.
    return {intrinsic.width == noIntrinsicMetric ? frame_.size.width : intrinsic.width,
            intrinsic.height == noIntrinsicMetric ? frame_.size.height : intrinsic.height};
}

void UIView::sizeToFit() {
    CGSize s = sizeThatFits(frame_.size);
    setFrame({frame_.origin.x, frame_.origin.y, s.width, s.height});
}

UILayoutPriority UIView::contentHuggingPriority(UILayoutConstraintAxis axis) const {
    return axis == UILayoutConstraintAxis::horizontal ? huggingH_ : huggingV_;
}

void UIView::setContentHuggingPriority(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    (axis == UILayoutConstraintAxis::horizontal ? huggingH_ : huggingV_) = priority;
}

UILayoutPriority UIView::contentCompressionResistancePriority(UILayoutConstraintAxis axis) const {
    return axis == UILayoutConstraintAxis::horizontal ? resistanceH_ : resistanceV_;
}

void UIView::setContentCompressionResistancePriority(UILayoutPriority priority,
                                                     UILayoutConstraintAxis axis) {
    (axis == UILayoutConstraintAxis::horizontal ? resistanceH_ : resistanceV_) = priority;
}

NSLayoutXAxisAnchor UIView::leadingAnchor() {
    return {weak_from_this(), NSLayoutAttribute::leading};
}
NSLayoutXAxisAnchor UIView::trailingAnchor() {
    return {weak_from_this(), NSLayoutAttribute::trailing};
}
NSLayoutXAxisAnchor UIView::leftAnchor() {
    return {weak_from_this(), NSLayoutAttribute::left};
}
NSLayoutXAxisAnchor UIView::rightAnchor() {
    return {weak_from_this(), NSLayoutAttribute::right};
}
NSLayoutXAxisAnchor UIView::centerXAnchor() {
    return {weak_from_this(), NSLayoutAttribute::centerX};
}
NSLayoutYAxisAnchor UIView::topAnchor() {
    return {weak_from_this(), NSLayoutAttribute::top};
}
NSLayoutYAxisAnchor UIView::bottomAnchor() {
    return {weak_from_this(), NSLayoutAttribute::bottom};
}
NSLayoutYAxisAnchor UIView::centerYAnchor() {
    return {weak_from_this(), NSLayoutAttribute::centerY};
}
NSLayoutDimension UIView::widthAnchor() {
    return {weak_from_this(), NSLayoutAttribute::width};
}
NSLayoutDimension UIView::heightAnchor() {
    return {weak_from_this(), NSLayoutAttribute::height};
}

const UILayoutGuide& UIView::safeAreaLayoutGuide() {
    if (!safeArea_) {
        // Made on first use and kept for the view's lifetime; the guide holds the view weakly.
        safeArea_ = std::make_unique<UILayoutGuide>(weak_from_this());
    }
    return *safeArea_;
}

void UIView::addConstraints(const std::vector<NSLayoutConstraintPtr>& list) {
    NSLayoutConstraint::activate(list);
}

void UIView::removeConstraints(const std::vector<NSLayoutConstraintPtr>& list) {
    NSLayoutConstraint::deactivate(list);
}

void UIView::registerConstraint(const NSLayoutConstraintPtr& constraint) {
    // Registering the same constraint twice keeps one entry.
    if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) {
        constraints_.push_back(constraint);
    }
}

void UIView::unregisterConstraint(const NSLayoutConstraint* constraint) {
    std::erase_if(constraints_, [constraint](const auto& c) { return c.get() == constraint; });
}

std::optional<CGFloat> UIView::fixedDimension(NSLayoutAttribute attribute) const {
    // Picks the constant of the highest-priority equal constraint that sets this attribute of this
    // view to a constant alone. On equal priorities the first one found wins, and the result is
    // empty when none matches.
    std::optional<CGFloat> value;
    UILayoutPriority best = -1;
    for (const auto& c : constraints_) {
        if (c->firstItem().get() == this && c->firstAttribute() == attribute &&
            c->relation() == NSLayoutRelation::equal && !c->secondItem() && c->priority() > best) {
            best = c->priority();
            value = c->constant();
        }
    }
    return value;
}

// MARK: Coordinates

CGPoint UIView::originInRoot() const {
    // Starts from minus this view's bounds origin and adds each frame origin minus its parent's
    // bounds origin, then the root's frame origin. Example: a child at (10,20) in a root at (0,0)
    // with bounds origin (0,5) maps to (10,15).
    CGPoint p{-boundsOrigin_.x, -boundsOrigin_.y};
    const UIView* v = this;
    while (auto* s = v->superview_) {
        p.x += v->frame_.origin.x - s->boundsOrigin_.x;
        p.y += v->frame_.origin.y - s->boundsOrigin_.y;
        v = s;
    }
    p.x += v->frame_.origin.x;
    p.y += v->frame_.origin.y;
    return p;
}

CGPoint UIView::convertPointTo(CGPoint point, const UIView* view) const {
    CGPoint from = originInRoot();
    // A null view means root coordinates.
    CGPoint to = view != nullptr ? view->originInRoot() : CGPoint{};
    return {point.x + from.x - to.x, point.y + from.y - to.y};
}

CGPoint UIView::convertPointFrom(CGPoint point, const UIView* view) const {
    if (view == nullptr) {
        CGPoint o = originInRoot();
        return {point.x - o.x, point.y - o.y};
    }
    return view->convertPointTo(point, this);
}

CGRect UIView::convertRectTo(CGRect rect, const UIView* view) const {
    return {convertPointTo(rect.origin, view), rect.size};
}

CGRect UIView::convertRectFrom(CGRect rect, const UIView* view) const {
    return {convertPointFrom(rect.origin, view), rect.size};
}

// MARK: Touches

bool UIView::pointInside(CGPoint point, const UIEvent* /*event*/) const {
    return bounds().contains(point);
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, const UIEvent* event) {
    // Hidden, disabled, nearly transparent or missed views are skipped along with their whole
    // subtrees.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point, event)) {
        return nullptr;
    }
    // Children are tried front to back, last added first, each in its own coordinates.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& sub = *it;
        CGPoint local = sub->convertPointFrom(point, this);
        if (auto hit = sub->hitTest(local, event)) {
            return hit;
        }
    }
    return shared_from_this();
}

void UIView::touchesBegan(const UITouchSet& touches, const UIEvent& event) {
    // The touch is passed on only when the next responder is a view; otherwise it goes no further
    // from here.
    if (auto* next = dynamic_cast<UIView*>(nextResponder())) {
        next->touchesBegan(touches, event);
    }
}

void UIView::touchesMoved(const UITouchSet& touches, const UIEvent& event) {
    if (auto* next = dynamic_cast<UIView*>(nextResponder())) {
        next->touchesMoved(touches, event);
    }
}

void UIView::touchesEnded(const UITouchSet& touches, const UIEvent& event) {
    if (auto* next = dynamic_cast<UIView*>(nextResponder())) {
        next->touchesEnded(touches, event);
    }
}

void UIView::touchesCancelled(const UITouchSet& touches, const UIEvent& event) {
    if (auto* next = dynamic_cast<UIView*>(nextResponder())) {
        next->touchesCancelled(touches, event);
    }
}

std::shared_ptr<UIView> UIView::findFirstResponder() {
    if (firstResponder_) {
        return shared_from_this();
    }
    for (auto& sub : subviews_) {
        if (auto found = sub->findFirstResponder()) {
            return found;
        }
    }
    return nullptr;
}

bool UIView::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) {
        return false;
    }
    // One first responder per tree.
    auto root = std::const_pointer_cast<UIView>(rootView()->weak_from_this().lock());
    // Any other first responder in the tree must resign first; if it refuses, this view stays as
    // it was.
    if (auto current = root ? root->findFirstResponder() : nullptr;
        current && current.get() != this) {
        if (!current->resignFirstResponder()) {
            return false;
        }
    }
    firstResponder_ = true;
    return true;
}

bool UIView::resignFirstResponder() {
    firstResponder_ = false;
    return true;
}

bool UIView::endEditing(bool force) {
    auto current = findFirstResponder();
    if (!current) {
        return true;
    }
    // With force, a refusal is overridden by clearing the flag directly; the result says whether
    // that view is no longer first responder.
    if (!current->resignFirstResponder() && force) {
        current->firstResponder_ = false;
    }
    return !current->firstResponder_;
}

// MARK: Gestures

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) {
        return;
    }
    // A recognizer belongs to one view, so it is taken from its old view first.
    if (auto old = recognizer->view(); old && old.get() != this) {
        old->removeGestureRecognizer(recognizer);
    }
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) ==
        gestureRecognizers_.end()) {
        gestureRecognizers_.push_back(recognizer);
    }
    recognizer->view_ = weak_from_this();
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it != gestureRecognizers_.end()) {
        (*it)->view_.reset();
        gestureRecognizers_.erase(it);
    }
}

// MARK: Animations

void UIView::animate(double duration, const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    animate(duration, 0, UIViewAnimationOptions::none, animations, std::move(completion));
}

void UIView::animate(double duration, double delay, std::uint32_t /*options*/,
                     const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    // Changes apply at once; only the completion waits, for duration plus delay, or just the delay
    // while animations are disabled.
    if (animations) {
        animations();
    }
    double total = animationsEnabled() ? duration + delay : delay;
    scheduleCompletion(total, std::move(completion));
}

void UIView::animate(double duration, double delay, CGFloat /*dampingRatio*/,
                     CGFloat /*initialVelocity*/, std::uint32_t options,
                     const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    animate(duration, delay, options, animations, std::move(completion));
}

void UIView::transition(const std::shared_ptr<UIView>& view, double duration, std::uint32_t options,
                        const std::function<void()>& animations,
                        std::function<void(bool)> completion) {
    if (view) {
        // The options are recorded on the view; otherwise this behaves like animate.
        view->lastTransition_ = options;
    }
    animate(duration, 0, options, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    // The previous setting is restored rather than forced to true, so nested calls keep the outer
    // state.
    bool was = animationsEnabled();
    animationsEnabled() = false;
    if (actions) {
        actions();
    }
    animationsEnabled() = was;
}

bool UIView::areAnimationsEnabled() {
    return animationsEnabled();
}

void UIView::setAnimationsEnabled(bool enabled) {
    animationsEnabled() = enabled;
}

// MARK: Dumps

std::string UIView::dumpKind() const {
    return UIResponder::typeName(*this);
}

std::string dumpNumber(CGFloat value) {
    char buffer[32];
    // Values within 1e-9 of zero print as 0, which avoids -0 and float noise; %g drops trailing
    // zeros.
    std::snprintf(buffer, sizeof buffer, "%g", std::abs(value) < 1e-9 ? 0.0 : value);
    return buffer;
}

namespace {

void dumpInto(const UIView& view, int depth, std::string& out) {
    // Hidden views and their subtrees are left out of the dump.
    if (view.isHidden()) {
        return;
    }
    // Indents two spaces per level of depth.
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += view.dumpKind();
    if (!view.accessibilityIdentifier().empty()) {
        line += " #" + view.accessibilityIdentifier();
    }
    CGRect f = view.frame();
    line += " (" + dumpNumber(f.origin.x) + "," + dumpNumber(f.origin.y) + "," +
            dumpNumber(f.size.width) + "," + dumpNumber(f.size.height) + ")";
    // A screen's root view names its controller.
    if (const auto controller = view.viewController()) {
        const auto* screen = dynamic_cast<const UIViewController*>(controller.get());
        line += " controller=" +
                (screen != nullptr ? screen->dumpKind() : UIResponder::typeName(*controller));
    }
    std::vector<std::string> parts;
    view.dumpState(parts);
    for (auto& p : parts) {
        line += " " + p;
    }
    out += line + "\n";
    for (const auto& sub : view.subviews()) {
        // Subclasses can leave children out of the dump through dumpsSubview.
        if (view.dumpsSubview(*sub)) {
            dumpInto(*sub, depth + 1, out);
        }
    }
}

}  // namespace

void UIView::dumpState(std::vector<std::string>& parts) const {
    // Lists only non-default state: alpha below 1, a background with some opacity, interaction
    // that differs from the class default, and one entry per sublayer.
    if (alpha_ < 1) {
        parts.push_back("alpha=" + dumpNumber(alpha_));
    }
    if (backgroundColor_ && backgroundColor_->alphaComponent() > 0) {
        parts.push_back("bg=" + backgroundColor_->hexString());
    }
    if (userInteractionEnabled_ != interactiveByDefault_) {
        parts.emplace_back(userInteractionEnabled_ ? "interactive" : "noninteractive");
    }
    for (const auto& sub : layer_->sublayers()) {
        parts.push_back("layer=" + sub->kindName());
    }
}

std::string dumpHierarchy(const UIView& view) {
    std::string out;
    dumpInto(view, 0, out);
    return out;
}
