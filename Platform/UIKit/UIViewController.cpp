/*
 * Implements a headless view controller: the view is loaded on first use, appearance moves through
 * will/did states, and controllers form containment and modal presentation trees that can be
 * dumped as text. Presentation state lives only on the outermost container, the presentation host,
 * so present and dismiss are first routed there. Each transition does its will-callbacks and view
 * placement at once, then finishes on a later main-queue turn. On that turn the did-callbacks, the
 * completion and any queued work run. The beingPresented_/beingDismissed_ flags and the
 * afterPresentation_ queue hold back requests that overlap a running transition, and appearance
 * changes recurse through childrenForAppearance.
 */
#include "UIKit/UIViewController.h"

#include <algorithm>
#include <stdexcept>

#include "Dispatch/Dispatch.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UIWindow.h"

// MARK: Transition coordinator

bool UIViewControllerTransitionCoordinator::animate(Block alongsideTransition, Block completion) {
    // Either block may be empty and is then not stored; the answer is true in every case.
    if (alongsideTransition) {
        alongside_.push_back(std::move(alongsideTransition));
    }
    if (completion) {
        completions_.push_back(std::move(completion));
    }
    return true;
}

void UIViewControllerTransitionCoordinator::runAlongsideBlocks() {
    // The list is moved out before it runs, so a block that registers another block does not
    // change the vector being iterated. Such a block waits for the next call. clear() leaves the
    // moved-from member definitely empty.
    auto blocks = std::move(alongside_);
    alongside_.clear();
    for (const auto& block : blocks) {
        block(context_);
    }
}

void UIViewControllerTransitionCoordinator::runCompletionBlocks() {
    // Same move-then-run pattern as the alongside blocks, for the same reason.
    auto blocks = std::move(completions_);
    completions_.clear();
    for (const auto& block : blocks) {
        block(context_);
    }
}

// MARK: View

UIViewController::UIViewController() = default;

UIViewController::UIViewController(std::optional<std::string> nibName)
    : nibName_(std::move(nibName)) {}

UIViewController::~UIViewController() = default;

std::shared_ptr<UIView> UIViewController::view() {
    loadViewIfNeeded();
    return view_;
}

void UIViewController::loadViewIfNeeded() {
    // viewLoading_ stops reentry: a loadView override that asks for view() gets the current,
    // possibly null, view_ instead of recursing.
    if (view_ || viewLoading_) {
        return;
    }
    viewLoading_ = true;
    try {
        loadView();
    } catch (...) {
        viewLoading_ = false;
        throw;
    }
    viewLoading_ = false;
    // An overriding loadView that sets no view still ends with a screen-sized view, so viewDidLoad
    // always sees a non-null view.
    if (!view_) {
        setView(std::make_shared<UIView>(UIScreen::main().bounds()));
    }
    viewDidLoad();
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // Setting the same view again returns early, which keeps the view's back-link to this
    // controller intact.
    if (view_ == view) {
        return;
    }
    if (view_) {
        view_->setViewController(nullptr);
    }
    view_ = std::move(view);
    if (view_) {
        // weak_from_this().lock() yields null when no shared_ptr owns the controller, so the view
        // is then linked to no controller rather than throwing. Every installed view is given
        // flexible width and height.
        view_->setViewController(weak_from_this().lock());
        view_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                   UIViewAutoresizing::flexibleHeight);
    }
}

void UIViewController::loadView() {
    // Order of precedence: the builder, then the nib's first top-level view, and an empty nib
    // falls through to a plain screen-sized view.
    if (viewBuilder_) {
        setView(viewBuilder_(*this));
        return;
    }
    if (nibName_) {
        auto views = UINib(*nibName_).instantiate();
        if (!views.empty()) {
            setView(views.front());
            return;
        }
    }
    setView(std::make_shared<UIView>(UIScreen::main().bounds()));
}

// MARK: Appearance

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    if (isAppearing) {
        // A repeat call in the same direction is ignored, so forwarding from several parents or
        // double calls never run viewWillAppear twice. A reversal, appearing while disappearing,
        // is allowed.
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) {
            return;
        }
        appearance_ = Appearance::appearing;
        appearanceAnimated_ = animated;
        // The view is loaded before viewWillAppear, so overrides can use it.
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) {
            return;
        }
        appearance_ = Appearance::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children are forwarded only after this controller's own callback and only when its state
    // actually changed.
    for (const auto& child : childrenForAppearance()) {
        child->beginAppearanceTransition(isAppearing, animated);
    }
}

void UIViewController::endAppearanceTransition() {
    // Acts only from an in-between state; the animated flag is the one recorded by the matching
    // begin call.
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (const auto& child : childrenForAppearance()) {
        child->endAppearanceTransition();
    }
}

