#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UIView.h"

class UIBarButtonItem;
class UINavigationController;
class UINavigationItem;
class UIStoryboard;
class UITabBarController;

enum class UIModalPresentationStyle {
    fullScreen,
    pageSheet,
    formSheet,
    currentContext,
    custom,
    overFullScreen,
    overCurrentContext,
    popover,
    none,
    automatic,
};

enum class UIModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

enum class UIStatusBarStyle { defaultStyle, lightContent, darkContent };

enum class UIPopoverArrowDirection : unsigned {
    up = 1U << 0U,
    down = 1U << 1U,
    left = 1U << 2U,
    right = 1U << 3U,
    any = 0xFU,
    unknown = ~0U,
};

// Where a popover points: a view and a rectangle in it, or a bar button.
class UIPopoverPresentationController {
  public:
    std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<UIView>& view) { sourceView_ = view; }
    CGRect sourceRect() const { return sourceRect_; }
    void setSourceRect(CGRect rect) { sourceRect_ = rect; }
    std::shared_ptr<UIBarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) { barButtonItem_ = item; }
    UIPopoverArrowDirection permittedArrowDirections() const { return arrows_; }
    void setPermittedArrowDirections(UIPopoverArrowDirection directions) { arrows_ = directions; }

    bool hasAnchor() const { return sourceView() != nullptr || barButtonItem() != nullptr; }

  private:
    std::weak_ptr<UIView> sourceView_;
    CGRect sourceRect_;
    std::weak_ptr<UIBarButtonItem> barButtonItem_;
    UIPopoverArrowDirection arrows_ = UIPopoverArrowDirection::any;
};

// What the alongside and completion blocks of a size transition are told.
struct UIViewControllerTransitionCoordinatorContext {
    bool isAnimated = true;
    bool isCancelled = false;
    double transitionDuration = 0;
    CGSize targetSize;
};

// Collects the blocks that controllers hand to a size transition. The alongside
// blocks run when the new size is applied, the completions once the transition has
// finished (on a later main-queue turn).
class UIViewControllerTransitionCoordinator {
  public:
    using Block = std::function<void(const UIViewControllerTransitionCoordinatorContext&)>;

    explicit UIViewControllerTransitionCoordinator(UIViewControllerTransitionCoordinatorContext c)
        : context_(c) {}

    // Either block may be empty. Answers true: a size transition always animates here.
    bool animate(Block alongsideTransition, Block completion);

    const UIViewControllerTransitionCoordinatorContext& context() const { return context_; }
    double transitionDuration() const { return context_.transitionDuration; }
    bool isAnimated() const { return context_.isAnimated; }

    // Driven by the window that performs the transition.
    void runAlongsideBlocks();
    void runCompletionBlocks();

  private:
    UIViewControllerTransitionCoordinatorContext context_;
    std::vector<Block> alongside_;
    std::vector<Block> completions_;
};

// The root view of a container controller: it calls back on each layout pass, so
// the container places its bars and its children's views whatever its subclasses
// override.
class UILayoutContainerView : public UIView {
  public:
    using UIView::UIView;
    std::function<void()> onLayout;

    void layoutSubviews() override {
        UIView::layoutSubviews();
        if (onLayout) {
            onLayout();
        }
    }
};

