/*
 * Tests WalkthroughVC as loaded from the OnBoarding storyboard. They cover each edition's pages:
 * images, subtitles taken from LumatraSettings::onboardingTexts by edition and page, and a start
 * button only on the last page. They also cover the page control following page turns, the
 * settings flag being read once, the last page's layout in both orientations, and the image
 * content mode by idiom and orientation. make() sets the flag before the view loads; page() picks
 * a page by index.
 */
#include <LumatraSettings.h>

#include <memory>
#include <string>
#include <vector>

#include "App/DeviceIdiom.h"
#include "App/Edition.h"
#include "LaunchTestSupport.h"
#include "Screens/WalkthroughDataVC.h"
#include "Screens/WalkthroughVC.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStoryboard.h"

namespace {

class Walkthrough : public ScreenTest {
  protected:
    static std::shared_ptr<WalkthroughVC> make(bool fromSettings) {
        auto walkthrough = UIStoryboard::named("OnBoarding")
                               ->instantiateViewController<WalkthroughVC>("WalkthroughVC");
        // The flag has to be set here, before the view loads, because it is read only when the
        // pages are built.
        walkthrough->isComingFromSettingsScreen = fromSettings;
        return walkthrough;
    }

    static std::shared_ptr<WalkthroughDataVC> page(const WalkthroughVC& walkthrough,
                                                   std::size_t index) {
        // at() throws for an index past the pages, and the cast gives null if a page is not a
        // WalkthroughDataVC.
        return std::dynamic_pointer_cast<WalkthroughDataVC>(walkthrough.viewControllers.at(index));
    }
};

TEST_F(Walkthrough, EachEditionHasItsPages) {
    const std::vector<std::pair<Edition, std::vector<std::string>>> editions = {
        {Edition::Brisko, {"walkthrough2", "walkthrough3"}},
        {Edition::Celdra, {"walkthrough2-celdra", "walkthrough3-celdra"}},
        {Edition::Dunvar, {"walkthrough1-Dunvar", "walkthrough2-Dunvar", "walkthrough3-Dunvar"}},
        {Edition::Efrin, {"walkthrough1-Efrin", "walkthrough2-Efrin"}},
        {Edition::Avrel, {"walkthrough1-Avrel", "walkthrough2-Avrel"}},
        {Edition::Lumatra, {"walkthrough2-lumatra", "walkthrough3-lumatra"}},
        {Edition::Hesmo, {"walkthrough1-Hesmo", "walkthrough2-Hesmo", "walkthrough3-Hesmo"}},
        {Edition::Ivrel, {"walkthrough2-Ivrel", "walkthrough3-Ivrel"}},
    };
    for (const auto& [edition, images] : editions) {
        SCOPED_TRACE(std::string(editionTitle(edition)));
        setCurrentEdition(edition);
        auto walkthrough = make(false);
        auto window = showInWindow(walkthrough);
        EXPECT_EQ(walkthrough->titleLabel.lock()->text(), editionTitle(edition));
        ASSERT_EQ(walkthrough->viewControllers.size(), images.size());
        EXPECT_EQ(walkthrough->pageControl.lock()->numberOfPages(),
                  static_cast<long>(images.size()));
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto screen = page(*walkthrough, i);
            screen->loadViewIfNeeded();
            // Worked example: Dunvar has 3 pages, so only i = 2 gives 2 + 1 == 3, and that page
            // alone shows the button.
            const bool last = i + 1 == images.size();
            EXPECT_EQ(screen->model->image, images[i]);
            EXPECT_EQ(screen->model->isLastScreen, last);
            EXPECT_EQ(screen->titleLabel.lock()->text(), "");
            EXPECT_EQ(screen->subTitleLabel.lock()->text(),
                      LumatraSettings::onboardingTexts[static_cast<int>(edition)][i]);
            ASSERT_NE(screen->imageView.lock()->image(), nullptr) << images[i];
            EXPECT_EQ(screen->imageView.lock()->image()->name(), images[i]);
            EXPECT_EQ(screen->getStartedButton.lock()->isHidden(), !last);
        }
        // The page control and the top view stay in front of the pages.
        const auto& subviews = walkthrough->view()->subviews();
        // At least three subviews are needed to check the last three: the page controller's view,
        // then topView, then pageControl at the very front.
        ASSERT_GE(subviews.size(), 3u);
        EXPECT_EQ(subviews.back(), walkthrough->pageControl.lock());
        EXPECT_EQ(subviews[subviews.size() - 2], walkthrough->topView.lock());
        EXPECT_EQ(subviews[subviews.size() - 3], walkthrough->pageController->view());
    }
}