// MARK: Title

void UIViewController::setTitle(std::optional<std::string> title) {
    // title_ is stored first so that a navigation item created by navigationItem() starts from the
    // new title.
    title_ = title;
    navigationItem()->setTitle(std::move(title));
}

const std::shared_ptr<UINavigationItem>& UIViewController::navigationItem() {
    if (!navigationItem_) {
        // Created on first access, seeded with whatever title is current.
        navigationItem_ = std::make_shared<UINavigationItem>(title_);
    }
    return navigationItem_;
}

// MARK: Presentation

std::shared_ptr<UIViewController> UIViewController::presentationHost() {
    auto host = shared_from_this();
    // Follows parent links to the root of the containment tree; a controller without a parent is
    // its own host.
    while (auto parent = host->parent()) {
        host = parent;
    }
    return host;
}

const UIViewController* UIViewController::presentationHost() const {
    const UIViewController* host = this;
    while (auto parent = host->parent_.lock()) {
        host = parent.get();  // kept alive by whoever owns the containment tree
    }
    return host;
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
    // Answered by the host, so every controller in one container tree reports the same presented
    // controller.
    return presentationHost()->presented_;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    return presentationHost()->presenting_.lock();
}

bool UIViewController::coversPresenter() const {
    // Only these two styles cover the presenter; the default, automatic, does not, so the
    // presenter then stays visible and gets no appearance callbacks.
    return presentationStyle_ == UIModalPresentationStyle::fullScreen ||
           presentationStyle_ == UIModalPresentationStyle::currentContext;
}

std::shared_ptr<UIPopoverPresentationController> UIViewController::popoverPresentationController() {
    // Exists only while the style is popover; once made it is kept, so its anchor settings survive
    // a style change and change back.
    if (presentationStyle_ != UIModalPresentationStyle::popover) {
        return nullptr;
    }
    if (!popover_) {
        popover_ = std::make_shared<UIPopoverPresentationController>();
    }
    return popover_;
}

void UIViewController::present(const std::shared_ptr<UIViewController>& viewController,
                               bool animated, std::function<void()> completion) {
    presentationHost()->presentAsHost(viewController, animated, std::move(completion));
}

void UIViewController::presentAsHost(const std::shared_ptr<UIViewController>& viewController,
                                     bool animated, std::function<void()> completion) {
    // A null or self target is ignored and its completion never runs.
    if (!viewController || viewController.get() == this) {
        return;
    }
    if (beingPresented_) {
        // Presenting from a controller whose own presentation is still running waits
        // for that to finish.
        std::weak_ptr<UIViewController> weakSelf = shared_from_this();
        afterPresentation_.emplace_back([weakSelf, viewController, animated, completion] {
            if (auto self = weakSelf.lock()) {
                self->presentAsHost(viewController, animated, completion);
            }
        });
        return;
    }
    // The platform refuses these with a console warning; the completion never runs.
    if (presented_ || beingDismissed_ || !viewController->presenting_.expired() ||
        viewController->parent()) {
        return;
    }
    // Checked before any state changes, so the throw leaves both controllers untouched.
    if (auto popover = viewController->popoverPresentationController();
        popover && !popover->hasAnchor()) {
        throw std::invalid_argument(
            "A popover needs a source view or a bar button item before it is presented");
    }

    auto self = shared_from_this();
    // The presenter holds the presented controller strongly and is held back only weakly, so the
    // pair forms no ownership cycle.
    presented_ = viewController;
    viewController->presenting_ = self;
    viewController->beingPresented_ = true;
    viewController->loadViewIfNeeded();

    // Callback order: the covered presenter's viewWillDisappear comes before the presented
    // controller's viewWillAppear.
    const bool covers = viewController->coversPresenter();
    if (covers) {
        beginAppearanceTransition(false, animated);
    }
    viewController->beginAppearanceTransition(true, animated);
    // The presented view enters the window only when the presenter's view is in one; otherwise the
    // callbacks still run with the view detached.
    if (auto window = view_ ? view_->window() : nullptr) {
        viewController->view_->setFrame(window->bounds());
        window->addSubview(viewController->view_);
        window->scheduleLayoutPass();
    }

    // The deferred block holds both controllers strongly, so they live until the transition ends.
    DispatchQueue::main().async([self, viewController, covers, completion = std::move(completion)] {
        // The flag is cleared first so that queued work run below can present or dismiss again.
        viewController->beingPresented_ = false;
        if (covers) {
            // Covered, the presenter's views leave the window until it is uncovered, so
            // nothing finds or touches them meanwhile.
            if (self->view_ && self->view_->superview() && self->view_->superview()->asWindow() &&
                viewController->view_ && viewController->view_->window()) {
                self->view_->removeFromSuperview();
                self->coveredWindow_ = viewController->view_->window();
            }
            // Did-order mirrors will-order: the presenter's viewDidDisappear, then the presented
            // controller's viewDidAppear, then the completion, then queued work.
            self->endAppearanceTransition();
        }
        viewController->endAppearanceTransition();
        if (completion) {
            completion();
        }
        // Moved out before running, so work that queues new work does not disturb this loop.
        auto waiting = std::move(viewController->afterPresentation_);
        viewController->afterPresentation_.clear();
        for (const auto& work : waiting) {
            work();
        }
    });
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    // If the host presents something, that is dismissed; otherwise the host asks its own presenter
    // to dismiss it. For example, a child inside a presented navigation controller dismisses the
    // navigation controller.
    auto host = presentationHost();
    if (host->presented_) {
        host->dismissPresented(animated, std::move(completion));
    } else if (auto presenter = host->presenting_.lock()) {
        presenter->dismissPresented(animated, std::move(completion));
    }
}

