/*
 * Loads pages from a local ContentService into WKWebView. It checks the order of navigation
 * delegate reports, the title and text read from each answer, and the failure codes.
 * RecordingDelegate turns each report into a string and notes whether any arrives off the main
 * thread. loadUntilEnded starts a load and runs the main loop until a finish or failure is
 * recorded. The cases cover redirects, the in-app browser, HTTP error pages, charsets, pages too
 * costly to read, HTTPS with a test certificate authority, dropped connections, failures before
 * commit, and loads that are stopped, released or replaced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/URLSession.h"
#include "SafariServices/SFSafariViewController.h"
#include "TempContainer.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"
#include "WebKit/WKWebView.h"

namespace {

using Response = ContentService::Response;

// Records the reports in order: "start", "commit", "finish", "fail <code>",
// "failProvisional <code>", checking that each comes on the main thread.
class RecordingDelegate : public WKNavigationDelegate {
  public:
    std::vector<std::string> reports;
    // Set as soon as any report comes off the main thread and never cleared, so a single stray
    // report fails the check.
    bool offMain = false;

    void didStartProvisionalNavigation(WKWebView& /*webView*/,
                                       const std::shared_ptr<WKNavigation>& /*nav*/) override {
        record("start");
    }
    void didCommit(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/) override {
        record("commit");
    }
    void didFinish(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/) override {
        record("finish");
    }
    void didFail(WKWebView& /*webView*/, const std::shared_ptr<WKNavigation>& /*nav*/,
                 const NSError& error) override {
        record("fail " + std::to_string(error.code()));
    }
    void didFailProvisionalNavigation(WKWebView& /*webView*/,
                                      const std::shared_ptr<WKNavigation>& /*nav*/,
                                      const NSError& error) override {
        record("failProvisional " + std::to_string(error.code()));
    }

    // A load has ended once its last report is a finish or either kind of failure. A last report
    // of start or commit means it is still under way, and no reports mean it has not begun.
    bool ended() const {
        return !reports.empty() && reports.back() != "start" && reports.back() != "commit";
    }

  private:
    void record(std::string report) {
        offMain = offMain || !MainRunLoop::isMainThread();
        reports.push_back(std::move(report));
    }
};

class WebViewTest : public testing::Test {
  protected:
    // The test CA bundle is process-wide, so each test sets it back to none.
    void TearDown() override { URLSession::setTestCABundle(std::nullopt); }

    // Loads `url` in a fresh web view and waits (bounded) for the load to end.
    std::shared_ptr<WKWebView> loadUntilEnded(const std::string& url) {
        auto webView = std::make_shared<WKWebView>();
        // delegate_ is read at call time, so a test may swap in a subclass before calling.
        webView->setNavigationDelegate(delegate_);
        webView->load(URLRequest(*URL::fromString(url)));
        EXPECT_TRUE(webView->isLoading());
        // Runs the main loop for up to 30 seconds until the delegate reports an end. A timeout
        // fails the test but still returns the view.
        EXPECT_TRUE(MainRunLoop::runUntil([this] { return delegate_->ended(); }, 30));
        EXPECT_FALSE(delegate_->offMain);
        return webView;
    }

    TempContainer container_;
    // Shared by every load in a test, so tests clear reports between loads.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(WebViewTest, LoadsAPageFollowingRedirectsAndKeepsItsTitleAndText) {
    ContentService service;
    service.serve("contact",
                  Response::html("<html><head><title>Contact Us</title></head>"
                                 "<body><h1>Write to us</h1><p>Any time.</p></body></html>"));
    // A 302 answer served at old-contact, whose Location names the contact page.
    Response moved;
    moved.status = 302;
    moved.headers = {{"Location", service.url("contact")}};
    service.serve("old-contact", moved);

