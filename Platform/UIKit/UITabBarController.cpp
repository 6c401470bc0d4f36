/*
 * Holds the tab controllers as children, together with an index for the selected one.
 * layoutContent pins the tab bar to the bottom of the container and keeps only the selected tab's
 * view in it, loading that view if needed. setViewControllers and setSelectedIndex bracket each
 * switch with appearance transitions while the controller is on screen.
 */
#include "UIKit/UITabBarController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"

UITabBarController::UITabBarController() : tabBar_(std::make_shared<UITabBar>()) {}

void UITabBarController::loadView() {
    auto container = installContainerView(
        [](UIViewController& self) { static_cast<UITabBarController&>(self).layoutContent(); });
    tabBar_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                 UIViewAutoresizing::flexibleTopMargin);
    container->addSubview(tabBar_);
    layoutContent();
}

std::vector<std::shared_ptr<UIViewController>> UITabBarController::childrenForAppearance() const {
    if (auto selected = selectedViewController()) {
        return {selected};
    }
    return {};
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
    // An out-of-range index, including any index into an empty list, gives null.
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

// Content gets the container's height minus the bar, never below zero. view() forces the selected
// tab's view to load, while other tabs' views are detached only when they sit in this container.
// The bar is raised last so content never covers it.
void UITabBarController::layoutContent() {
    auto container = viewIfLoaded();
    if (!container) {
        return;
    }
    const CGRect bounds = container->bounds();
    const CGFloat contentHeight = std::max<CGFloat>(0, bounds.height() - UITabBar::height);
    tabBar_->setFrame({0, contentHeight, bounds.width(), UITabBar::height});
    for (const auto& tab : tabs_) {
        auto v = tab->viewIfLoaded();
        if (tab == selectedViewController()) {
            v = tab->view();
            if (v->superview() != container) {
                container->addSubview(v);
            }
            v->setFrame({0, 0, bounds.width(), contentHeight});
        } else if (v && v->superview() == container) {
            v->removeFromSuperview();
        }
    }
    container->bringSubviewToFront(tabBar_);
}

// self holds this controller alive through the child changes. The leaving tab disappears at once
// unless it becomes the new first tab. Controllers that are dropped are detached and their views
// removed, and new ones are adopted. Selection always resets to index 0.
void UITabBarController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> viewControllers, bool animated) {
    auto self = shared_from_this();
    auto leaving = selectedViewController();
    const bool onScreen = isVisible();
    if (onScreen && leaving && (viewControllers.empty() || viewControllers.front() != leaving)) {
        leaving->beginAppearanceTransition(false, animated);
        leaving->endAppearanceTransition();
    }
    for (const auto& c : tabs_) {
        if (std::find(viewControllers.begin(), viewControllers.end(), c) == viewControllers.end()) {
            c->willMove(nullptr);
            if (auto v = c->viewIfLoaded()) {
                v->removeFromSuperview();
            }
            c->removeFromParent();
        }
    }
    tabs_ = std::move(viewControllers);
    for (const auto& c : tabs_) {
        if (c->parent() != self) {
            addChild(c);
            c->didMove(self);
        }
    }
    selected_ = 0;
    layoutContent();
    scheduleLayoutPass();
    auto arriving = selectedViewController();
    // The arriving tab's appearance ends on the next main-queue turn, and only if it still exists
    // then.
    if (onScreen && arriving && arriving != leaving) {
        arriving->beginAppearanceTransition(true, animated);
        std::weak_ptr<UIViewController> weak = arriving;
        DispatchQueue::main().async([weak] {
            if (auto c = weak.lock()) {
                c->endAppearanceTransition();
            }
        });
    }
}

// Out-of-range or unchanged indices are ignored. The switch is never animated. Transitions begin
// before layoutContent swaps the views and end after it.
void UITabBarController::setSelectedIndex(std::size_t index) {
    if (index >= tabs_.size() || index == selected_) {
        return;
    }
    auto leaving = selectedViewController();
    selected_ = index;
    auto arriving = selectedViewController();
    scheduleLayoutPass();
    if (isVisible()) {
        if (leaving) {
            leaving->beginAppearanceTransition(false, false);
        }
        arriving->beginAppearanceTransition(true, false);
    }
    layoutContent();
    if (isVisible()) {
        if (leaving) {
            leaving->endAppearanceTransition();
        }
        arriving->endAppearanceTransition();
    }
}

// A controller that is not one of the tabs is ignored.
void UITabBarController::setSelectedViewController(
    const std::shared_ptr<UIViewController>& viewController) {
    const auto found = std::find(tabs_.begin(), tabs_.end(), viewController);
    if (found != tabs_.end()) {
        setSelectedIndex(static_cast<std::size_t>(found - tabs_.begin()));
    }
}
