/*
 * Runs the onboarding as a paged screen. presentWalkthrough presents it full screen, viewDidLoad
 * builds the edition's page models, and setupPageController makes one page per model and embeds a
 * horizontally scrolling page view. The page view's callbacks walk this fixed list of pages by
 * position and keep the page dots in step. viewControllers and dataSource are built together with
 * equal length, and the paging callbacks rely on that.
 */
#include "Screens/WalkthroughVC.h"

#include "Screens/WalkthroughDataVC.h"
#include "UIKit/UIStoryboard.h"

void presentWalkthrough(UIViewController& presenter, bool isComingFromSettingsScreen) {
    auto walkthrough = UIStoryboard::named("OnBoarding")
                           ->instantiateViewController<WalkthroughVC>("WalkthroughVC");
    walkthrough->setModalTransitionStyle(UIModalTransitionStyle::crossDissolve);
    walkthrough->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    // Set before presenting, because viewDidLoad builds the pages from this flag.
    walkthrough->isComingFromSettingsScreen = isComingFromSettingsScreen;
    presenter.present(walkthrough, true);
}

void WalkthroughVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The pages must exist before setupPageController, which makes one page per model.
    dataSource = walkthroughPages(currentEdition(), isComingFromSettingsScreen);
    setupPageController();
    if (auto label = titleLabel.lock()) {
        label->setText(std::string(editionTitle(currentEdition())));
    }
}

void WalkthroughVC::setupPageController() {
    // shared_from_this needs this controller to be owned by a shared_ptr. The page view controller
    // gets it as delegate and data source.
    auto self = std::static_pointer_cast<WalkthroughVC>(shared_from_this());
    pageController = std::make_shared<UIPageViewController>(
        UIPageViewControllerTransitionStyle::scroll,
        UIPageViewControllerNavigationOrientation::horizontal);
    pageController->setDelegate(self);
    pageController->setDataSource(self);

    auto storyboard = UIStoryboard::named("OnBoarding");
    std::vector<std::shared_ptr<UIViewController>> pages;
    for (const auto& pageModel : dataSource) {
        auto page = storyboard->instantiateViewController<WalkthroughDataVC>("WalkthroughDataVC");
        page->model = pageModel;
        pages.push_back(page);
    }
    viewControllers = pages;
    // With no pages, nothing is embedded and the page control keeps its storyboard count.
    if (viewControllers.empty()) {
        return;
    }
    pageController->setViewControllers({viewControllers.front()},
                                       UIPageViewControllerNavigationDirection::forward, true);
    if (auto control = pageControl.lock()) {
        control->setNumberOfPages(static_cast<long>(viewControllers.size()));
    }

    // Containment in the platform's order; addChild announces the move itself.
    pageController->removeFromParent();
    addChild(pageController);
    view()->addSubview(pageController->view());
    pageController->didMove(self);
    view()->layoutIfNeeded();

    // The page view was added last and covers the header and the dots, so these calls put them
    // back on top.
    if (auto top = topView.lock()) {
        view()->bringSubviewToFront(top);
    }
    if (auto control = pageControl.lock()) {
        view()->bringSubviewToFront(control);
    }
}

// Pages are matched by pointer identity, and -1 means the controller is not one of these pages.
long WalkthroughVC::indexOf(const std::shared_ptr<UIViewController>& viewController) const {
    for (std::size_t i = 0; i < viewControllers.size(); ++i) {
        if (viewControllers[i] == viewController) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

std::shared_ptr<UIViewController> WalkthroughVC::viewControllerBefore(
    UIPageViewController& /*pageViewController*/,
    const std::shared_ptr<UIViewController>& viewController) {
    const long index = indexOf(viewController);
    if (index <= 0) {
        return nullptr;  // not found, or the first page
    }
    return viewControllers[static_cast<std::size_t>(index - 1)];
}

std::shared_ptr<UIViewController> WalkthroughVC::viewControllerAfter(
    UIPageViewController& /*pageViewController*/,
    const std::shared_ptr<UIViewController>& viewController) {
    const long index = indexOf(viewController);
    // Example with two pages: for index 1, index + 1 is 2, which is not below dataSource.size() of
    // 2, so there is no next page.
    if (index < 0 || static_cast<std::size_t>(index + 1) >= dataSource.size()) {
        return nullptr;  // not found, or the last page
    }
    return viewControllers[static_cast<std::size_t>(index + 1)];
}

void WalkthroughVC::didFinishAnimating(
    UIPageViewController& pageViewController, bool /*finished*/,
    const std::vector<std::shared_ptr<UIViewController>>& /*previous*/,
    bool /*transitionCompleted*/) {
    // Completed or abandoned, the page control follows the page on screen.
    const auto& shown = pageViewController.viewControllers();
    if (shown.empty()) {
        return;
    }
    if (auto control = pageControl.lock()) {
        // The last controller the page view shows is taken as the current page, and its position
        // becomes the highlighted dot.
        control->setCurrentPage(indexOf(shown.back()));
    }
}