void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto first = presented_;
    // Nothing presented, or a dismissal already running: returns without calling the completion.
    if (!first || first->beingDismissed_) {
        return;
    }
    auto self = shared_from_this();
    if (first->beingPresented_) {
        // Weak: the presenter holds `first`, which holds this work.
        std::weak_ptr<UIViewController> weakSelf = self;
        first->afterPresentation_.emplace_back([weakSelf, animated, completion] {
            if (auto presenter = weakSelf.lock()) {
                presenter->dismissPresented(animated, completion);
            }
        });
        return;
    }
    // Everything presented above this controller goes, the topmost first.
    std::vector<std::shared_ptr<UIViewController>> stack;
    for (auto c = presented_; c; c = c->presented_) {
        // Inserting at the front reverses the chain: A presents B, B presents C gives stack [C,
        // B].
        stack.insert(stack.begin(), c);
    }
    for (const auto& c : stack) {
        // Each controller in the stack is flagged and sent viewWillDisappear, topmost first.
        c->beingDismissed_ = true;
        c->beginAppearanceTransition(false, animated);
    }
    // Only the first presented controller's style decides whether this presenter reappears.
    const bool covers = first->coversPresenter();
    if (auto window = coveredWindow_.lock(); window && view_ && !view_->superview()) {
        // Back into the window, under what leaves, at the window's present size.
        view_->setFrame(window->bounds());
        if (first->view_ && first->view_->superview() == window) {
            // Placed below the leaving view so that view stays on top until the deferred removal.
            window->insertSubviewBelow(view_, first->view_);
        } else {
            window->addSubview(view_);
        }
    }
    // Cleared whether or not the view went back, so a stale window is never reused.
    coveredWindow_.reset();
    scheduleLayoutPass();
    if (covers) {
        beginAppearanceTransition(true, animated);
    }

    // Deferred order: views leave, the stack gets viewDidDisappear topmost first, the presenter
    // gets viewDidAppear, then links are cleared and the completion runs last.
    DispatchQueue::main().async([self, stack, covers, completion = std::move(completion)] {
        for (const auto& c : stack) {
            if (c->view_) {
                c->view_->removeFromSuperview();
            }
        }
        for (const auto& c : stack) {
            c->endAppearanceTransition();
        }
        if (covers) {
            self->endAppearanceTransition();
        }
        for (const auto& c : stack) {
            c->beingDismissed_ = false;
            // Clearing both links lets each dismissed controller be presented again later.
            c->presented_.reset();
            c->presenting_.reset();
        }
        self->presented_.reset();
        if (completion) {
            completion();
        }
    });
}

// MARK: Containment

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child) {
    // Null, self and an existing child are ignored; only willMove is called here, and the child's
    // view is not added to any view.
    if (!child || child.get() == this || child->parent().get() == this) {
        return;
    }
    if (child->parent()) {
        // Reparenting first detaches from the old parent, which sends didMove(nullptr) there.
        child->removeFromParent();
    }
    auto self = shared_from_this();
    child->willMove(self);
    children_.push_back(child);
    child->parent_ = self;
}

void UIViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) {
        return;
    }
    auto self = shared_from_this();  // the parent may hold the last reference
    // std::erase matches by pointer, removing every entry equal to this controller.
    std::erase(parent->children_, self);
    parent_.reset();
    didMove(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // The walk starts at the parent, and the first match wins, so nested navigation controllers
    // resolve to the innermost.
    for (auto c = parent(); c; c = c->parent()) {
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(c)) {
            return navigation;
        }
    }
    return nullptr;
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
    for (auto c = parent(); c; c = c->parent()) {
        if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(c)) {
            return tabs;
        }
    }
    return nullptr;
}

