#pragma once

#include <string>

#include "UIKit/UIButton.h"
#include "UIKit/UIViewController.h"

// The settings screen: back, About (the walkthrough again) and three web pages. Reached
// through the storyboard; its buttons are wired there.
class SettingVC : public UIViewController {
  public:
    void backPressed(UIButton& sender);
    void aboutButtonPressed(UIButton& sender);
    void contactUsButtonPressed();
    void privacyPolicyButtonPressed();
    void termsConditionButtonPressed();

  private:
    // A new web page screen in a new navigation controller, presented with default styles.
    void openWebPage(const std::string& urlString, const std::string& title);
};
