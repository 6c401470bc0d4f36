/*
 * Keeps a window's root view controller on screen and tells controllers when they appear and
 * disappear as the window is shown, hidden or given a new root. Showing the window or giving it a
 * scene registers it with the shared application and starts observing device orientation. An
 * orientation change is checked against the delegate's mask and the top full-screen controller's
 * mask before the window resizes through transitionToSize, which notifies every controller in the
 * presentation chain with one coordinator. Appearance begins at once but ends on a later
 * main-queue turn, and a flag merges layout requests so that several in one turn make one pass.
 * The touch helpers drive simulated touches through hit-testing, and dumpWindow renders the key
 * state, the controllers and the views as text.
 */
#include "UIKit/UIWindow.h"

#include <algorithm>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIScene.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"

namespace {

// The root and everything presented above it, the topmost first.
std::vector<std::shared_ptr<UIViewController>> shownControllers(
    const std::shared_ptr<UIViewController>& root) {
    std::vector<std::shared_ptr<UIViewController>> chain;
    for (auto c = root; c; c = c->presentedViewController()) {
        // Inserting at the front reverses the walk: root A presenting B, which presents C, gives
        // [C, B, A].
        chain.insert(chain.begin(), c);
    }
    return chain;
}

// Begins the appearing transition now and ends it on a later main-queue turn. The weak capture
// means a controller released in between gets no end call.
void appear(const std::shared_ptr<UIViewController>& controller) {
    controller->beginAppearanceTransition(true, false);
    std::weak_ptr<UIViewController> weak = controller;
    DispatchQueue::main().async([weak] {
        if (auto c = weak.lock()) {
            c->endAppearanceTransition();
        }
    });
}

void disappearNow(const std::vector<std::shared_ptr<UIViewController>>& controllers) {
    // Every controller begins disappearing before any of them ends, and both calls finish within
    // this call, in shownControllers' topmost-first order.
    for (const auto& c : controllers) {
        c->beginAppearanceTransition(false, false);
    }
    for (const auto& c : controllers) {
        c->endAppearanceTransition();
    }
}

}  // namespace

UIWindow::UIWindow() : UIWindow(UIScreen::main().bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
    // Calls the base class directly, so the override's appearance and application-joining logic
    // does not run during construction.
    UIView::setHidden(true);
}

UIWindow::UIWindow(const std::shared_ptr<UIWindowScene>& windowScene)
    : UIWindow(UIScreen::main().bounds()) {
    // Assigned directly, so unlike setWindowScene this does not join the application; that waits
    // until the window is shown.
    scene_ = windowScene;
}

UIWindow::~UIWindow() = default;

void UIWindow::joinApplication() {
    // The lock fails when no shared_ptr owns the window yet, for instance during construction, and
    // then nothing is registered.
    auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    if (!self) {
        return;
    }
    UIApplication::shared().addWindow(self);
    // The observer is installed only once; later joins only call addWindow again.
    if (!orientationObservation_) {
        std::weak_ptr<UIWindow> weak = self;
        orientationObservation_ =
            UIDevice::current().addOrientationObserver([weak](UIDeviceOrientation orientation) {
                if (auto window = weak.lock()) {
                    window->deviceOrientationDidChange(orientation);
                }
            });
        // The starting orientation is landscapeRight only when the device is landscape and the
        // frame is wider than tall. A 390x844 frame stays portrait even on a landscape device.
        interfaceOrientation_ = UIDeviceOrientationIsLandscape(UIDevice::current().orientation()) &&
                                        frame().width() > frame().height()
                                    ? UIInterfaceOrientation::landscapeRight
                                    : UIInterfaceOrientation::portrait;
    }
}

