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

// The platform's share sheet. On a pad it is a popover and needs an anchor. A test
// finishes it with finish(), the stand-in for the user picking an activity or
// cancelling: the sheet is dismissed and the handler then runs.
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

  private:
    std::vector<std::any> items_;
    std::vector<std::string> activities_;
    std::vector<UIActivityType> excluded_;
    CompletionWithItemsHandler handler_;
};
