#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

class UIPageViewController;

enum class UIPageViewControllerTransitionStyle { pageCurl, scroll };
enum class UIPageViewControllerNavigationOrientation { horizontal, vertical };
enum class UIPageViewControllerNavigationDirection { forward, reverse };

class UIPageViewControllerDataSource {
  public:
    virtual ~UIPageViewControllerDataSource() = default;
    virtual std::shared_ptr<UIViewController> viewControllerBefore(
        UIPageViewController& pageViewController,
        const std::shared_ptr<UIViewController>& viewController) = 0;
    virtual std::shared_ptr<UIViewController> viewControllerAfter(
        UIPageViewController& pageViewController,
        const std::shared_ptr<UIViewController>& viewController) = 0;
};

class UIPageViewControllerDelegate {
  public:
    virtual ~UIPageViewControllerDelegate() = default;
    virtual void willTransitionTo(
        UIPageViewController& /*pageViewController*/,
        const std::vector<std::shared_ptr<UIViewController>>& /*pendingViewControllers*/) {}
    virtual void didFinishAnimating(
        UIPageViewController& /*pageViewController*/, bool /*finished*/,
        const std::vector<std::shared_ptr<UIViewController>>& /*previousViewControllers*/,
        bool /*transitionCompleted*/) {}
};

// Pages of controllers, one shown at a time (the shown page is its child). The data
// source and the delegate are held weakly. A user's page turn is simulated in two
// steps: beginPageTurn, then completePageTurn or abandonPageTurn.
class UIPageViewController : public UIViewController {
  public:
    using Options = std::map<std::string, std::any>;

    explicit UIPageViewController(UIPageViewControllerTransitionStyle transitionStyle =
                                      UIPageViewControllerTransitionStyle::pageCurl,
                                  UIPageViewControllerNavigationOrientation navigationOrientation =
                                      UIPageViewControllerNavigationOrientation::horizontal,
                                  Options options = {});

    UIPageViewControllerTransitionStyle transitionStyle() const { return transitionStyle_; }
    UIPageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }
    const Options& options() const { return options_; }

    std::shared_ptr<UIPageViewControllerDataSource> dataSource() const {
        return dataSource_.lock();
    }
    void setDataSource(const std::shared_ptr<UIPageViewControllerDataSource>& dataSource) {
        dataSource_ = dataSource;
    }
    std::shared_ptr<UIPageViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIPageViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // The pages shown.
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return shown_; }
    // Shows the pages at once; the completion runs on a later main-queue turn with true.
    // The delegate is not told. An empty list is ignored.
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> viewControllers,
                            UIPageViewControllerNavigationDirection direction, bool animated,
                            std::function<void(bool)> completion = nullptr);

    // Stand-ins for a swipe. beginPageTurn asks the data source for the neighbour in
    // that direction; with none (or a turn already running) nothing happens and it
    // answers false. Otherwise the delegate hears willTransitionTo and the turn waits.
    bool beginPageTurn(UIPageViewControllerNavigationDirection direction);
    bool isTurningPage() const { return pending_ != nullptr; }
    // The pending page becomes the one shown; didFinishAnimating(finished, previous,
    // completed true).
    void completePageTurn();
    // The page shown stays; didFinishAnimating(finished, previous, completed false).
    void abandonPageTurn();

    void loadView() override;
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override {
        return shown_;
    }

  private:
    void layoutContent();
    void show(std::vector<std::shared_ptr<UIViewController>> pages);

    UIPageViewControllerTransitionStyle transitionStyle_;
    UIPageViewControllerNavigationOrientation orientation_;
    Options options_;
    std::weak_ptr<UIPageViewControllerDataSource> dataSource_;
    std::weak_ptr<UIPageViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<UIViewController>> shown_;
    std::shared_ptr<UIViewController> pending_;
};