TEST_F(Walkthrough, ThePageControlFollowsThePageOnScreen) {
    // Hesmo has three pages, which lets the index reach 2 and test the far end.
    setCurrentEdition(Edition::Hesmo);  // three pages
    auto walkthrough = make(false);
    auto window = showInWindow(walkthrough);
    auto pages = walkthrough->pageController;
    auto control = walkthrough->pageControl.lock();
    using Direction = UIPageViewControllerNavigationDirection;

    ASSERT_TRUE(pages->beginPageTurn(Direction::forward));
    pages->completePageTurn();
    EXPECT_EQ(control->currentPage(), 1);
    // Abandoned half-way: the page still shown is the one the control shows.
    ASSERT_TRUE(pages->beginPageTurn(Direction::forward));
    // An abandoned turn leaves the current page unchanged, so the control stays at 1.
    pages->abandonPageTurn();
    EXPECT_EQ(control->currentPage(), 1);
    ASSERT_TRUE(pages->beginPageTurn(Direction::forward));
    pages->completePageTurn();
    EXPECT_EQ(control->currentPage(), 2);
    EXPECT_FALSE(pages->beginPageTurn(Direction::forward));  // no wrapping round
    // From the last page, a reverse turn still works and brings the control back to 1.
    ASSERT_TRUE(pages->beginPageTurn(Direction::reverse));
    pages->completePageTurn();
    EXPECT_EQ(control->currentPage(), 1);

    // A page that is not one of the walkthrough's has no neighbours.
    auto stranger = std::make_shared<UIViewController>();
    // A controller that is not among viewControllers has no index among the pages, so both
    // neighbour lookups give null.
    EXPECT_EQ(walkthrough->viewControllerBefore(*pages, stranger), nullptr);
    EXPECT_EQ(walkthrough->viewControllerAfter(*pages, stranger), nullptr);
    EXPECT_EQ(walkthrough->currentPageIndex, 0);
}

TEST_F(Walkthrough, TheFlagIsReadOnceWhenThePagesAreBuilt) {
    auto walkthrough = make(true);
    // Loading the view builds the pages, and at that point the flag set by make(true) is read.
    walkthrough->loadViewIfNeeded();
    walkthrough->isComingFromSettingsScreen = false;  // too late to matter
    auto last = page(*walkthrough, 1);
    last->loadViewIfNeeded();
    // The page model spells this field with a lower-case "from", unlike the walkthrough's flag.
    EXPECT_TRUE(last->model->isComingfromSettingsScreen);
    EXPECT_EQ(last->getStartedButton.lock()->currentTitle(), "GO BACK");
}

// Standing or on its side, the last page's texts stay clear of its button, inside the screen.
TEST_F(Walkthrough, TheLastPagesTextsStayClearOfItsButtonInEitherOrientation) {
    auto walkthrough = make(false);
    auto window = showInWindow(walkthrough);
    auto pages = walkthrough->pageController;
    ASSERT_TRUE(pages->beginPageTurn(UIPageViewControllerNavigationDirection::forward));
    pages->completePageTurn();
    auto last = page(*walkthrough, 1);
    for (const auto orientation :
         {UIDeviceOrientation::portrait, UIDeviceOrientation::landscapeLeft}) {
        // After the orientation changes, the queued work runs and layout is forced, so the frames
        // reflect the new orientation.
        UIDevice::current().setOrientation(orientation);
        MainRunLoop::runUntilIdle();
        window->layoutIfNeeded();
        const auto button = last->getStartedButton.lock();
        const auto text = last->subTitleLabel.lock();
        ASSERT_FALSE(button->isHidden());
        // Both frames are converted into window coordinates so they can be compared in the same
        // space.
        const CGRect buttonFrame = button->convertRectTo(button->bounds(), window.get());
        const CGRect textFrame = text->convertRectTo(text->bounds(), window.get());
        EXPECT_GT(textFrame.height(), 0);
        EXPECT_FALSE(textFrame.intersects(buttonFrame))
            << "text to " << textFrame.maxY() << ", button from " << buttonFrame.minY();
        EXPECT_LE(buttonFrame.maxY(), window->bounds().maxY());
        EXPECT_GE(buttonFrame.width(), 100);
    }
}

// Phones choose by the device's own orientation (a phone lying flat counts as portrait),
// tablets always fit; the choice is made again when a size transition completes.
TEST_F(Walkthrough, TheImageContentModeFollowsTheIdiomAndTheDevice) {
    auto walkthrough = make(false);
    auto window = showInWindow(walkthrough);
    auto shown = page(*walkthrough, 0);
    auto image = shown->imageView.lock();
    const bool phone = deviceIdiom() == UIUserInterfaceIdiom::phone;
    const bool pad = deviceIdiom() == UIUserInterfaceIdiom::pad;
    const auto portraitMode =
        phone ? UIViewContentMode::scaleAspectFill : UIViewContentMode::scaleAspectFit;
    // The skip comes after the idiom checks, and GTEST_SKIP ends the test for any other idiom.
    if (!phone && !pad) {
        GTEST_SKIP() << "other idioms keep the storyboard's content mode";
    }
    EXPECT_EQ(image->contentMode(), portraitMode);

    UIDevice::current().setOrientation(UIDeviceOrientation::landscapeLeft);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(image->contentMode(), UIViewContentMode::scaleAspectFit);

    // Lying face up with the interface still in landscape: the device is not in landscape.
    UIDevice::current().setOrientation(UIDeviceOrientation::faceUp);
    // The device lies face up, so the size transition makes the choice again, and a phone returns
    // to aspect fill even though the interface stays in landscape.
    window->transitionToSize(UIScreen::main().bounds().size);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(image->contentMode(), portraitMode);
}

}  // namespace