std::shared_ptr<UIViewController> UIWindow::topFullScreenController() const {
    std::shared_ptr<UIViewController> top = root_;
    // Starts at the root's first presented controller; the last fullScreen or overFullScreen one
    // wins, otherwise the root. Root A presenting a fullScreen B, which presents a C of another
    // style, answers B.
    for (auto c = root_ ? root_->presentedViewController() : nullptr; c;
         c = c->presentedViewController()) {
        const auto style = c->modalPresentationStyle();
        if (style == UIModalPresentationStyle::fullScreen ||
            style == UIModalPresentationStyle::overFullScreen) {
            top = c;
        }
    }
    return top;
}

UIInterfaceOrientationMask UIWindow::supportedInterfaceOrientations() const {
    auto mask = UIInterfaceOrientationMask::all;
    auto& application = UIApplication::shared();
    auto self = std::static_pointer_cast<UIWindow>(
        std::const_pointer_cast<UIView>(weak_from_this().lock()));
    // Without a delegate the mask starts as all; in either case the top full-screen controller can
    // only narrow it, by bitwise and.
    if (auto delegate = application.delegate()) {
        mask = delegate->supportedInterfaceOrientationsFor(application, self);
    }
    if (auto top = topFullScreenController()) {
        mask = mask & top->supportedInterfaceOrientations();
    }
    return mask;
}

void UIWindow::deviceOrientationDidChange(UIDeviceOrientation orientation) {
    // The device turning left turns the interface right, as on the platform.
    UIInterfaceOrientation target = UIInterfaceOrientation::unknown;
    switch (orientation) {
        case UIDeviceOrientation::portrait:
            target = UIInterfaceOrientation::portrait;
            break;
        case UIDeviceOrientation::portraitUpsideDown:
            target = UIInterfaceOrientation::portraitUpsideDown;
            break;
        case UIDeviceOrientation::landscapeLeft:
            target = UIInterfaceOrientation::landscapeRight;
            break;
        case UIDeviceOrientation::landscapeRight:
            target = UIInterfaceOrientation::landscapeLeft;
            break;
        default:
            return;  // face up, face down, unknown: the interface stays
    }
    // Hidden windows, repeats of the current orientation and unsupported targets are ignored.
    // interfaceOrientation_ changes only after every check passes, so a refused rotation can
    // succeed on a later notification.
    if (isHidden() || target == interfaceOrientation_ ||
        !UIInterfaceOrientationMaskContains(supportedInterfaceOrientations(), target)) {
        return;
    }
    if (auto top = topFullScreenController(); top && !top->shouldAutorotate()) {
        return;
    }
    interfaceOrientation_ = target;
    CGSize size = UIScreen::main().bounds().size;
    const bool landscape = target == UIInterfaceOrientation::landscapeLeft ||
                           target == UIInterfaceOrientation::landscapeRight;
    // The screen's bounds are swapped to match the target. A 390x844 screen turning landscape
    // becomes 844x390, and one that is already wider than tall is kept as it is.
    if (landscape != (size.width > size.height)) {
        size = {size.height, size.width};
    }
    transitionToSize(size);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    // Setting the current root again does nothing, so it never disappears and reappears.
    if (controller == root_) {
        return;
    }
    const bool shown = !isHidden();
    if (root_) {
        // The chain is collected before root_ changes, so every presented controller leaves along
        // with the old root.
        auto leaving = shownControllers(root_);
        if (shown) {
            disappearNow(leaving);
        }
        for (const auto& c : leaving) {
            // Only loaded views still directly in this window are removed; viewIfLoaded avoids
            // loading a view just to remove it.
            if (auto v = c->viewIfLoaded(); v && v->superview().get() == this) {
                v->removeFromSuperview();
            }
        }
    }
    root_ = std::move(controller);
    if (root_) {
        auto v = root_->view();
        v->setFrame(bounds());
        // Index 0 places the root's view behind any other subviews of the window.
        insertSubview(v, 0);
        if (shown) {
            appear(root_);
        }
        scheduleLayoutPass();
    }
}

