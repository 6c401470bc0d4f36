/*
 * Tests the buttons of the settings screen, each reached through ScreenTest::tap by its
 * accessibility identifier. The fixture shows a plain controller in a key window, loads SettingVC
 * from the Main storyboard and presents it with animation. Back dismisses the settings screen.
 * About presents the walkthrough flagged as coming from settings, and its last button dismisses
 * only the walkthrough. Each web button presents a new navigation controller holding a WebViewVC,
 * which its Done button dismisses.
 */
#include <LumatraSettings.h>

#include <memory>
#include <string>

#include "LaunchTestSupport.h"
#include "Screens/SettingVC.h"
#include "Screens/WalkthroughDataVC.h"
#include "Screens/WalkthroughVC.h"
#include "Screens/WebViewVC.h"
#include "UI/Theme.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIStoryboard.h"

namespace {

// The settings screen as the storyboard leads to it: presented over the application's screen.
class Settings : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        home_ = std::make_shared<UIViewController>();
        window_ = showInWindow(home_);
        settings_ = UIStoryboard::named("Main")->instantiateViewController<SettingVC>("SettingVC");
        ASSERT_NE(settings_, nullptr);
        home_->present(settings_, true);
        // Running the loop until idle lets the animated presentation finish before any test looks
        // at the screen.
        MainRunLoop::runUntilIdle();
    }

    std::shared_ptr<UIViewController> home_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<SettingVC> settings_;
};

TEST_F(Settings, BackClosesTheScreen) {
    tap(window_, "backPressed");
    EXPECT_EQ(home_->presentedViewController(), nullptr);
}

// About shows the walkthrough again; its last page leads back without an event.
TEST_F(Settings, AboutShowsTheWalkthroughWhichGoesBack) {
    tap(window_, "aboutButtonPressed");
    std::weak_ptr<WalkthroughVC> walkthrough =
        std::dynamic_pointer_cast<WalkthroughVC>(settings_->presentedViewController());
    ASSERT_NE(walkthrough.lock(), nullptr);
    {
        auto shown = walkthrough.lock();
        EXPECT_TRUE(shown->isComingFromSettingsScreen);
        EXPECT_EQ(shown->modalPresentationStyle(), UIModalPresentationStyle::fullScreen);
        EXPECT_EQ(shown->modalTransitionStyle(), UIModalTransitionStyle::crossDissolve);
        // A single forward turn reaches the last page, whose button is then checked.
        ASSERT_TRUE(
            shown->pageController->beginPageTurn(UIPageViewControllerNavigationDirection::forward));
        shown->pageController->completePageTurn();
        auto last = std::dynamic_pointer_cast<WalkthroughDataVC>(shown->viewControllers.back());
        EXPECT_EQ(last->getStartedButton.lock()->currentTitle(), "GO BACK");
    }
    tap(window_, "getStartedButton");
    // Only the walkthrough is dismissed; the settings screen stays presented over the home
    // controller.
    EXPECT_EQ(settings_->presentedViewController(), nullptr);
    EXPECT_EQ(home_->presentedViewController(), settings_);
    EXPECT_TRUE(walkthrough.expired());
    EXPECT_TRUE(Analytics::recordedEvents().empty());
}

// Each button opens its page in a navigation controller of its own, with the page's title,
// the build's address and a tinted Done button; the platform's default modal styles apply.
TEST_F(Settings, EachWebPageButtonOpensItsOwnPage) {
    struct Case {
        const char* button;
        const char* title;
        const char* address;
    };
    // Keeps the previous case's navigation controller, so that each tap can be shown to create a
    // new one.
    std::shared_ptr<UIViewController> previous;
    for (const Case& c :
         {Case{"contactUsButtonPressed", "Contact Us", LumatraSettings::contactURL},
          Case{"privacyPolicyButtonPressed", "Privacy Policy", LumatraSettings::privacyURL},
          Case{"termsConditionButtonPressed", "Terms and Conditions", LumatraSettings::termsURL}}) {
        SCOPED_TRACE(c.button);
        tap(window_, c.button);
        auto navigation =
            std::dynamic_pointer_cast<UINavigationController>(settings_->presentedViewController());
        ASSERT_NE(navigation, nullptr);
        EXPECT_NE(navigation, previous);
        EXPECT_EQ(navigation->modalPresentationStyle(), UIModalPresentationStyle::automatic);
        EXPECT_EQ(navigation->modalTransitionStyle(), UIModalTransitionStyle::coverVertical);
        auto page = std::dynamic_pointer_cast<WebViewVC>(navigation->topViewController());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(navigation->navigationBar()->topItem()->title(), c.title);
        EXPECT_EQ(page->urlString, c.address);
        auto done = page->navigationItem()->rightBarButtonItem();
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->systemItem(), UIBarButtonSystemItem::done);
        EXPECT_EQ(done->tintColor(), Theme::secondaryColor());

        // tap() reports whether the Done item handled the tap; handling it dismisses the
        // navigation controller, and the loop is run until idle to finish that.
        ASSERT_TRUE(done->tap());
        MainRunLoop::runUntilIdle();
        EXPECT_EQ(settings_->presentedViewController(), nullptr);
        previous = navigation;
    }
}

}  // namespace
