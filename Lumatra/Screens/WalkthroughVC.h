#pragma once

#include <memory>
#include <vector>

#include "Screens/WalkthroughModel.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPageControl.h"
#include "UIKit/UIPageViewController.h"
#include "UIKit/UIViewController.h"

// The onboarding walkthrough: the edition's pages in a page view controller, with the
// edition's title and a page control in front of them.
class WalkthroughVC : public UIViewController,
                      public UIPageViewControllerDataSource,
                      public UIPageViewControllerDelegate {
  public:
    // Outlets.
    std::weak_ptr<UIPageControl> pageControl;
    std::weak_ptr<UIView> topView;
    std::weak_ptr<UILabel> titleLabel;

    std::vector<std::shared_ptr<UIViewController>> viewControllers;
    std::shared_ptr<UIPageViewController> pageController;
    long currentPageIndex = 0;
    // Set by the opener before the view loads: the last page then leads back to settings.
    bool isComingFromSettingsScreen = false;
    std::vector<std::shared_ptr<WalkthroughModel>> dataSource;

    void viewDidLoad() override;
    void setupPageController();

    std::shared_ptr<UIViewController> viewControllerBefore(
        UIPageViewController& pageViewController,
        const std::shared_ptr<UIViewController>& viewController) override;
    std::shared_ptr<UIViewController> viewControllerAfter(
        UIPageViewController& pageViewController,
        const std::shared_ptr<UIViewController>& viewController) override;
    void didFinishAnimating(UIPageViewController& pageViewController, bool finished,
                            const std::vector<std::shared_ptr<UIViewController>>& previous,
                            bool transitionCompleted) override;

  private:
    // The page screen's position in viewControllers, or -1.
    long indexOf(const std::shared_ptr<UIViewController>& viewController) const;
};

// Presents the walkthrough from the storyboard "OnBoarding" over `presenter`: full screen,
// cross-dissolving, animated.
void presentWalkthrough(UIViewController& presenter, bool isComingFromSettingsScreen);
