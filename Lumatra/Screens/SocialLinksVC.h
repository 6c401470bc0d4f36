#pragma once

#include "UIKit/UIButton.h"
#include "UIKit/UIViewController.h"

// The author's four pages: each tap logs its analytics event, then opens the page in an
// in-app Safari screen. Reached through the storyboard from the author screen.
class SocialLinksVC : public UIViewController {
  public:
    void backPressed(UIButton& sender);
    void youtubeButtonPressed(UIButton& sender);
    void instagramPolicyButtonPressed(UIButton& sender);
    void websiteButtonPressed(UIButton& sender);
    void musicButtonPressed(UIButton& sender);

  private:
    void openLink(std::string_view eventSuffix, const char* address);
};
