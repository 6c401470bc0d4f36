/*
 * Lays out a navigation bar from a list of navigation items and runs a navigation controller's
 * stack of child controllers under that bar. The controller mirrors its stack into the bar by
 * handing it one navigation item per controller, and each item registers the bar so that edits to
 * the item trigger a new layout pass. Each bar layout rebuilds the button views for the top item,
 * reusing views from the previous pass through itemViews_ and removing the rest. Push, pop,
 * pop-to-root and setViewControllers first adopt a root given to the constructor, then change
 * stack_, then call transition. Transition refreshes the bar, places the top controller's view
 * under the bar, and finishes appearance callbacks and child removal, deferred to the main queue
 * when on screen or animated.
 */
#include "UIKit/UINavigationController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"

// Adds the top item's title and the titles of its first left and first right bar button items,
// each quoted; an item without a title shows as an empty quoted string, and with no top item only
// the base view's state is written.
void UINavigationBar::dumpState(std::vector<std::string>& parts) const {
    UIView::dumpState(parts);
    auto top = topItem();
    if (!top) {
        return;
    }
    if (top->title()) {
        parts.push_back("title=\"" + *top->title() + "\"");
    }
    auto describe = [&parts](const char* side, const std::shared_ptr<UIBarButtonItem>& item) {
        if (item) {
            parts.push_back(std::string(side) + "=\"" + item->title().value_or("") + "\"");
        }
    };
    describe("left", top->leftBarButtonItem());
    describe("right", top->rightBarButtonItem());
}

// Registers this bar with each item, so that later changes to an item's title or bar button items
// mark the bar for layout rather than laying out at once.
void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items) {
    items_ = std::move(items);
    for (const auto& item : items_) {
        item->addBar(shared_from_this());
    }
    setNeedsLayout();
}

// Returns the view from the previous layout pass for the same bar button item if its entry is
// still untaken, moving that entry into kept; otherwise it uses the item's custom view or builds a
// system button. Each view is claimed at most once per pass, because the old entry's view is
// cleared when taken.
std::shared_ptr<UIView> UINavigationBar::viewFor(const std::shared_ptr<UIBarButtonItem>& item,
                                                 std::vector<ItemView>& kept) {
    for (auto& entry : itemViews_) {
        if (entry.view && entry.item.lock() == item) {
            kept.push_back(entry);
            entry.view.reset();  // taken: not removed below
            return kept.back().view;
        }
    }
    std::shared_ptr<UIView> view = item->customView();
    if (!view) {
        auto button = std::make_shared<UIButton>(UIButtonType::system);
        // The button holds its item weakly, so a tap after the item is gone does nothing instead
        // of keeping the item alive.
        std::weak_ptr<UIBarButtonItem> weakItem = item;
        button->addAction(
            [weakItem](UIControl&, const UIEvent*) {
                if (auto touched = weakItem.lock()) {
                    touched->sendAction();
                }
            },
            UIControlEvents::touchUpInside);
        view = button;
    }
    kept.push_back({item, view});
    return view;
}

