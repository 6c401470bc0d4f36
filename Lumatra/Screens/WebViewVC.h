#pragma once

#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIViewController.h"
#include "WebKit/WKWebView.h"

// A web page under a navigation bar with its title and a Done button; the progress overlay
// covers the page while it loads.
class WebViewVC : public UIViewController, public WKNavigationDelegate {
  public:
    WebViewVC();

    std::shared_ptr<WKWebView> webView;
    // Set by the opener before the view loads.
    std::optional<std::string> urlString;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void didTapDoneButton();

    void didFinish(WKWebView& webView, const std::shared_ptr<WKNavigation>& navigation) override;
    void didFail(WKWebView& webView, const std::shared_ptr<WKNavigation>& navigation,
                 const NSError& error) override;
    void didFailProvisionalNavigation(WKWebView& webView,
                                      const std::shared_ptr<WKNavigation>& navigation,
                                      const NSError& error) override;
};
