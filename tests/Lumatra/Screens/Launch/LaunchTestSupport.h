#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Dispatch/Dispatch.h"
#include "Facilities/Analytics.h"
#include "Resources/ApplicationResources.h"
#include "TempContainer.h"
#include "UI/Services.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

// A fresh application with the bundle's resources, in a container of its own.
class ScreenTest : public testing::Test {
  protected:
    void SetUp() override { registerApplicationResources(); }
    // A key window showing `root`, laid out.
    static std::shared_ptr<UIWindow> showInWindow(const std::shared_ptr<UIViewController>& root) {
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        MainRunLoop::runUntilIdle();
        return window;
    }

    // A finger on the middle of the view named `identifier`, through hit-testing as a
    // person's touch; answers the view the touch reached (null when the view is not there).
    static std::shared_ptr<UIView> tap(const std::shared_ptr<UIWindow>& window,
                                       const std::string& identifier) {
        MainRunLoop::runUntilIdle();  // the pending layout pass
        auto view = window->viewWithAccessibilityIdentifier(identifier);
        if (!view) {
            ADD_FAILURE() << "no view named " << identifier;
            return nullptr;
        }
        const CGRect bounds = view->bounds();
        const CGPoint centre = view->convertPointTo(
            {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2},
            window.get());
        auto hit = SimulatedTouch::tap(window, centre);
        MainRunLoop::runUntilIdle();
        return hit;
    }

    TempContainer container_;
};
