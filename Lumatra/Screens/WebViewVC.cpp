#include "Screens/WebViewVC.h"

#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"
#include "UI/Services.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

WebViewVC::WebViewVC() : webView(std::make_shared<WKWebView>()) {}

void WebViewVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->addSubview(webView);
    fillSuperview(*webView);

    auto self = std::static_pointer_cast<WebViewVC>(shared_from_this());
    auto done =
        UIBarButtonItem::make(UIBarButtonSystemItem::done, self, &WebViewVC::didTapDoneButton);
    done->setTintColor(Theme::secondaryColor());
    navigationItem()->setRightBarButtonItem(done);

    webView->setNavigationDelegate(self);
    auto url = URL::fromString(urlString.value_or(""));
    if (!url) {
        return;  // an empty page, without overlay
    }
    URLRequest request(*url, URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    Services::showHUD("");
    webView->load(request);
}

void WebViewVC::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Closed while the page loads: the overlay goes with the screen instead of staying up,
    // out of sight, where the next screen's overlay could not show.
    if (webView->isLoading()) {
        webView->stopLoading();
        Services::progressHUD().dismiss(false);
    }
}

void WebViewVC::didTapDoneButton() {
    if (auto navigation = navigationController()) {
        navigation->dismiss(true);
    }
}

void WebViewVC::didFinish(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/) {
    Services::progressHUD().dismiss(true);
}

void WebViewVC::didFail(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/,
                        const NSError& /*error*/) {
    Services::progressHUD().dismiss(true);
}

// The page never began (no connection, unknown host, time-out, untrusted certificate): the
// overlay comes down as for the other failure, so the screen never sits under it.
void WebViewVC::didFailProvisionalNavigation(WKWebView& /*webView*/,
                                             const std::shared_ptr<WKNavigation>& /*nav*/,
                                             const NSError& /*error*/) {
    Services::progressHUD().dismiss(true);
}
