/*
 * Tests the launch path of the app. The main test runs UIApplicationMain with the real AppDelegate
 * and posts a script to the main queue. The script checks the splash screen, advances the run
 * loop's clock to the two-second presentation of the walkthrough, pages through it and taps the
 * start button. It then checks that the Main storyboard's screen replaced the root, and that
 * exactly one analytics event was recorded. The other tests cover each edition's splash image, a
 * missing image, and a splash screen released before its pending presentation fires.
 */
#include <any>
#include <memory>

#include "App/AppDelegate.h"
#include "App/Edition.h"
#include "ContentService.h"
#include "Foundation/Bundle.h"
#include "LaunchTestSupport.h"
#include "Screens/HomeVC.h"
#include "Screens/SplashVC.h"
#include "Screens/WalkthroughDataVC.h"
#include "Screens/WalkthroughVC.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIStoryboard.h"

namespace {

using LaunchPath = ScreenTest;

// Returns the last view controller the page controller shows, or null when it shows none or that
// controller is not a WalkthroughDataVC.
std::shared_ptr<WalkthroughDataVC> shownPage(const WalkthroughVC& walkthrough) {
    const auto& shown = walkthrough.pageController->viewControllers();
    return shown.empty() ? nullptr : std::dynamic_pointer_cast<WalkthroughDataVC>(shown.back());
}

// The whole way in, on the application object as the main loop launches it: the splash
// screen, the walkthrough two seconds later, its pages, and "Let’s Get Started".
TEST_F(LaunchPath, SplashThenWalkthroughThenTheApplication) {
    // The application's screen asks the local content service for the chapters.
    ContentService service;
    // Serves an empty list of items at the edition's collection path, so the home screen's chapter
    // request finds an answer.
    service.serve("/api/collections/" + collectionIdentifier(Edition::Lumatra) + "/items",
                  ContentService::Response::json(R"({"_embedded":{"items":[]}})"));
    Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url("api/"));

    // A failed ASSERT inside this lambda only returns from the lambda, and the posted block still
    // asks for termination afterwards, so UIApplicationMain still returns.
    auto script = [] {
        auto window = UIApplication::shared().keyWindow();
        ASSERT_NE(window, nullptr);
        // Held weakly so that expired() can show later that the splash screen was released.
        std::weak_ptr<SplashVC> splash =
            std::dynamic_pointer_cast<SplashVC>(window->rootViewController());
        ASSERT_NE(splash.lock(), nullptr);
        ASSERT_NE(splash.lock()->splashIV->image(), nullptr);
        EXPECT_EQ(splash.lock()->splashIV->image()->name(), "splashLumatra");

        // Worked timing: at 1.9 s nothing is presented yet, and the extra 0.1 s reaches the
        // two-second mark at which the walkthrough appears.
        MainRunLoop::advance(1.9);
        EXPECT_EQ(splash.lock()->presentedViewController(), nullptr);
        MainRunLoop::advance(0.1);
        std::weak_ptr<WalkthroughVC> walkthrough =
            std::dynamic_pointer_cast<WalkthroughVC>(splash.lock()->presentedViewController());
        ASSERT_NE(walkthrough.lock(), nullptr);
        {
            auto shown = walkthrough.lock();
            EXPECT_FALSE(shown->isComingFromSettingsScreen);
            EXPECT_EQ(shown->modalPresentationStyle(), UIModalPresentationStyle::fullScreen);
            EXPECT_EQ(shown->modalTransitionStyle(), UIModalTransitionStyle::crossDissolve);
            EXPECT_EQ(shown->titleLabel.lock()->text(), "Lumatra");
            auto pageControl = shown->pageControl.lock();
            EXPECT_EQ(pageControl->numberOfPages(), 2);
            EXPECT_EQ(pageControl->currentPage(), 0);
            auto first = shownPage(*shown);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->imageView.lock()->image()->name(), "walkthrough2-lumatra");
            EXPECT_TRUE(first->getStartedButton.lock()->isHidden());

            // Nothing before the first page; a swipe on shows the last, and the page
            // control follows.
            EXPECT_FALSE(shown->pageController->beginPageTurn(
                UIPageViewControllerNavigationDirection::reverse));
            ASSERT_TRUE(shown->pageController->beginPageTurn(
                UIPageViewControllerNavigationDirection::forward));
            shown->pageController->completePageTurn();
            MainRunLoop::runUntilIdle();
            EXPECT_EQ(pageControl->currentPage(), 1);
            EXPECT_FALSE(shown->pageController->beginPageTurn(
                UIPageViewControllerNavigationDirection::forward));
            auto last = shownPage(*shown);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->imageView.lock()->image()->name(), "walkthrough3-lumatra");
            EXPECT_FALSE(last->getStartedButton.lock()->isHidden());
            EXPECT_EQ(last->getStartedButton.lock()->currentTitle(), "Let\u2019s Get Started");
        }
        // Paging through the walkthrough records no analytics events; the only event comes from
        // the tap.
        EXPECT_TRUE(Analytics::recordedEvents().empty());

        // tap() answers the view that the hit test reached, which must be the button itself for
        // the tap to count.
        auto hit = tap(window, "getStartedButton");
        EXPECT_NE(std::dynamic_pointer_cast<UIButton>(hit), nullptr);
        MainRunLoop::runUntilIdle();

        // The first window now shows "Main"'s initial screen; splash and walkthrough are gone.
        auto root = window->rootViewController();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->storyboard(), nullptr);
        EXPECT_EQ(root->storyboard()->name(), "Main");
        EXPECT_TRUE(splash.expired());
        EXPECT_TRUE(walkthrough.expired());
        const auto events = Analytics::recordedEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "ios_Lumatra_GetStarted");
        EXPECT_TRUE(events[0].parameters.empty());

        // The home screen's chapter request calls back before the application ends, so the
        // screen it holds is let go.
        if (auto home = std::dynamic_pointer_cast<HomeVC>(root)) {
            EXPECT_TRUE(MainRunLoop::runUntil(
                [&home] { return !home->activityIndicator.lock()->isAnimating(); }, 30));
        }
    };
    // The script is posted asynchronously so that it runs inside the main loop after launch.
    // requestTermination() then lets UIApplicationMain return, and it is expected to return 0.
    DispatchQueue::main().async([script] {
        script();
        UIApplication::shared().requestTermination();
    });
    EXPECT_EQ(UIApplicationMain(0, nullptr, [] { return std::make_shared<AppDelegate>(); }), 0);
    Bundle::main().setInfoDictionaryValue("TavrikBaseURL", std::any());
}