// Order matters: the background goes in first, left items advance leading rightward from 8, and
// right items move trailing leftward from the width minus 8. The back button then extends leading,
// and the title gets whatever space is left between the two. Views from the earlier pass that were
// not claimed again are removed at the end.
void UINavigationBar::layoutSubviews() {
    UIView::layoutSubviews();
    auto top = topItem();
    std::vector<ItemView> kept;
    const CGFloat height = bounds().height();
    const auto place = [&](const std::shared_ptr<UIBarButtonItem>& item, CGFloat& x, bool leading) {
        auto view = viewFor(item, kept);
        item->setView(view);
        // A system button is at least 44 wide, or its intrinsic width plus 16 if larger: an
        // intrinsic 60 gives 76, while 20 still gives 44. A custom view keeps its own frame width,
        // at least 1.
        CGFloat width = 44;
        if (auto* button = dynamic_cast<UIButton*>(view.get()); button && !item->customView()) {
            button->setTitle(item->title(), UIControlState::normal);
            button->setImage(item->image(), UIControlState::normal);
            button->setEnabled(item->isEnabled());
            if (item->tintColor()) {
                button->setTintColor(item->tintColor());
            }
            button->setAccessibilityIdentifier(item->accessibilityIdentifier());
            width = std::max<CGFloat>(width, button->intrinsicContentSize().width + 16);
        } else {
            width = std::max<CGFloat>(view->frame().width(), 1);
        }
        // Leading items occupy [x, x+width) and trailing items occupy [x-width, x), so the first
        // right item sits nearest the trailing edge.
        view->setFrame({leading ? x : x - width, 0, width, height});
        x = leading ? x + width : x - width;
        if (view->superview().get() != this) {
            addSubview(view);
        }
    };
    placeBackground();
    CGFloat leading = 8;
    CGFloat trailing = bounds().width() - 8;
    if (top) {
        for (const auto& item : top->leftBarButtonItems()) {
            place(item, leading, true);
        }
        for (const auto& item : top->rightBarButtonItems()) {
            place(item, trailing, false);
        }
    }
    // The back button shows only when an item sits below the top one, the top item has no left
    // items and it does not hide the back button.
    const bool back =
        top && backItem() && top->leftBarButtonItems().empty() && !top->hidesBackButton();
    if (back) {
        auto button = backButton();
        auto below = backItem();
        const auto custom = below->backBarButtonItem();
        // The title comes from the item below's backBarButtonItem title if set, otherwise that
        // item's own title, otherwise "Back".
        button->setTitle(
            custom && custom->title() ? *custom->title() : below->title().value_or("Back"),
            UIControlState::normal);
        // The width is capped at a third of the bar: on a bar 375 wide, an intrinsic 200 gives
        // min(208, 125) = 125.
        const CGFloat width =
            std::min<CGFloat>(button->intrinsicContentSize().width + 8, bounds().width() / 3);
        button->setFrame({leading, 0, width, height});
        leading += width;
    }
    // Reading backButton_ rather than calling backButton() avoids creating a button only to hide
    // it.
    if (backButton_) {
        backButton_->setHidden(!back);
    }
    placeTitle(leading, trailing);
    // An entry still holding a view was not claimed by viewFor this pass, so its view leaves the
    // bar. The item's view link is cleared only while it still points at that view.
    for (auto& gone : itemViews_) {
        if (!gone.view) {
            continue;
        }
        gone.view->removeFromSuperview();
        if (auto item = gone.item.lock(); item && item->view() == gone.view) {
            item->setView(nullptr);
        }
    }
    itemViews_ = std::move(kept);
}

// The background, title label, back button and bar button item views are left out of dumps because
// dumpState already names the title and items; a title view is still dumped.
bool UINavigationBar::dumpsSubview(const UIView& view) const {
    if (&view == background_.get() || &view == titleLabel_.get() || &view == backButton_.get()) {
        return false;
    }
    return std::none_of(itemViews_.begin(), itemViews_.end(),
                        [&view](const auto& entry) { return entry.view.get() == &view; });
}

// The background is created lazily and inserted at index 0, so it draws behind every other
// subview. It ignores touches so that taps reach the buttons above it.
void UINavigationBar::placeBackground() {
    if (!background_) {
        background_ = std::make_shared<UIView>();
        background_->setUserInteractionEnabled(false);
        insertSubview(background_, 0);
        // The hairline under the bar.
        auto line = std::make_shared<UIView>();
        line->setBackgroundColor(UIColor(0, 0, 0, 0.3));
        line->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                  UIViewAutoresizing::flexibleTopMargin);
        background_->addSubview(line);
    }
    const CGRect area = bounds();
    background_->setFrame(area);
    // The hairline is the background's only subview, so front() finds it; it is reframed on each
    // pass as the bottom 0.5 points of the bar, at y 43.5 for a height of 44.
    background_->subviews().front()->setFrame({0, area.height() - 0.5, area.width(), 0.5});
    // Opaque: a translucent bar blurs what scrolls under it, which is not drawn here, and what
    // showed through unblurred was another screen's title.
    background_->setBackgroundColor(barTintColor_.value_or(UIColor(0.97, 0.97, 0.97, 1)));
}