void UIWindow::setHidden(bool hidden) {
    const bool wasHidden = isHidden();
    UIView::setHidden(hidden);
    // The base state is set first. A call with the unchanged value stops here, so controllers
    // never get a duplicate appearance call.
    if (wasHidden == hidden) {
        return;
    }
    if (!hidden) {
        // The window joins the application before its root begins appearing.
        joinApplication();
        if (root_) {
            appear(root_);
        }
        scheduleLayoutPass();
    } else if (root_) {
        // Hiding makes every controller in the chain disappear within this call.
        disappearNow(shownControllers(root_));
    }
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKey();
}

void UIWindow::makeKey() {
    auto self = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    if (self) {
        UIApplication::shared().setKeyWindow(self);
    }
}

bool UIWindow::isKeyWindow() const {
    // Compared by address against the application's key window.
    return UIApplication::shared().keyWindow().get() == this;
}

void UIWindow::setWindowScene(const std::shared_ptr<UIWindowScene>& scene) {
    scene_ = scene;
    if (scene) {
        joinApplication();
    } else {
        // Clearing the scene takes the window out of the application's list.
        UIApplication::shared().removeWindow(this);
    }
}

void UIWindow::transitionToSize(CGSize size, double duration) {
    UIViewControllerTransitionCoordinatorContext context;
    // A duration of zero or less marks the transition as not animated.
    context.isAnimated = duration > 0;
    context.transitionDuration = duration;
    context.targetSize = size;
    auto coordinator = std::make_shared<UIViewControllerTransitionCoordinator>(context);
    // Controllers hear the new size before the frame changes. The alongside blocks run after
    // layout, and the completion blocks run on a later turn; the lambda's capture keeps the
    // coordinator alive until then.
    for (const auto& c : shownControllers(root_)) {
        c->viewWillTransition(size, coordinator);
    }
    setFrame({frame().origin, size});
    layoutIfNeeded();
    coordinator->runAlongsideBlocks();
    DispatchQueue::main().async([coordinator] { coordinator->runCompletionBlocks(); });
}

void UIWindow::scheduleLayoutPass() {
    if (layoutPassScheduled_) {
        return;
    }
    std::weak_ptr<UIView> weak = weak_from_this();
    // A window no shared_ptr owns schedules nothing and leaves the flag clear, so a later call can
    // still schedule.
    if (weak.expired()) {
        return;
    }
    layoutPassScheduled_ = true;
    DispatchQueue::main().async([weak] {
        if (auto view = weak.lock()) {
            auto* window = view->asWindow();
            // The flag clears before layout, so a request made during the pass schedules another
            // one.
            window->layoutPassScheduled_ = false;
            window->setNeedsLayout();
            window->layoutIfNeeded();
        }
    });
}

std::shared_ptr<UIView> UIWindow::tap(CGPoint point) {
    return SimulatedTouch::tap(shared_from_this(), point);
}

bool UIWindow::tapView(const std::string& accessibilityIdentifier) {
    auto view = viewWithAccessibilityIdentifier(accessibilityIdentifier);
    // False when no view has the identifier.
    return view && SimulatedTouch::tapView(view);
}

std::shared_ptr<UIView> UIWindow::drag(CGPoint from, CGPoint to, int steps) {
    SimulatedTouch touch(shared_from_this(), from);
    // A steps value below one still makes one move. With 4 steps from x=20 to x=300, the moves
    // land at 90, 160, 230 and 300; the last is exactly at `to`.
    const int moves = std::max(1, steps);
    for (int i = 1; i <= moves; ++i) {
        const CGFloat f = static_cast<CGFloat>(i) / moves;
        touch.moveTo({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touch.end();
    return touch.target();
}

std::string dumpWindow(const UIWindow& window) {
    std::string out = window.isKeyWindow() ? "key window\n" : "window\n";
    if (const auto& root = window.rootViewController()) {
        out += dumpControllerHierarchy(*root);
    } else {
        out += "no root view controller\n";
    }
    out += dumpHierarchy(window);
    return out;
}
