#include "WebKit/WKWebView.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "Dispatch/Dispatch.h"
#include "Foundation/URLSession.h"
#include "UIKit/UILabel.h"
#include "WebKit/HTMLReader.h"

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
    // Session side: the page's first bytes are here (once per load).
    static void begin(const std::shared_ptr<Load>& load) {
        if (load->began) {
            return;
        }
        load->began = true;
        onMain(load, [](WKWebView& view, const Load& begun) { view.committed(begun); });
    }
    // Session side: the load is over, its outcome filled in.
    static void end(const std::shared_ptr<Load>& load) {
        onMain(load, [](WKWebView& view, const Load& ended) { view.ended(ended); });
    }
    static void start(const std::shared_ptr<Load>& load) {
        onMain(load, [](WKWebView& view, const Load& started) { view.started(started); });
    }
};

namespace {

using Load = WKWebView::Load;

// The session's delegate for every web view's loads: a page arrives as a download, so its
// first bytes tell that it began and the whole file is parsed off the main thread.
class PageLoader final : public URLSessionDownloadDelegate {
  public:
    void add(std::uint64_t taskIdentifier, std::shared_ptr<Load> load) {
        std::lock_guard lock(mutex_);
        loads_[taskIdentifier] = std::move(load);
    }

    void didWriteData(URLSession& /*session*/, URLSessionDownloadTask& task,
                      std::int64_t /*bytesWritten*/, std::int64_t /*totalBytesWritten*/,
                      std::int64_t /*totalBytesExpectedToWrite*/) override {
        if (auto load = find(task)) {
            Load::begin(load);
        }
    }

    void didFinishDownloadingTo(URLSession& /*session*/, URLSessionDownloadTask& task,
                                const URL& location) override {
        auto load = find(task);
        if (!load) {
            return;
        }
        std::ifstream file(location.path(), std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        load->page = readHTML(contents.view());
        if (auto response = task.response()) {
            load->pageURL = response->url();
        }
        Load::begin(load);  // an empty page begins as it ends
    }

    void didCompleteWithError(URLSession& /*session*/, URLSessionTask& task,
                              const std::shared_ptr<const NSError>& error) override {
        std::shared_ptr<Load> load;
        {
            std::lock_guard lock(mutex_);
            auto found = loads_.find(task.taskIdentifier());
            if (found == loads_.end()) {
                return;
            }
            load = std::move(found->second);
            loads_.erase(found);
        }
        load->error = error;
        Load::end(load);
    }

  private:
    std::shared_ptr<Load> find(const URLSessionTask& task) {
        std::lock_guard lock(mutex_);
        auto found = loads_.find(task.taskIdentifier());
        return found == loads_.end() ? nullptr : found->second;
    }

    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Load>> loads_;
};

struct WebContent {
    std::shared_ptr<PageLoader> loader = std::make_shared<PageLoader>();
    std::shared_ptr<URLSession> session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), loader);
};

WebContent& webContent() {
    static WebContent instance;
    return instance;
}

}  // namespace

WKWebView::WKWebView(CGRect frame, WKWebViewConfiguration configuration)
    : UIView(frame), configuration_(configuration) {}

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
    WebContent& content = webContent();
    auto task = content.session->downloadTask(request);
    content.loader->add(task->taskIdentifier(), load);
    task_ = task;
    Load::start(load);
    task->resume();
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