// Shows either the top item's title view or the bar's own label, removing a previous title view
// once the top item's title view differs.
void UINavigationBar::placeTitle(CGFloat leading, CGFloat trailing) {
    auto top = topItem();
    auto titleView = top ? top->titleView() : nullptr;
    if (titleView_ && titleView_ != titleView) {
        titleView_->removeFromSuperview();
    }
    titleView_ = titleView;
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<UILabel>();
        titleLabel_->setFont(UIFont(".SFUI-Semibold", 17));
        titleLabel_->setTextAlignment(NSTextAlignment::center);
        addSubview(titleLabel_);
    }
    // While a title view is shown, the label's text is emptied and the label is hidden.
    const std::string title = top && !titleView ? top->title().value_or("") : "";
    titleLabel_->setText(title);
    titleLabel_->setHidden(title.empty());
    // Only a "foregroundColor" attribute holding a UIColor is applied; other keys, or other value
    // types, are ignored.
    if (auto color = titleAttributes_.find("foregroundColor"); color != titleAttributes_.end()) {
        if (const auto* value = std::any_cast<UIColor>(&color->second)) {
            titleLabel_->setTextColor(*value);
        }
    }
    // Centred on the bar when the items leave room on both sides, else between them.
    const CGFloat height = bounds().height();
    // Example: a bar 375 wide with leading 8 and trailing 367 gives room 343; a wanted width of
    // 100 gives x = 137.5, inside the bounds [16, 259]. With leading 200, x clamps to 208 and the
    // title moves off centre. The max in the upper bound keeps it at least the lower one, as
    // std::clamp requires.
    const CGFloat room = std::max<CGFloat>(0, trailing - leading - 16);
    const CGFloat wanted = titleView ? std::max<CGFloat>(titleView->frame().width(), 1)
                                     : titleLabel_->intrinsicContentSize().width;
    const CGFloat width = std::min(wanted, room);
    CGFloat x = (bounds().width() - width) / 2;
    x = std::clamp(x, leading + 8, std::max(leading + 8, trailing - 8 - width));
    auto shown = titleView ? titleView : std::static_pointer_cast<UIView>(titleLabel_);
    shown->setFrame({x, 0, width, height});
    if (shown->superview().get() != this) {
        addSubview(shown);
    }
}

std::shared_ptr<UIButton> UINavigationBar::backButton() {
    if (!backButton_) {
        backButton_ = std::make_shared<UIButton>(UIButtonType::system);
        backButton_->setImage(UIImage::systemName("chevron.left"), UIControlState::normal);
        backButton_->setAccessibilityIdentifier("Back");
        // The bar owns this button, so the button's action holds the bar only weakly.
        std::weak_ptr<UIView> weakBar = shared_from_this();
        backButton_->addAction(
            [weakBar](UIControl&, const UIEvent*) {
                // The navigation controller whose view holds the bar pops.
                for (auto v = weakBar.lock(); v; v = v->superview()) {
                    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(
                            v->viewController())) {
                        navigation->popViewController(true);
                        return;
                    }
                }
            },
            UIControlEvents::touchUpInside);
        addSubview(backButton_);
    }
    return backButton_;
}

UINavigationController::UINavigationController()
    : navigationBar_(std::make_shared<UINavigationBar>()) {}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> rootViewController)
    : UINavigationController() {
    if (rootViewController) {
        // Not owned by a shared_ptr yet, so the root joins the stack on first use.
        stack_.push_back(std::move(rootViewController));
    }
}

// The container's layout callback reruns layoutContent. The bar resizes with the container's width
// only.
void UINavigationController::loadView() {
    auto container = installContainerView(
        [](UIViewController& self) { static_cast<UINavigationController&>(self).layoutContent(); });
    navigationBar_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
    container->addSubview(navigationBar_);
    adoptStack();
    updateBar();
    layoutContent();
}

void UINavigationController::adoptStack() {
    // The constructor could not make itself the root's parent; the first use does.
    for (const auto& c : stack_) {
        // Controllers already parented to this one are skipped, so repeated calls add nothing.
        if (c->parent().get() != this) {
            addChild(c);
            c->didMove(shared_from_this());
        }
    }
}

// Only the top controller has appearance forwarded to it; an empty stack forwards to none.
std::vector<std::shared_ptr<UIViewController>> UINavigationController::childrenForAppearance()
    const {
    if (stack_.empty()) {
        return {};
    }
    return {stack_.back()};
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) {
        return presented;
    }
    return topViewController();
}

// The animated flag is ignored; laying out again lets the content take or give back the bar's
// space.
void UINavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
    navigationBar_->setHidden(hidden);
    layoutContent();
}

void UINavigationController::layoutContent() {
    auto container = viewIfLoaded();
    if (!container) {
        return;
    }
    const CGRect bounds = container->bounds();
    // The bar is always framed at full height; only the content's top edge uses barHeight. In a
    // container 600 tall, content is at y 44 with height 556 when the bar is shown, and at y 0
    // with height 600 when it is hidden.
    const CGFloat barHeight = navigationBar_->isHidden() ? 0 : UINavigationBar::height;
    navigationBar_->setFrame({0, 0, bounds.width(), UINavigationBar::height});
    if (auto top = topViewController()) {
        auto content = top->view();
        if (content->superview() != container) {
            container->addSubview(content);
        }
        content->setFrame(
            {0, barHeight, bounds.width(), std::max<CGFloat>(0, bounds.height() - barHeight)});
    }
    // The bar stays above the content, so its buttons stay reachable.
    container->bringSubviewToFront(navigationBar_);
}

// Items follow stack order, so the bar's topItem is the top controller's item and its backItem is
// the one below it.
void UINavigationController::updateBar() {
    std::vector<std::shared_ptr<UINavigationItem>> items;
    items.reserve(stack_.size());
    for (const auto& c : stack_) {
        items.push_back(c->navigationItem());
    }
    navigationBar_->setItems(std::move(items));
}