    auto webView = loadUntilEnded(service.url("old-contact"));
    // The redirect adds no reports of its own, so there is just one start, commit and finish.
    EXPECT_EQ(delegate_->reports, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_FALSE(webView->isLoading());
    EXPECT_EQ(webView->title(), "Contact Us");
    EXPECT_EQ(webView->text(), "Write to us\nAny time.");
    ASSERT_TRUE(webView->url().has_value());
    // The view's url is the one redirected to, not the one that was loaded.
    EXPECT_EQ(webView->url()->absoluteString(), service.url("contact"));
    // The web view's dump line carries its title and text, with the newline escaped.
    EXPECT_NE(dumpHierarchy(*webView).find("title=\"Contact Us\" text=\"Write to us\\nAny time.\""),
              std::string::npos);
}

// The in-app browser covers the screen that opened it with its own bar and the page, and its
// one Done gives that screen back.
TEST_F(WebViewTest, TheInAppBrowserShowsThePageUnderItsOwnBarAndDoneLeavesIt) {
    ContentService service;
    service.serve("channel", Response::html("<title>Channel</title><p>Forty lessons.</p>"));
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    auto links = std::make_shared<UIViewController>();
    auto linksDone = std::make_shared<UIButton>(CGRect{300, 0, 80, 44});
    linksDone->setTitle("Done", UIControlState::normal);
    linksDone->setAccessibilityIdentifier("linksDone");
    links->view()->addSubview(linksDone);
    window->setRootViewController(links);
    window->makeKeyAndVisible();
    // Lets the work queued by showing the window run before anything is presented over it.
    MainRunLoop::runUntilIdle();

    auto browser =
        std::make_shared<SFSafariViewController>(*URL::fromString(service.url("channel")));
    links->present(browser, true);
    MainRunLoop::runUntilIdle();
    const auto page = browser->webView();
    // The page loads asynchronously, so the test waits up to 30 seconds for loading to stop.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !page->isLoading(); }, 30));
    EXPECT_EQ(page->text(), "Forty lessons.");
    EXPECT_EQ(page->window(), window);
    // The browser's bar shows the host of the page, here the local service's address.
    EXPECT_EQ(
        std::dynamic_pointer_cast<UILabel>(window->viewWithAccessibilityIdentifier("hostLabel"))
            ->text(),
        "127.0.0.1");
    EXPECT_EQ(linksDone->window(), nullptr) << "nothing of the screen behind is on screen";

    EXPECT_EQ(window->viewWithAccessibilityIdentifier("failureLabel"), nullptr);

    // Tapping the browser's Done dismisses it, leaving links with nothing presented.
    ASSERT_TRUE(window->tapView("doneButton"));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(links->presentedViewController(), nullptr);
    EXPECT_TRUE(window->tapView("linksDone")) << "the screen behind takes touches again";

    // A page that cannot be reached says so instead of staying blank.
    auto failed = std::make_shared<SFSafariViewController>(
        *URL::fromString("http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/"));
    links->present(failed, true);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !failed->webView()->isLoading(); }, 30));
    const auto why =
        std::dynamic_pointer_cast<UILabel>(window->viewWithAccessibilityIdentifier("failureLabel"));
    ASSERT_NE(why, nullptr);
    // rfind from position 0 acts as a starts-with test: the message opens with the fixed line and
    // may add a reason after it.
    EXPECT_EQ(why->text().rfind("The page cannot be opened.\n", 0), 0U) << why->text();
    window->setRootViewController(nullptr);
}

