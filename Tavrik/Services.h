#pragma once

#include <memory>

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIViewController.h"

// Internal: the framework's base view controller, with a place for an activity indicator.
// Nothing in the framework shows it; the indicator is empty until a subclass sets one.
// In a namespace of its own: the application has an unrelated type of the same name.
namespace tavrik {

class Services : public UIViewController {
  public:
    Services();
    ~Services() override;

    std::shared_ptr<UIActivityIndicatorView> activityView;
};

}  // namespace tavrik
