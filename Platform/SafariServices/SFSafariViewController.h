#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "UIKit/UIViewController.h"

class UIButton;
class WKNavigationDelegate;
class WKWebView;

// An in-app browser screen on one address, in full screen: its own bar ("Done", which
// dismisses it, and the page's host) over a web view that loads the page when the view loads.
// A page that cannot be loaded is replaced by a sentence that says why.
class SFSafariViewController : public UIViewController {
  public:
    explicit SFSafariViewController(URL url);

    const URL& url() const { return url_; }
    // The Done button, once the view has loaded.
    std::shared_ptr<UIButton> doneButton() const { return doneButton_; }

    // The web view that shows the page, once the view has loaded.
    std::shared_ptr<WKWebView> webView() const { return webView_; }

    void loadView() override;
    void viewDidLoad() override;

    void dumpState(std::vector<std::string>& parts) const override;

  private:
    URL url_;
    std::shared_ptr<UIButton> doneButton_;
    std::shared_ptr<WKWebView> webView_;
    std::shared_ptr<WKNavigationDelegate> navigationDelegate_;
};