TEST_F(WebViewTest, AnHTTPErrorPageIsAPageThatFinishes) {
    ContentService service;
    // Served with status 404; an error status still gives a finished page with its own title and
    // text.
    service.serve("gone", Response::html("<title>Not Found</title><p>No such page.</p>", 404));
    auto webView = loadUntilEnded(service.url("gone"));
    EXPECT_EQ(delegate_->reports, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(webView->title(), "Not Found");
    EXPECT_EQ(webView->text(), "No such page.");
}

TEST_F(WebViewTest, ReadsAnswersByTheirTypeAndCharset) {
    ContentService service;
    // The body bytes are Latin-1 and the header says so, so the view must decode them into Unicode
    // text.
    Response latin1 = Response::html(
        "<title>Caf\xE9</title><p>cr\xE8me br\xFBl\xE9"
        "e</p>");
    latin1.contentType = "text/html; charset=ISO-8859-1";
    service.serve("menu", latin1);
    Response plain = Response::html("<p>not a paragraph</p>\n  two spaces in\n");
    // Served as text/plain, so its markup stays literal and its trailing newline is dropped.
    plain.contentType = "text/plain";
    service.serve("notes.txt", plain);

    auto page = loadUntilEnded(service.url("menu"));
    EXPECT_EQ(page->title(), "Caf\u00e9");
    EXPECT_EQ(page->text(),
              "cr\u00e8me br\u00fbl\u00e9"
              "e");
    // delegate_ is shared by both loads, so its reports are cleared before the second one.
    delegate_->reports.clear();
    auto text = loadUntilEnded(service.url("notes.txt"));
    EXPECT_EQ(delegate_->reports, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(text->text(), "<p>not a paragraph</p>\n  two spaces in");
}

TEST_F(WebViewTest, APageThatCostsTooMuchFailsAndTheProcessLives) {
    ContentService service;
    // Each formatting element left open is cloned into every later paragraph.
    std::string hostile = "<title>Trap</title><p>";
    for (int i = 0; i < 1000; ++i) {
        hostile += "<b id=" + std::to_string(i) + ">";
    }
    for (int i = 0; i < 2000; ++i) {
        hostile += "</p><p>x";
    }
    service.serve("trap", Response::html(hostile));

    // Keeps the error's domain and description, then forwards to the base class so the report is
    // still recorded.
    struct FailureDelegate : RecordingDelegate {
        std::string domain;
        std::string description;
        void didFail(WKWebView& webView, const std::shared_ptr<WKNavigation>& nav,
                     const NSError& error) override {
            domain = error.domain();
            description = error.localizedDescription();
            RecordingDelegate::didFail(webView, nav, error);
        }
    };
    auto failures = std::make_shared<FailureDelegate>();
    // Assigned before loadUntilEnded, which hands delegate_ to the view and waits on it.
    delegate_ = failures;
    auto webView = loadUntilEnded(service.url("trap"));
    // The answer commits before reading fails, so the failure comes as fail rather than
    // failProvisional, carrying the terminated web content process code.
    EXPECT_EQ(
        delegate_->reports,
        (std::vector<std::string>{"start", "commit",
                                  "fail " + std::to_string(WKErrorWebContentProcessTerminated)}));
    EXPECT_EQ(failures->domain, WKErrorDomain);
    // It asks for more memory than a page may use; a slow build (a sanitizer's) may reach the
    // time a page may take first. Either way the description says which bound it passed.
    EXPECT_TRUE(failures->description.find("memory") != std::string::npos ||
                failures->description.find("longer to read") != std::string::npos)
        << failures->description;
    // A failed read leaves no title and no text.
    EXPECT_EQ(webView->title(), "");
    EXPECT_EQ(webView->text(), "");
}

TEST_F(WebViewTest, OverHTTPSWithATrustedCertificate) {
    ContentService service(ContentService::Scheme::https);
    service.serve("terms", Response::html("<title>Terms</title><p>Be kind.</p>"));
    // Trusts the service's test CA for this load; TearDown resets it afterwards.
    URLSession::setTestCABundle(ContentService::caFile());
    auto webView = loadUntilEnded(service.url("terms"));
    EXPECT_EQ(delegate_->reports, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(webView->text(), "Be kind.");
}

TEST_F(WebViewTest, AConnectionDroppedAfterTheFirstBytesFailsAfterThePageBegan) {
    ContentService service;
    Response response = Response::html("<title>Long</title><p>" + std::string(20000, 'x'));
    // The server closes after 64 bytes of a body over 20000 bytes long, which is after the page
    // has committed.
    response.dropAfter = 64;
    service.serve("long", response);
    auto webView = loadUntilEnded(service.url("long"));
    EXPECT_EQ(delegate_->reports,
              (std::vector<std::string>{
                  "start", "commit", "fail " + std::to_string(NSURLErrorNetworkConnectionLost)}));
    // No title is kept from the part that did arrive.
    EXPECT_EQ(webView->title(), "");
}

TEST_F(WebViewTest, FailuresBeforeThePageBegan) {
    ContentService service(ContentService::Scheme::https);
    service.serve("privacy", Response::html("<title>Privacy</title>"));
    struct Case {
        std::string url;
        std::optional<std::filesystem::path> ca;
        std::int64_t code;
    };
    // Each case fails before commit. A name under .invalid never resolves, the untrusted CA
    // rejects the service's certificate, and the unused port refuses the connection.
    for (const Case& c :
         {Case{"http://no-such-host.invalid/privacy", std::nullopt, NSURLErrorCannotFindHost},
          Case{service.url("privacy"), ContentService::untrustedCAFile(),
               NSURLErrorServerCertificateHasUnknownRoot},
          Case{"http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/",
               std::nullopt, NSURLErrorCannotConnectToHost}}) {
        SCOPED_TRACE(c.url);
        // Sets or clears the CA for each case, since the bundle persists between loads.
        URLSession::setTestCABundle(c.ca);
        delegate_->reports.clear();
        auto webView = loadUntilEnded(c.url);
        EXPECT_EQ(delegate_->reports,
                  (std::vector<std::string>{"start", "failProvisional " + std::to_string(c.code)}));
        EXPECT_FALSE(webView->isLoading());
    }
}

TEST_F(WebViewTest, AStoppedOrReleasedLoadReportsNothingMore) {
    ContentService service;
    Response stalled = Response::html("<title>Slow</title><p>" + std::string(5000, 'y'));
    // The server stops after 16 bytes and holds the connection open until releaseStalls is called.
    stalled.stallAfter = 16;
    service.serve("slow", stalled);

    auto stopped = std::make_shared<WKWebView>();
    stopped->setNavigationDelegate(delegate_);
    stopped->load(URLRequest(*URL::fromString(service.url("slow"))));
    // Waits until the server has received the request, then runs the loop so the start report is
    // delivered.
    ASSERT_TRUE(service.waitForRequests(1));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(delegate_->reports, std::vector<std::string>{"start"});
    // stopLoading ends the load at once, without any failure report.
    stopped->stopLoading();
    EXPECT_FALSE(stopped->isLoading());

    auto released = std::make_shared<WKWebView>();
    auto other = std::make_shared<RecordingDelegate>();
    released->setNavigationDelegate(other);
    released->load(URLRequest(*URL::fromString(service.url("slow"))));
    ASSERT_TRUE(service.waitForRequests(2));
    // Releases the view while its load is still stalled on the server.
    released.reset();

    // Lets both stalled answers continue. The 0.5-second run, whose condition is never true, gives
    // them time to arrive, yet neither delegate hears anything more.
    service.releaseStalls();
    MainRunLoop::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(delegate_->reports, std::vector<std::string>{"start"});
    EXPECT_TRUE(other->reports.empty());
}

TEST_F(WebViewTest, ANewLoadReplacesTheOneUnderWay) {
    ContentService service;
    Response stalled = Response::html("<title>First</title>");
    // Delays the first answer, so the second load starts while the first is still under way.
    stalled.delay = 5;
    service.serve("first", stalled);
    service.serve("second", Response::html("<title>Second</title>"));
    auto webView = std::make_shared<WKWebView>();
    webView->setNavigationDelegate(delegate_);
    webView->load(URLRequest(*URL::fromString(service.url("first"))));
    // The second load replaces the first: there is one start, commit and finish, and the title is
    // the second page's.
    webView->load(URLRequest(*URL::fromString(service.url("second"))));
    ASSERT_TRUE(MainRunLoop::runUntil([this] { return delegate_->ended(); }, 30));
    EXPECT_EQ(delegate_->reports, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(webView->title(), "Second");
}

}  // namespace