// When the top controller is unchanged, only the removed children are detached, with no appearance
// callbacks. Otherwise layoutContent adds the arriving view at once, while the leaving view stays
// in place until finish.
void UINavigationController::transition(const std::shared_ptr<UIViewController>& leaving,
                                        const std::shared_ptr<UIViewController>& arriving,
                                        std::vector<std::shared_ptr<UIViewController>> removed,
                                        bool animated, bool arrivingIsNew) {
    updateBar();
    scheduleLayoutPass();
    const bool onScreen = isVisible();
    if (leaving == arriving) {
        for (const auto& c : removed) {
            c->removeFromParent();
        }
        return;
    }
    if (onScreen) {
        if (leaving) {
            leaving->beginAppearanceTransition(false, animated);
        }
        if (arriving) {
            arriving->beginAppearanceTransition(true, animated);
        }
    }
    layoutContent();
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    // finish holds the controller strongly so that it outlives the deferred run. The leaving view
    // is removed only if that controller is no longer on top and its view is still in the
    // container. didMove for a new arrival comes after the removed children are detached.
    auto finish = [self, leaving, arriving, arrivingIsNew, removed = std::move(removed)] {
        if (leaving && leaving != self->topViewController()) {
            if (auto v = leaving->viewIfLoaded(); v && v->superview() == self->viewIfLoaded()) {
                v->removeFromSuperview();
            }
            leaving->endAppearanceTransition();
        }
        if (arriving) {
            arriving->endAppearanceTransition();
        }
        for (const auto& c : removed) {
            c->removeFromParent();
        }
        if (arriving && arrivingIsNew) {
            arriving->didMove(self);
        }
    };
    // When the controller is on screen or the move is animated, appearance ends on a later turn of
    // the main queue; otherwise it ends before this call returns.
    if (onScreen || animated) {
        DispatchQueue::main().async(std::move(finish));
    } else {
        finish();
    }
}

// Rejected controllers are ignored without notice. didMove for the pushed controller is sent by
// transition, since arrivingIsNew is true.
void UINavigationController::pushViewController(
    const std::shared_ptr<UIViewController>& viewController, bool animated) {
    if (!viewController || viewController.get() == this || viewController->parent() ||
        viewController->presentingViewController() ||
        std::find(stack_.begin(), stack_.end(), viewController) != stack_.end()) {
        return;
    }
    adoptStack();
    auto leaving = topViewController();
    stack_.push_back(viewController);
    addChild(viewController);
    transition(leaving, viewController, {}, animated, true);
}

// The root is never popped. willMove(nullptr) is sent now, and removeFromParent runs in
// transition's finish.
std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
    adoptStack();
    if (stack_.size() < 2) {
        return nullptr;
    }
    auto leaving = stack_.back();
    stack_.pop_back();
    leaving->willMove(nullptr);
    transition(leaving, topViewController(), {leaving}, animated, false);
    return leaving;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewController(
    bool animated) {
    adoptStack();
    if (stack_.size() < 2) {
        return {};
    }
    auto leaving = stack_.back();
    // popped lists every controller above the root in stack order; only the old top, leaving, gets
    // appearance callbacks.
    std::vector<std::shared_ptr<UIViewController>> popped(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    for (const auto& c : popped) {
        c->willMove(nullptr);
    }
    transition(leaving, topViewController(), popped, animated, false);
    return popped;
}

// Controllers missing from the new list get willMove(nullptr) and are detached by transition.
// Newly parented controllers get didMove here, except the new top, which gets it from transition
// only if it was not in the previous stack. An empty list leaves no arriving controller.
void UINavigationController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> viewControllers, bool animated) {
    adoptStack();
    auto leaving = topViewController();
    std::vector<std::shared_ptr<UIViewController>> removed;
    for (const auto& c : stack_) {
        if (std::find(viewControllers.begin(), viewControllers.end(), c) == viewControllers.end()) {
            c->willMove(nullptr);
            removed.push_back(c);
        }
    }
    const auto previous = stack_;
    stack_ = std::move(viewControllers);
    auto self = shared_from_this();
    for (const auto& c : stack_) {
        if (c->parent() != self) {
            addChild(c);
            if (c != stack_.back()) {
                c->didMove(self);
            }
        }
    }
    const bool arrivingIsNew = !stack_.empty() && std::find(previous.begin(), previous.end(),
                                                            stack_.back()) == previous.end();
    transition(leaving, topViewController(), std::move(removed), animated, arrivingIsNew);
}
