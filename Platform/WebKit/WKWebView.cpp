#include "WebKit/WKWebView.h"
#include "UIKit/DisplayList.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/HTTPURLResponse.h"
#include "Foundation/URLSession.h"
#include "UIKit/UILabel.h"
#include "WebKit/HTMLReader.h"

namespace {

// The error of a page that costs more to read than a page may.
std::shared_ptr<const NSError> pageTooCostly(const std::string& why,
                                             const std::optional<URL>& url) {
    NSError::UserInfo info;
    info.localizedDescription = "The page could not be shown: " + why + ".";
    if (url) {
        info.values["NSErrorFailingURLStringKey"] = url->absoluteString();
    }
    return std::make_shared<const NSError>(WKErrorDomain, WKErrorWebContentProcessTerminated,
                                           std::move(info));
}

}  // namespace

// One load. Made on the main thread; the session's side fills in the outcome on its
// delegate queue and hands the load to the main queue, which reads it only after that.
struct WKWebView::Load {
    std::weak_ptr<UIView> webView;  // main thread only
    std::shared_ptr<WKNavigation> navigation;

    // Written on the session's delegate queue before the load is handed over.
    bool began = false;
    HTMLPage page;
    std::optional<URL> pageURL;
    std::shared_ptr<const NSError> error;

    // Runs `step` on the web view on the main queue, while it lives.
    template <class Step>
    static void onMain(const std::shared_ptr<Load>& load, Step step) {
        DispatchQueue::main().async([load, step] {
            if (auto view = std::static_pointer_cast<WKWebView>(load->webView.lock())) {
                step(*view, *load);
            }
        });
    }
    static void start(const std::shared_ptr<Load>& load) {
        onMain(load, [](WKWebView& view, const Load& started) { view.started(started); });
    }
    // The session's side: the answer is in. A page whose first bytes arrived began (and
    // commits just before it ends); an error page is a page.
    static void end(const std::shared_ptr<Load>& load, const URLSessionTask& task,
                    const std::optional<std::string>& body,
                    const std::shared_ptr<const URLResponse>& response,
                    const std::shared_ptr<const NSError>& error) {
        load->error = error;
        load->began = !error || task.countOfBytesReceived() > 0;
        if (response) {
            load->pageURL = response->url();
        }
        if (body && !error) {
            std::optional<std::string> contentType;
            if (const auto* http = dynamic_cast<const HTTPURLResponse*>(response.get())) {
                contentType = http->value("Content-Type");
            }
            HTMLReading reading = readPage(*body, contentType);
            if (reading.page) {
                load->page = std::move(*reading.page);
            } else {
                load->error = pageTooCostly(reading.failure, load->pageURL);
            }
        }
        onMain(load, [](WKWebView& view, const Load& ended) {
            if (ended.began) {
                view.committed(ended);
            }
            view.ended(ended);
        });
    }
};

namespace {

// The session every web view loads its pages with; the pages are parsed on its queue.
URLSession& webContentSession() {
    static const std::shared_ptr<URLSession> session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration());
    return *session;
}

}  // namespace

WKWebView::WKWebView(CGRect frame, WKWebViewConfiguration configuration)
    : UIView(frame), configuration_(configuration), scrollView_(std::make_shared<UIScrollView>()) {
    scrollView_->setFrame(bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                     UIViewAutoresizing::flexibleHeight);
    addSubview(scrollView_);
}

WKWebView::~WKWebView() {
    if (task_) {
        task_->cancel();
    }
}

std::shared_ptr<WKNavigation> WKWebView::load(const URLRequest& request) {
    stopLoading();
    navigation_ = std::make_shared<WKNavigation>(request);
    url_ = request.url;

    auto load = std::make_shared<Load>();
    load->webView = weak_from_this();
    load->navigation = navigation_;
    // The task is held weakly by its own completion, which the session keeps until it runs.
    auto task = std::make_shared<std::weak_ptr<URLSessionTask>>();
    task_ = webContentSession().dataTask(
        request, [load, task](const std::optional<std::string>& body,
                              const std::shared_ptr<const URLResponse>& response,
                              const std::shared_ptr<const NSError>& error) {
            if (auto running = task->lock()) {
                Load::end(load, *running, body, response, error);
            }
        });
    *task = task_;
    Load::start(load);
    task_->resume();
    return navigation_;
}

void WKWebView::stopLoading() {
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

bool WKWebView::isCurrent(const Load& load) const {
    return task_ && navigation_ == load.navigation;  // not stopped, nor replaced
}

void WKWebView::started(const Load& load) {
    if (!isCurrent(load)) {
        return;
    }
    if (auto delegate = navigationDelegate()) {
        delegate->didStartProvisionalNavigation(*this, load.navigation);
    }
}

void WKWebView::committed(const Load& load) {
    if (!isCurrent(load)) {
        return;
    }
    title_.clear();
    text_.clear();
    scrollView_->setContentOffset({0, 0});  // a new page starts at its top
    setNeedsDisplay();
    if (auto delegate = navigationDelegate()) {
        delegate->didCommit(*this, load.navigation);
    }
}

void WKWebView::ended(const Load& load) {
    if (!isCurrent(load)) {
        return;
    }
    task_.reset();
    if (!load.error) {
        title_ = load.page.title;
        text_ = load.page.text;
        if (load.pageURL) {
            url_ = load.pageURL;
        }
        setNeedsDisplay();
    }
    auto delegate = navigationDelegate();
    if (!delegate) {
        return;
    }
    if (!load.error) {
        delegate->didFinish(*this, load.navigation);
    } else if (load.began) {
        delegate->didFail(*this, load.navigation, *load.error);
    } else {
        delegate->didFailProvisionalNavigation(*this, load.navigation, *load.error);
    }
}

void WKWebView::dumpState(std::vector<std::string>& parts) const {
    if (url_) {
        parts.push_back("url=" + dumpQuoted(url_->absoluteString()));
    }
    if (isLoading()) {
        parts.emplace_back("loading");
    }
    parts.push_back("title=" + dumpQuoted(title_));
    parts.push_back("text=" + dumpQuoted(text_));
    UIView::dumpState(parts);
}

void WKWebView::describe(DisplayList& list) const {
    list.fill({{0, 0}, bounds().size}, UIColor::white());  // the platform's default page colour
}
