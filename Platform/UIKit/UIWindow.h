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
