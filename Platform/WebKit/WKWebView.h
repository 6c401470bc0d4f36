#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIView.h"

class URLSessionTask;
class WKWebView;

// One load that a web view started; identity only, handed back in the delegate's reports.
class WKNavigation {
  public:
    explicit WKNavigation(URLRequest request) : request_(std::move(request)) {}
    const URLRequest& request() const { return request_; }

  private:
    URLRequest request_;
};

// The web view's own errors.
inline constexpr const char* WKErrorDomain = "WKErrorDomain";
// The page could not be shown: it needed more than a page may (its size, the memory or the
// time to read it).
inline constexpr std::int64_t WKErrorWebContentProcessTerminated = 2;

// How a web view is set up; the default configuration is the only one there is.
struct WKWebViewConfiguration {};

// What a web view tells about its loads, always on the main queue, in this order: the
// load started (provisional); the page began to arrive (committed); then either it
// finished, or it failed after it was committed (didFail) or before (didFailProvisional).
// An HTTP error page is a page: it commits and finishes. The page is read whole, so the
// commit comes once the answer is in, just before the end.
class WKNavigationDelegate {
  public:
    virtual ~WKNavigationDelegate() = default;
    virtual void didStartProvisionalNavigation(WKWebView& /*webView*/,
                                               const std::shared_ptr<WKNavigation>& /*nav*/) {}
    virtual void didCommit(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/) {}
    virtual void didFinish(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/) {}
    virtual void didFail(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/,
                         const NSError& /*error*/) {}
    virtual void didFailProvisionalNavigation(WKWebView& /*webView*/,
                                              const std::shared_ptr<WKNavigation>& /*nav*/,
                                              const NSError& /*error*/) {}
};

// A web view. It loads a page over the URL session (redirects followed, TLS peers
// verified), decodes and parses it off the main thread and keeps the page's title and
// readable text, which its dump shows. A plain-text answer is shown as it is. A page that
// costs more to read than a page may fails (didFail, WKErrorWebContentProcessTerminated). The
// navigation delegate is held weakly. Main thread only.
class WKWebView : public UIView {
  public:
    explicit WKWebView(CGRect frame = {}, WKWebViewConfiguration configuration = {});
    ~WKWebView() override;

    const WKWebViewConfiguration& configuration() const { return configuration_; }
    // The scroll view the page scrolls in; whoever lays the page out sets its content size.
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }

    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const {
        return navigationDelegate_.lock();
    }
    void setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& delegate) {
        navigationDelegate_ = delegate;
    }

    // Stops the load under way, if any, and starts this one. The view must be owned by a
    // shared_ptr.
    std::shared_ptr<WKNavigation> load(const URLRequest& request);
    // Stops the load under way; its delegate hears nothing more of it.
    void stopLoading();
    bool isLoading() const { return task_ != nullptr; }

    // The address of the page shown or loading (after redirects once the page arrived).
    const std::optional<URL>& url() const { return url_; }
    // The page's title and readable text; empty until a page finished loading.
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }

    std::string dumpKind() const override { return "WKWebView"; }
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

    struct Load;  // one load, shared with the URL session's side

  private:
    friend struct Load;
    bool isCurrent(const Load& load) const;
    void started(const Load& load);
    void committed(const Load& load);
    void ended(const Load& load);

    WKWebViewConfiguration configuration_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
    std::shared_ptr<WKNavigation> navigation_;
    std::shared_ptr<URLSessionTask> task_;
    std::optional<URL> url_;
    std::string title_;
    std::string text_;
};