TEST_F(LaunchPath, EveryEditionHasItsSplashImage) {
    // Maps each edition to its splash image name; the edition is global, so the loop ends by
    // setting Lumatra back.
    const std::pair<Edition, const char*> names[] = {
        {Edition::Brisko, "splash"},        {Edition::Celdra, "celdraSplash"},
        {Edition::Dunvar, "splash-Dunvar"}, {Edition::Efrin, "splashEfrin"},
        {Edition::Avrel, "splashAvrel"},    {Edition::Lumatra, "splashLumatra"},
        {Edition::Hesmo, "splash-Hesmo"},   {Edition::Ivrel, "splash-Ivrel"},
    };
    for (const auto& [edition, name] : names) {
        SCOPED_TRACE(name);
        setCurrentEdition(edition);
        auto splash = UIStoryboard::named("Launch")->instantiateInitialViewController();
        auto typed = std::dynamic_pointer_cast<SplashVC>(splash);
        ASSERT_NE(typed, nullptr);
        typed->loadViewIfNeeded();
        auto image = typed->splashIV->image();
        ASSERT_NE(image, nullptr);  // the asset exists and was drawn for the project
        EXPECT_EQ(image->name(), name);
        // A non-zero width and non-empty pixels show the image actually loaded, not just its name.
        EXPECT_GT(image->size().width, 0);
        EXPECT_FALSE(image->pixels().empty());
    }
    setCurrentEdition(Edition::Lumatra);
}

TEST_F(LaunchPath, AMissingSplashImageLeavesTheViewEmpty) {
    // With every named image removed, the splash screen's lookup finds nothing, and the view is
    // left with a null image.
    UIImage::removeAllNamed();
    auto splash = std::dynamic_pointer_cast<SplashVC>(
        UIStoryboard::named("Launch")->instantiateInitialViewController());
    splash->loadViewIfNeeded();
    EXPECT_EQ(splash->splashIV->image(), nullptr);
}

// The pending presentation holds the splash screen weakly: released early, it shows
// nothing and nothing else happens.
TEST_F(LaunchPath, ASplashReleasedEarlyPresentsNothing) {
    int walkthroughsMade = 0;
    // Replaces the OnBoarding storyboard with factories that count how many walkthroughs get
    // created.
    UIStoryboard::registerStoryboard(
        "OnBoarding",
        {std::nullopt,
         {{"WalkthroughVC",
           [&walkthroughsMade] {
               ++walkthroughsMade;
               return std::make_shared<WalkthroughVC>();
           }},
          {"WalkthroughDataVC", [] { return std::make_shared<WalkthroughDataVC>(); }}}});
    auto splash = UIStoryboard::named("Launch")->instantiateInitialViewController();
    std::weak_ptr<UIViewController> weak = splash;
    auto window = showInWindow(splash);
    // Clearing the root and the local pointer drops every strong reference, so when two seconds
    // pass the weak hold finds nothing and no walkthrough is made.
    window->setRootViewController(nullptr);
    splash.reset();
    MainRunLoop::advance(2.0);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(walkthroughsMade, 0);

    // Every splash screen that loads leads to the walkthrough again.
    for (int launch = 1; launch <= 2; ++launch) {
        auto again = UIStoryboard::named("Launch")->instantiateInitialViewController();
        window->setRootViewController(again);
        MainRunLoop::advance(2.0);
        EXPECT_EQ(walkthroughsMade, launch);
    }
}

}  // namespace
