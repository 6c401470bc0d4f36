#pragma once

#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "UIKit/UIViewController.h"

// An in-app browser screen on one address. Headless: it keeps the address it shows.
class SFSafariViewController : public UIViewController {
  public:
    explicit SFSafariViewController(URL url) : url_(std::move(url)) {}

    const URL& url() const { return url_; }

    void dumpState(std::vector<std::string>& parts) const override;

  private:
    URL url_;
};
