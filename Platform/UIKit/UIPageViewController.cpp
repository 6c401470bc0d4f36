/*
 * Keeps the shown pages as child controllers of this page controller and moves them through the
 * child and appearance calls. show swaps the whole set at once. A turn is split in two:
 * beginPageTurn stores the neighbour in pending_ and starts the appearance transitions, then
 * completePageTurn swaps it in or abandonPageTurn reverses those transitions. Each path that
 * changes the pages ends by sizing every shown page's view to the container through layoutContent,
 * which the container callback also runs.
 */
#include "UIKit/UIPageViewController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"

UIPageViewController::UIPageViewController(
    UIPageViewControllerTransitionStyle transitionStyle,
    UIPageViewControllerNavigationOrientation navigationOrientation, Options options)
    : transitionStyle_(transitionStyle),
      orientation_(navigationOrientation),
      options_(std::move(options)) {}

void UIPageViewController::loadView() {
    // The callback is handed the base controller, so it casts back to reach layoutContent.
    auto container = installContainerView(
        [](UIViewController& self) { static_cast<UIPageViewController&>(self).layoutContent(); });
    layoutContent();
}

void UIPageViewController::layoutContent() {
    auto container = viewIfLoaded();
    // Before the view is loaded there is nothing to size; loadView's own call fills the pages in
    // once it exists.
    if (!container) {
        return;
    }
    for (const auto& page : shown_) {
        fillBounds(container, page->view());
    }
}

// Replaces the pages shown, as children, with their appearance while on screen.
void UIPageViewController::show(std::vector<std::shared_ptr<UIViewController>> pages) {
    // The strong reference keeps this controller alive through the child callbacks;
    // shared_from_this needs it to be owned by a shared_ptr.
    auto self = shared_from_this();
    const bool onScreen = isVisible();
    // The old list is moved out first, so pages found in both lists are skipped below rather than
    // removed and added again.
    auto previous = std::move(shown_);
    shown_ = std::move(pages);
    for (const auto& old : previous) {
        if (std::find(shown_.begin(), shown_.end(), old) != shown_.end()) {
            continue;
        }
        old->willMove(nullptr);
        if (onScreen) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        // A view is taken out only while it still sits in this container, so a view already moved
        // elsewhere is left alone.
        if (auto v = old->viewIfLoaded(); v && v->superview() == viewIfLoaded()) {
            v->removeFromSuperview();
        }
        old->removeFromParent();
    }
    for (const auto& page : shown_) {
        // Pages that were already children keep their place; only new ones get addChild and
        // didMove.
        if (page->parent() == self) {
            continue;
        }
        addChild(page);
        if (onScreen) {
            page->beginAppearanceTransition(true, false);
            page->endAppearanceTransition();
        }
        page->didMove(self);
    }
    layoutContent();
    scheduleLayoutPass();
}

void UIPageViewController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> viewControllers,
    UIPageViewControllerNavigationDirection /*direction*/, bool /*animated*/,
    std::function<void(bool)> completion) {
    if (viewControllers.empty()) {
        return;
    }
    show(std::move(viewControllers));
    if (completion) {
        // The completion runs on a later main-queue turn, never inside this call, and direction
        // and animated are ignored, so it is always given true.
        DispatchQueue::main().async([completion = std::move(completion)] { completion(true); });
    }
}

bool UIPageViewController::beginPageTurn(UIPageViewControllerNavigationDirection direction) {
    auto source = dataSource();
    // A second begin while one is pending is refused, as is a turn with no page shown or no data
    // source.
    if (pending_ || shown_.empty() || !source) {
        return false;
    }
    // The neighbour is looked up from the last shown page.
    auto current = shown_.back();
    auto next = direction == UIPageViewControllerNavigationDirection::forward
                    ? source->viewControllerAfter(*this, current)
                    : source->viewControllerBefore(*this, current);
    if (!next) {
        return false;
    }
    pending_ = next;
    if (auto d = delegate()) {
        d->willTransitionTo(*this, {next});
    }
    // Off screen, neither page gets begin calls; the matching end calls come in completePageTurn
    // or abandonPageTurn.
    if (isVisible()) {
        current->beginAppearanceTransition(false, true);
        next->beginAppearanceTransition(true, true);
    }
    return true;
}

void UIPageViewController::completePageTurn() {
    if (!pending_) {
        return;
    }
    // A copy of the old list is kept to hand to the delegate as the previous pages.
    auto previous = shown_;
    auto next = std::move(pending_);
    // pending_ is empty from here on, so isTurningPage reads false while the children are switched
    // and the delegate is told.
    pending_.reset();
    auto self = shared_from_this();
    for (const auto& old : previous) {
        old->willMove(nullptr);
        old->endAppearanceTransition();
        if (auto v = old->viewIfLoaded(); v && v->superview() == viewIfLoaded()) {
            v->removeFromSuperview();
        }
        old->removeFromParent();
    }
    // After a turn exactly one page is shown, however many the list held before.
    shown_ = {next};
    addChild(next);
    next->endAppearanceTransition();
    next->didMove(self);
    layoutContent();
    scheduleLayoutPass();
    if (auto d = delegate()) {
        d->didFinishAnimating(*this, true, previous, true);
    }
}

void UIPageViewController::abandonPageTurn() {
    if (!pending_) {
        return;
    }
    auto next = std::move(pending_);
    pending_.reset();
    // The transitions are reversed: the incoming page disappears and the shown pages appear again.
    if (isVisible()) {
        // The page that was coming goes back; the one shown comes back.
        next->beginAppearanceTransition(false, true);
        next->endAppearanceTransition();
        for (const auto& page : shown_) {
            page->beginAppearanceTransition(true, true);
            page->endAppearanceTransition();
        }
    }
    if (auto d = delegate()) {
        // The shown list is unchanged, so it goes to the delegate as the previous pages, with
        // completed false.
        d->didFinishAnimating(*this, true, shown_, false);
    }
}
