/*
 * Checks the small UI utilities: replacing the first window's root with the Main storyboard's
 * initial screen, presenting a Safari screen only for a parseable address, and resigning the first
 * responder on a screen. The storyboard registry is global, so TearDown removes the Main entry
 * that a test may have registered.
 */
#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "SafariServices/SFSafariViewController.h"
#include "UI/Utils.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

namespace {

class UtilsTest : public testing::Test {
  protected:
    void TearDown() override { UIStoryboard::unregisterStoryboard("Main"); }
};

// A distinct type lets the test tell the storyboard-made screen apart from the roots set by hand.
struct MainScreen : UIViewController {};

TEST_F(UtilsTest, SetMainRootViewControllerReplacesOnlyTheFirstWindowsRoot) {
    Utils::setMainRootViewController();  // no storyboard, no window: nothing happens

    auto firstRoot = std::make_shared<UIViewController>();
    auto secondRoot = std::make_shared<UIViewController>();
    auto first = std::make_shared<UIWindow>();
    first->setRootViewController(firstRoot);
    first->setHidden(false);
    auto second = std::make_shared<UIWindow>();
    second->setRootViewController(secondRoot);
    second->makeKeyAndVisible();  // key, but not first in the list

    // A Main storyboard with no initial screen identifier and no factories.
    UIStoryboard::registerStoryboard("Main", {std::nullopt, {}});
    Utils::setMainRootViewController();  // no initial screen: nothing happens
    EXPECT_EQ(first->rootViewController(), firstRoot);

    // Now the initial identifier Main maps to a factory making MainScreen, so there is a screen to
    // install.
    UIStoryboard::registerStoryboard(
        "Main", {"Main", {{"Main", [] { return std::make_shared<MainScreen>(); }}}});
    Utils::setMainRootViewController();
    EXPECT_NE(std::dynamic_pointer_cast<MainScreen>(first->rootViewController()), nullptr);
    // The second window is key yet keeps its root: only the first window in the list is changed.
    EXPECT_EQ(second->rootViewController(), secondRoot);
}

TEST_F(UtilsTest, OpenInSafariPresentsOnlyURLs) {
    auto window = std::make_shared<UIWindow>();
    auto screen = std::make_shared<UIViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    // Neither the empty text nor "not a url" parses as an address, so nothing is presented.
    openInSafari(*screen, "");
    openInSafari(*screen, "not a url");
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    openInSafari(*screen, "https://example.invalid/channel");
    MainRunLoop::runUntilIdle();
    auto safari =
        std::dynamic_pointer_cast<SFSafariViewController>(screen->presentedViewController());
    ASSERT_NE(safari, nullptr);
    EXPECT_EQ(safari->url().absoluteString(), "https://example.invalid/channel");
}

TEST_F(UtilsTest, DismissKeyboardResignsTheFirstResponder) {
    struct Field : UIView {
        // A plain view cannot become first responder; this override lets the field take that role
        // so resigning it can be observed.
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto screen = std::make_shared<UIViewController>();
    auto field = std::make_shared<Field>();
    screen->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    dismissKeyboard(*screen);
    EXPECT_FALSE(field->isFirstResponder());
}

}  // namespace
