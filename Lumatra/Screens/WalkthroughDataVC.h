#pragma once

#include <memory>

#include "Screens/WalkthroughModel.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"

// One page of the walkthrough.
class WalkthroughDataVC : public UIViewController {
  public:
    // Outlets.
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> subTitleLabel;
    std::weak_ptr<UIImageView> imageView;
    std::weak_ptr<UIButton> getStartedButton;

    // Set by the walkthrough before the view loads.
    std::shared_ptr<WalkthroughModel> model;

    void viewDidLoad() override;
    void configure();
    void updateImageContentMode();
    void viewWillTransition(
        CGSize size,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override;

    // The last page's button: into the application, or back to settings.
    void getStarted(UIButton& sender);
};