std::shared_ptr<UILayoutContainerView> UIViewController::installContainerView(
    std::function<void(UIViewController&)> layout) {
    auto container = std::make_shared<UILayoutContainerView>(UIScreen::main().bounds());
    std::weak_ptr<UIViewController> weak = shared_from_this();
    // The callback captures the controller weakly because the controller owns the container view
    // through view_; a strong capture would form a cycle.
    container->onLayout = [weak, layout = std::move(layout)] {
        if (auto self = weak.lock()) {
            layout(*self);
        }
    };
    setView(container);
    return container;
}

void UIViewController::scheduleLayoutPass() const {
    // Does nothing while the view is unloaded or outside any window.
    if (auto window = view_ ? view_->window() : nullptr) {
        window->scheduleLayoutPass();
    }
}

void UIViewController::fillBounds(const std::shared_ptr<UIView>& container,
                                  const std::shared_ptr<UIView>& view) {
    if (!container || !view) {
        return;
    }
    // Adds the view only when it is not already in the container, and resets its frame to the
    // container's bounds on every call.
    if (view->superview() != container) {
        container->addSubview(view);
    }
    view->setFrame(container->bounds());
}

// MARK: Size transitions

void UIViewController::viewWillTransition(
    CGSize size, const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) {
    // Forwards to all children, not only childrenForAppearance, so hidden children also learn the
    // new size.
    for (const auto& child : children_) {
        child->viewWillTransition(size, coordinator);
    }
}

// MARK: Dumps

std::string UIViewController::dumpKind() const {
    return UIResponder::typeName(*this);
}

namespace {

const char* styleName(UIModalPresentationStyle style) {
    switch (style) {
        case UIModalPresentationStyle::fullScreen:
            return "fullScreen";
        case UIModalPresentationStyle::pageSheet:
            return "pageSheet";
        case UIModalPresentationStyle::formSheet:
            return "formSheet";
        case UIModalPresentationStyle::currentContext:
            return "currentContext";
        case UIModalPresentationStyle::custom:
            return "custom";
        case UIModalPresentationStyle::overFullScreen:
            return "overFullScreen";
        case UIModalPresentationStyle::overCurrentContext:
            return "overCurrentContext";
        case UIModalPresentationStyle::popover:
            return "popover";
        case UIModalPresentationStyle::none:
            return "none";
        case UIModalPresentationStyle::automatic:
            return "automatic";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

const char* transitionName(UIModalTransitionStyle style) {
    switch (style) {
        case UIModalTransitionStyle::coverVertical:
            return "coverVertical";
        case UIModalTransitionStyle::flipHorizontal:
            return "flipHorizontal";
        case UIModalTransitionStyle::crossDissolve:
            return "crossDissolve";
        case UIModalTransitionStyle::partialCurl:
            return "partialCurl";
    }
    return "?";
}

void dumpController(const UIViewController& controller, int depth, const std::string& prefix,
                    std::string& out) {
    // Two spaces per level: depth 2 gives four spaces before the prefix.
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += prefix;
    line += controller.dumpKind();
    std::vector<std::string> parts;
    controller.dumpState(parts);
    for (const auto& part : parts) {
        line += ' ';
        line += part;
    }
    out += line;
    out += '\n';
    for (const auto& child : controller.children()) {
        dumpController(*child, depth + 1, "", out);
    }
    // Only a parentless controller prints what it presents; a child would answer its host's
    // presented controller and print it twice.
    auto presented = controller.parent() ? nullptr : controller.presentedViewController();
    if (presented) {
        dumpController(*presented, depth + 1, "presents ", out);
    }
}

}  // namespace

void UIViewController::dumpState(std::vector<std::string>& parts) const {
    if (title_) {
        parts.push_back("title=\"" + *title_ + "\"");
    }
    // The style is shown only while some controller presents this one.
    if (!presenting_.expired()) {
        parts.push_back(std::string("style=") + styleName(presentationStyle_) + "/" +
                        transitionName(transitionStyle_));
    }
    // Marked visible only in the appeared state, not while appearing.
    if (appearance_ == Appearance::appeared) {
        parts.emplace_back("visible");
    }
}

std::string dumpControllerHierarchy(const UIViewController& root) {
    // Starts at depth 0 with no prefix; the whole tree ends with a newline.
    std::string out;
    dumpController(root, 0, "", out);
    return out;
}
