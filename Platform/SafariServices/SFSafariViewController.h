#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "UIKit/UIViewController.h"

class UIButton;

// An in-app browser screen on one address. Headless: it keeps the address it shows.
// Its view has a bar with a Done button (accessibility identifier "Done") that
// dismisses the browser, as the person closing it would.
class SFSafariViewController : public UIViewController {
  public:
    explicit SFSafariViewController(URL url) : url_(std::move(url)) {}

    const URL& url() const { return url_; }
    // The Done button, once the view has loaded.
    std::shared_ptr<UIButton> doneButton() const { return doneButton_; }

    void loadView() override;

    void dumpState(std::vector<std::string>& parts) const override;

  private:
    URL url_;
    std::shared_ptr<UIButton> doneButton_;
};
