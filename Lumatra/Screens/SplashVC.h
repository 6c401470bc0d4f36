#pragma once

#include <memory>
#include <string_view>

#include "App/Edition.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"

// The first screen: the edition's splash image, then, two seconds after the view loaded,
// the onboarding walkthrough presented over it.
class SplashVC : public UIViewController {
  public:
    std::shared_ptr<UIImageView> splashIV;  // outlet

    void viewDidLoad() override;
};

// The name of the edition's splash image asset.
std::string_view splashImageName(Edition edition);
