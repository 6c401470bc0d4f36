#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIViewController.h"

// The bar at the top of a navigation controller: the items of its stack, the top
// one shown. Title text attributes are kept by attribute name.
class UINavigationBar : public UIView {
  public:
    static constexpr CGFloat height = 44;

    using UIView::UIView;

    const std::optional<UIColor>& barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::map<std::string, std::any>& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(std::map<std::string, std::any> attributes) {
        titleAttributes_ = std::move(attributes);
    }

    const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UINavigationItem>> items);
    std::shared_ptr<UINavigationItem> topItem() const {
        return items_.empty() ? nullptr : items_.back();
    }
    std::shared_ptr<UINavigationItem> backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }

    // Gives the top item's bar button items their views in the bar: a system button
    // per item (its title or image, its accessibility identifier, enabled with the
    // item), or the item's custom view; left items from the leading edge, right items
    // from the trailing edge. Without left items, and with an item below the top one, a
    // back button (a chevron and the item below's title) leads. The bar's background and
    // its title, centred (or the top item's title view), are drawn by views of its own.
    // Dumps leave all these out: the bar's line names its title and items.
    void layoutSubviews() override;
    bool dumpsSubview(const UIView& view) const override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    struct ItemView {
        std::weak_ptr<UIBarButtonItem> item;
        std::shared_ptr<UIView> view;
    };
    std::shared_ptr<UIView> viewFor(const std::shared_ptr<UIBarButtonItem>& item,
                                    std::vector<ItemView>& kept);

    void placeBackground();
    void placeTitle(CGFloat leading, CGFloat trailing);
    std::shared_ptr<UIButton> backButton();

    std::vector<ItemView> itemViews_;
    std::shared_ptr<UIView> background_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIView> titleView_;  // the top item's, while shown
    std::shared_ptr<UIButton> backButton_;
    std::optional<UIColor> barTintColor_;
    bool translucent_ = true;
    std::map<std::string, std::any> titleAttributes_;
    std::vector<std::shared_ptr<UINavigationItem>> items_;
};

// A stack of controllers under a navigation bar. The stack's controllers are its
// children (a root given to the constructor becomes one when the navigation
// controller is first used or its view loads); only the top one is on screen with it.
class UINavigationController : public UIViewController {
  public:
    UINavigationController();
    explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> viewControllers,
                            bool animated);
    // A controller already in a stack, or presented, is not pushed.
    void pushViewController(const std::shared_ptr<UIViewController>& viewController, bool animated);
    // None when only the root is left.
    std::shared_ptr<UIViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewController(bool animated);

    std::shared_ptr<UIViewController> topViewController() const {
        return stack_.empty() ? nullptr : stack_.back();
    }
    // What the navigation controller presents, else the top controller.
    std::shared_ptr<UIViewController> visibleViewController() const;

    const std::shared_ptr<UINavigationBar>& navigationBar() const { return navigationBar_; }
    bool isNavigationBarHidden() const { return navigationBar_->isHidden(); }
    void setNavigationBarHidden(bool hidden, bool animated);

    void loadView() override;
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override;

  private:
    // Moves from the `leaving` top to the `arriving` one, with appearance callbacks
    // while the navigation controller is on screen.
    void transition(const std::shared_ptr<UIViewController>& leaving,
                    const std::shared_ptr<UIViewController>& arriving,
                    std::vector<std::shared_ptr<UIViewController>> removed, bool animated,
                    bool arrivingIsNew);
    void adoptStack();
    void layoutContent();
    void updateBar();

    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UINavigationBar> navigationBar_;
};
