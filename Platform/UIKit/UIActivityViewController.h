#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "UIKit/UIViewController.h"

using UIActivityType = std::string;

// The platform's share sheet. On a phone a panel at the bottom of the dimmed screen, on a pad a
// popover beside its anchor (which it needs). The panel lists what is shared, one row per
// application activity and "Cancel"; a touch outside the panel cancels too. Each of these
// ends in finish(): the sheet is dismissed and the handler then runs.
class UIActivityViewController : public UIViewController {
  public:
    using CompletionWithItemsHandler = std::function<void(
        const std::optional<UIActivityType>& activityType, bool completed,
        const std::vector<std::any>& returnedItems, const std::shared_ptr<const NSError>& error)>;

    // Application activities are kept by name only.
    explicit UIActivityViewController(std::vector<std::any> activityItems,
                                      std::vector<std::string> applicationActivities = {});

    const std::vector<std::any>& activityItems() const { return items_; }
    const std::vector<std::string>& applicationActivities() const { return activities_; }
    const std::vector<UIActivityType>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<UIActivityType> types) {
        excluded_ = std::move(types);
    }
    const CompletionWithItemsHandler& completionWithItemsHandler() const { return handler_; }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) {
        handler_ = std::move(handler);
    }

    // Answers false, and does nothing, when the sheet is not presented.
    bool finish(std::optional<UIActivityType> activityType, bool completed);

    void loadView() override;
    void viewDidLayoutSubviews() override;
    // The panel that lists the items and the choices, once the view has loaded.
    const std::shared_ptr<UIView>& panel() const { return panel_; }

  private:
    void placePanel();

    std::shared_ptr<UIView> panel_;
    CGFloat panelHeight_ = 0;
    std::vector<std::any> items_;
    std::vector<std::string> activities_;
    std::vector<UIActivityType> excluded_;
    CompletionWithItemsHandler handler_;
};
