#pragma once

#include <memory>
#include <string>

#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIView.h"

class UIViewController;
class UIWindowScene;

// A window: the top of a view tree, with the controller whose view fills it. A new
// window is hidden; it joins the application's window list when it is shown, made
// key or given a scene.
class UIWindow : public UIView {
  public:
    // The main screen's bounds.
    UIWindow();
    explicit UIWindow(CGRect frame);
    explicit UIWindow(const std::shared_ptr<UIWindowScene>& windowScene);
    ~UIWindow() override;

    UIWindow* asWindow() override { return this; }
    const UIWindow* asWindow() const override { return this; }

    const std::shared_ptr<UIViewController>& rootViewController() const { return root_; }
    // Replaces the root at once, without animation. The old root and whatever it
    // presents leave the window (and, while it is shown, disappear).
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    std::shared_ptr<UIWindowScene> windowScene() const { return scene_.lock(); }
    void setWindowScene(const std::shared_ptr<UIWindowScene>& scene);

    // Stand-in for the platform resizing the window (a rotation, a split screen): every
    // controller on screen hears viewWillTransition with one coordinator, the window
    // and its views take the new size and the alongside blocks run; the completion
    // blocks run on a later main-queue turn.
    void transitionToSize(CGSize size, double duration = 0.3);

    // Asks for a layout pass of the window's views on the next main-queue turn, the
    // way the platform lays out once per run-loop turn; requests in one turn make one
    // pass. Controllers call it when views come and go.
    void scheduleLayoutPass();

    // Touches as a finger makes them, for tests and the console driver. Each goes
    // through hit-testing at a point of the window (in its coordinates), so what a
    // finger could not press (hidden, covered by an overlay or another screen) is not
    // pressed. Call them on the main thread; transitions they start end on later turns.
    //
    //     ASSERT_TRUE(window->tapView("downloadButton"));
    //     window->drag({20, 400}, {300, 400});
    //
    // A complete tap at `point`; answers the view that took it, if any.
    std::shared_ptr<UIView> tap(CGPoint point);
    // A tap on the centre of the first visible view with that accessibility identifier
    // (viewWithAccessibilityIdentifier). Answers false when there is none, or when the
    // touch landed on something else (an overlay, a view in front).
    bool tapView(const std::string& accessibilityIdentifier);
    // One finger put down at `from`, moved to `to` in `steps` equal moves, then lifted
    // there: began, moved..., ended. Answers the view that took the touch, if any.
    std::shared_ptr<UIView> drag(CGPoint from, CGPoint to, int steps = 4);

    // The orientations the window may take: the application delegate's answer for
    // it, narrowed by the topmost full-screen controller's own.
    UIInterfaceOrientationMask supportedInterfaceOrientations() const;
    UIInterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }

  private:
    void joinApplication();
    // A shown window follows the device's orientation when it supports the new one
    // and its top controller lets it rotate; it then transitions to the screen's size.
    void deviceOrientationDidChange(UIDeviceOrientation orientation);
    std::shared_ptr<UIViewController> topFullScreenController() const;

    std::shared_ptr<UIViewController> root_;
    std::weak_ptr<UIWindowScene> scene_;
    std::shared_ptr<void> orientationObservation_;
    bool layoutPassScheduled_ = false;
    UIInterfaceOrientation interfaceOrientation_ = UIInterfaceOrientation::portrait;
};

// The window as text: whether it is key, its controllers
// (dumpControllerHierarchy) and its views (dumpHierarchy).
std::string dumpWindow(const UIWindow& window);
