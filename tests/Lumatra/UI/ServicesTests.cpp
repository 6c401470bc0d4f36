/*
 * Checks the Services helpers against a simulated window stack: finding the top screen through
 * presented, navigation and tab containers, presenting alerts and errors on the key window's top
 * screen, the shared progress overlay, and setting an image view from an address. Each test builds
 * its own key window through keyWindowWith, and settle drains the main run loop so presentations
 * and animations have finished before anything is checked. Services::progressHUD hands back the
 * same overlay in every test, so TearDown takes it down and drops the window before the next test
 * starts.
 */
#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "UI/Services.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarController.h"

namespace {

class ServicesTest : public testing::Test {
  protected:
    // Dismissing without animation and then settling detaches the shared overlay before the window
    // it sits in is released, so no later test starts with it still attached.
    void TearDown() override {
        Services::progressHUD().dismiss(false);
        settle();
        window_.reset();
    }

    // Lets every transition and animation end.
    static void settle() {
        MainRunLoop::runUntilIdle();
        // The first drain runs work already queued, the one-second step lets timed transitions and
        // animations reach their end, and the second drain runs the completions those endings
        // queue.
        MainRunLoop::advance(1);
        MainRunLoop::runUntilIdle();
    }

    std::shared_ptr<UIWindow> keyWindowWith(std::shared_ptr<UIViewController> root) {
        // Kept in window_ so the window outlives this call; only TearDown releases it.
        window_ = std::make_shared<UIWindow>();
        window_->setRootViewController(std::move(root));
        window_->makeKeyAndVisible();
        settle();
        return window_;
    }

    std::shared_ptr<UIWindow> window_;
};

TEST_F(ServicesTest, TopViewControllerSearch) {
    // A presented screen wins over the navigation controller's visible one.
    auto root = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(root);
    auto presented = std::make_shared<UIViewController>();
    keyWindowWith(navigation);
    navigation->present(presented, false);
    settle();
    // The first call searches from the given container, the second from the key window's root, and
    // both reach the presented screen.
    EXPECT_EQ(Services::topViewController(navigation), presented);
    EXPECT_EQ(Services::currentTopViewController(), presented);

    // Empty containers are their own top screen.
    auto emptyNavigation = std::make_shared<UINavigationController>();
    EXPECT_EQ(Services::topViewController(emptyNavigation), emptyNavigation);
    auto emptyTabs = std::make_shared<UITabBarController>();
    EXPECT_EQ(Services::topViewController(emptyTabs), emptyTabs);

    // A tab's navigation controller shows its pushed screen.
    auto tabs = std::make_shared<UITabBarController>();
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    auto tabNavigation = std::make_shared<UINavigationController>(first);
    // The navigation controller is the second tab, so selecting index 1 makes it the branch the
    // search follows.
    tabs->setViewControllers({std::make_shared<UIViewController>(), tabNavigation}, false);
    tabs->setSelectedIndex(1);
    tabNavigation->pushViewController(second, false);
    settle();
    EXPECT_EQ(Services::topViewController(tabs), second);
}

TEST_F(ServicesTest, AlertsLandOnTheTopScreenOfTheKeyWindow) {
    // The first window in the list is not key: the key window is used.
    auto other = std::make_shared<UIWindow>();
    other->setRootViewController(std::make_shared<UIViewController>());
    // Shown before the key window exists, so it comes first in the application's window list,
    // which the ASSERT below relies on.
    other->setHidden(false);

    auto tabs = std::make_shared<UITabBarController>();
    auto navigation =
        std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    tabs->setViewControllers({navigation}, false);
    keyWindowWith(tabs);
    ASSERT_EQ(UIApplication::shared().windows().front(), other);

    bool completed = false;
    Services::showAlert(UIAlertControllerStyle::alert, "First", std::nullopt, {},
                        [&completed] { completed = true; });
    // The completion runs only once the alert's presentation has finished, so it is checked after
    // settle.
    settle();
    EXPECT_TRUE(completed);
    auto first = std::dynamic_pointer_cast<UIAlertController>(Services::currentTopViewController());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), "First");
    // The other window's root presents nothing: the alert went to the key window alone.
    EXPECT_EQ(other->rootViewController()->presentedViewController(), nullptr);

    // An alert on top of an alert.
    Services::showError("Something failed");
    settle();
    auto error = std::dynamic_pointer_cast<UIAlertController>(Services::currentTopViewController());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->presentingViewController(), first);
    EXPECT_EQ(error->title(), "Error");
    EXPECT_EQ(error->message(), "Something failed");
    EXPECT_EQ(error->preferredStyle(), UIAlertControllerStyle::alert);
    ASSERT_EQ(error->actions().size(), 1u);
    EXPECT_EQ(error->actions()[0]->title(), "Ok");
    EXPECT_EQ(error->actions()[0]->style(), UIAlertActionStyle::defaultStyle);

    // Choosing the single Ok action dismisses the error, which leaves the first alert as the top
    // screen again.
    EXPECT_TRUE(error->chooseAction(0));
    settle();
    EXPECT_EQ(Services::currentTopViewController(), first);
}