// A headless view controller. Its view is made on first use (loadView, then
// viewDidLoad, once). Presentation and containment follow the platform's rules and
// order of appearance callbacks; every transition ends on a later main-queue turn,
// animated or not, and completions run then. A full-screen presentation (fullScreen,
// currentContext) takes the presenter's view out of the window once it has ended and
// puts it back, at the window's size, when the dismissal begins.
class UIViewController : public UIResponder,
                         public UIViewLayoutListener,
                         public std::enable_shared_from_this<UIViewController> {
  public:
    // Builds the view of a controller that came from a storyboard or nib; it makes the
    // views, connects the outlets and answers the root view.
    using ViewBuilder = std::function<std::shared_ptr<UIView>(UIViewController&)>;

    UIViewController();
    // With a nib name: the view is the nib's first top-level view.
    explicit UIViewController(std::optional<std::string> nibName);
    ~UIViewController() override;

    // The view.
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded();
    // Replacing the view does not run viewDidLoad again.
    void setView(std::shared_ptr<UIView> view);
    // Default: the view builder's view, else the nib's first view, else a plain view
    // the size of the main screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    const std::optional<std::string>& nibName() const { return nibName_; }
    void setViewBuilder(ViewBuilder builder) { viewBuilder_ = std::move(builder); }
    // The storyboard the controller was instantiated from, if any.
    std::shared_ptr<const UIStoryboard> storyboard() const { return storyboard_; }
    void setStoryboard(std::shared_ptr<const UIStoryboard> storyboard) {
        storyboard_ = std::move(storyboard);
    }

    // Appearance.
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    void viewWillLayoutSubviews() override {}
    void viewDidLayoutSubviews() override {}
    // Calls viewWill… when the controller's appearance changes, then forwards to the
    // children that are on screen with it; endAppearanceTransition calls viewDid….
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    bool isVisible() const { return appearance_ == Appearance::appeared; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // Title and navigation item. Setting the title also titles the navigation item.
    const std::optional<std::string>& title() const { return title_; }
    virtual void setTitle(std::optional<std::string> title);
    const std::shared_ptr<UINavigationItem>& navigationItem();

    // Modal presentation. A controller inside a container presents from the outermost
    // container; presentedViewController answers the same for all of them.
    void present(const std::shared_ptr<UIViewController>& viewController, bool animated,
                 std::function<void()> completion = nullptr);
    // Dismisses what this controller (or its container) presents; when it presents
    // nothing, the controller's presenter dismisses it. With neither nothing happens
    // and the completion is not called.
    void dismiss(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<UIViewController> presentedViewController() const;
    std::shared_ptr<UIViewController> presentingViewController() const;
    UIModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { presentationStyle_ = style; }
    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }
    // Present while the presentation style is popover; presenting one without a
    // source view or bar button item throws std::invalid_argument.
    std::shared_ptr<UIPopoverPresentationController> popoverPresentationController();

    // Containment.
    std::shared_ptr<UIViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return children_; }
    // Calls willMove(toParent: this) on the child first.
    void addChild(const std::shared_ptr<UIViewController>& child);
    // Calls didMove(toParent: nullptr) on the controller after it has left.
    void removeFromParent();
    virtual void willMove(const std::shared_ptr<UIViewController>& /*parent*/) {}
    virtual void didMove(const std::shared_ptr<UIViewController>& /*parent*/) {}
    // The nearest navigation or tab bar controller among the ancestors (or self).
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UITabBarController> tabBarController() const;

    // Orientation and system appearance, as the controller prefers them.
    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const {
        return UIInterfaceOrientationMask::all;
    }
    virtual bool shouldAutorotate() const { return true; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const {
        return UIStatusBarStyle::defaultStyle;
    }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    void setNeedsUpdateOfHomeIndicatorAutoHidden() { ++homeIndicatorUpdates_; }
    int statusBarAppearanceUpdateCount() const { return statusBarUpdates_; }
    int homeIndicatorUpdateCount() const { return homeIndicatorUpdates_; }

    // Size transitions (rotation, window resize). Default: forwards to the children.
    virtual void viewWillTransition(
        CGSize size, const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator);

    // Which children appear and disappear with this controller; containers that show
    // only some of their children answer those.
    virtual std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const {
        return children_;
    }

    // Dumps: the kind (the C++ class name unless overridden) and what tells the state,
    // e.g. `title="Home"`.
    virtual std::string dumpKind() const;
    virtual void dumpState(std::vector<std::string>& parts) const;

  protected:
    // For containers: makes the view a container the size of the screen that calls
    // `layout` with this controller on each layout pass, and answers it.
    std::shared_ptr<UILayoutContainerView> installContainerView(
        std::function<void(UIViewController&)> layout);
    // Asks the window the view is in, if any, for a layout pass on the next turn.
    void scheduleLayoutPass() const;
    // For containers: place a child's view when the container lays out.
    static void fillBounds(const std::shared_ptr<UIView>& container,
                           const std::shared_ptr<UIView>& view);

  private:
    enum class Appearance { disappeared, appearing, appeared, disappearing };

    std::shared_ptr<UIViewController> presentationHost();
    const UIViewController* presentationHost() const;
    void presentAsHost(const std::shared_ptr<UIViewController>& viewController, bool animated,
                       std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);
    bool coversPresenter() const;

    std::shared_ptr<UIView> view_;
    bool viewLoading_ = false;
    std::optional<std::string> nibName_;
    ViewBuilder viewBuilder_;
    std::shared_ptr<const UIStoryboard> storyboard_;

    Appearance appearance_ = Appearance::disappeared;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool appearanceAnimated_ = false;
    // Work that waits for the running presentation transition to end.
    std::vector<std::function<void()>> afterPresentation_;

    std::optional<std::string> title_;
    std::shared_ptr<UINavigationItem> navigationItem_;

    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    // The window this controller's view left when a full-screen presentation covered it.
    std::weak_ptr<UIWindow> coveredWindow_;
    UIModalPresentationStyle presentationStyle_ = UIModalPresentationStyle::automatic;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyle::coverVertical;
    std::shared_ptr<UIPopoverPresentationController> popover_;

    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;

    int statusBarUpdates_ = 0;
    int homeIndicatorUpdates_ = 0;
};

// One line per controller, indented two spaces per level: children under their
// container, then what the controller presents, marked "presents". Stable from run
// to run: no addresses.
std::string dumpControllerHierarchy(const UIViewController& root);
