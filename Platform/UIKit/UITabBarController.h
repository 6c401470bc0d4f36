#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "UIKit/UIViewController.h"

class UITabBar : public UIView {
  public:
    static constexpr CGFloat height = 49;
    using UIView::UIView;
};

// Tabs of controllers; all are its children, only the selected one is on screen.
class UITabBarController : public UIViewController {
  public:
    UITabBarController();

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return tabs_; }
    // Selects the first tab (none when the list is empty).
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> viewControllers,
                            bool animated);
    std::size_t selectedIndex() const { return selected_; }
    // An index past the tabs is ignored.
    void setSelectedIndex(std::size_t index);
    std::shared_ptr<UIViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<UIViewController>& viewController);

    const std::shared_ptr<UITabBar>& tabBar() const { return tabBar_; }

    void loadView() override;
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override;

  private:
    void layoutContent();

    std::vector<std::shared_ptr<UIViewController>> tabs_;
    std::size_t selected_ = 0;
    std::shared_ptr<UITabBar> tabBar_;
};