TEST_F(ServicesTest, NothingIsShownWithoutAKeyWindow) {
    auto window = std::make_shared<UIWindow>();
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->setHidden(false);  // visible but not key
    settle();
    EXPECT_EQ(Services::currentKeyWindow(), nullptr);

    bool completed = false;
    Services::showAlert(UIAlertControllerStyle::actionSheet, "Sheet", "Text", {},
                        [&completed] { completed = true; });
    Services::showError("Lost");
    // Even an empty text is enough to try showing the overlay; without a key window it stays
    // detached.
    Services::showHUD("");
    settle();
    EXPECT_FALSE(completed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(Services::progressHUD().superview(), nullptr);

    // A key window without a root shows nothing either.
    keyWindowWith(nullptr);
    Services::showError("Lost");
    settle();
    EXPECT_EQ(Services::currentTopViewController(), nullptr);
}

TEST_F(ServicesTest, OneOverlayCoversTheTopScreenAndBlocksTouches) {
    auto screen = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(screen);
    keyWindowWith(navigation);

    Services::showHUD("");
    Services::showHUD("Loading");  // a second show keeps the one overlay where it is
    ProgressHUD& hud = Services::progressHUD();
    // A frame equal to the screen view's bounds means the overlay covers exactly that view and
    // nothing outside it, such as the navigation bar.
    EXPECT_EQ(hud.superview(), screen->view());
    EXPECT_EQ(hud.frame(), screen->view()->bounds());
    EXPECT_EQ(hud.textLabel()->text(), "Loading");
    EXPECT_EQ(hud.style(), ProgressHUD::Style::light);
    ASSERT_NE(hud.indicatorView(), nullptr);

    // The screen's view is covered; the navigation bar above it is not.
    const CGRect screenFrame =
        screen->view()->convertRectTo(screen->view()->bounds(), window_.get());
    // Centre of the screen's view in window coordinates; the hit lands on the overlay or one of
    // its subviews, so touches there never reach the screen.
    const CGPoint inScreen{screenFrame.midX(), screenFrame.midY()};
    EXPECT_TRUE(window_->hitTest(inScreen, nullptr)->isDescendant(&hud) ||
                window_->hitTest(inScreen, nullptr).get() == &hud);
    const CGRect barFrame = navigation->navigationBar()->convertRectTo(
        navigation->navigationBar()->bounds(), window_.get());
    const auto barHit = window_->hitTest({barFrame.midX(), barFrame.midY()}, nullptr);
    ASSERT_NE(barHit, nullptr);
    EXPECT_TRUE(barHit.get() == navigation->navigationBar().get() ||
                barHit->isDescendant(navigation->navigationBar().get()));

    // Dismissed while the show animation runs: it goes once that animation has ended.
    hud.dismiss(true);
    EXPECT_EQ(hud.superview(), screen->view());
    settle();
    // Two settles give the hide time to run once the show animation has ended.
    settle();
    EXPECT_EQ(hud.superview(), nullptr);
    EXPECT_EQ(hud.state(), ProgressHUD::State::hidden);

    hud.dismiss(true);  // while hidden: nothing
    settle();
    EXPECT_EQ(hud.state(), ProgressHUD::State::hidden);
}

TEST_F(ServicesTest, UnusableImageAddressesLeaveTheViewWithoutAnImage) {
    auto view = std::make_shared<UIImageView>(UIImage::fromPixels({1, 2, 3, 255}, 1, 1));
    for (const std::optional<std::string>& address :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("not a url")}) {
        // Each unusable address clears the one-pixel image the view started with and adds no
        // subview; an empty placeholder name supplies no image either.
        Services::setImage(*view, address, "");
        EXPECT_EQ(view->image(), nullptr);
        EXPECT_TRUE(view->subviews().empty());  // no loading indicator either
    }
    // With a placeholder asset, that asset is shown.
    UIImage::registerNamed("placeholder", {{1, 1}, 1, {9, 9, 9, 255}});
    Services::setImage(*view, std::nullopt, "placeholder");
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->name(), "placeholder");
    // Named images are registered globally, so they are removed to keep later tests from finding
    // the placeholder.
    UIImage::removeAllNamed();
}

}  // namespace
