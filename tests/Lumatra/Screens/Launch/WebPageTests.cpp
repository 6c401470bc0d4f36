/*
 * Drives the web page screen against a live local content service and checks the shared progress
 * overlay around each load. Each test's fixture presents a plain view controller in a window.
 * `open` wraps a new page in a navigation controller, presents it over that presenter and runs the
 * loop to idle. Tests then wait for the load or tap Done. The overlay is one shared object read
 * from Services, so a test must let its hide animation run (`waitForTheLoad` advances one second)
 * before checking that it came down. TearDown clears the test CA bundle so that one test's trust
 * setting cannot reach the next.
 */
#include <memory>
#include <optional>
#include <string>

#include "ContentService.h"
#include "Facilities/ProgressHUD.h"
#include "Foundation/URLSession.h"
#include "LaunchTestSupport.h"
#include "Screens/WebViewVC.h"
#include "UI/Services.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

namespace {

using Response = ContentService::Response;

// Whether `view` is `ancestor` or lies inside it.
bool isWithin(std::shared_ptr<UIView> view, const UIView& ancestor) {
    // Walks up the superview chain and compares by address; a null view ends the walk with false.
    for (; view; view = view->superview()) {
        if (view.get() == &ancestor) {
            return true;
        }
    }
    return false;
}

class WebPage : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        presenter_ = std::make_shared<UIViewController>();
        // The window is kept so that tests can dump it and hit-test points in it.
        window_ = showInWindow(presenter_);
    }
    void TearDown() override {
        // The first test sets a CA bundle on each pass; clearing it here keeps that setting from
        // leaking into later tests.
        URLSession::setTestCABundle(std::nullopt);
        ScreenTest::TearDown();
    }

    // Opens the page as the settings screen does.
    std::shared_ptr<WebViewVC> open(std::optional<std::string> address) {
        auto page = std::make_shared<WebViewVC>();
        page->urlString = std::move(address);
        page->setTitle("Privacy Policy");
        presenter_->present(std::make_shared<UINavigationController>(page), true);
        // Running to idle finishes the presentation, so the page's view is loaded and its load has
        // begun before the caller checks the overlay.
        MainRunLoop::runUntilIdle();
        return page;
    }

    // Waits (bounded) for the page's load to end, then lets the overlay's animations run.
    static void waitForTheLoad(const WebViewVC& page) {
        // The wait is bounded by the second argument; a timeout fails the expectation instead of
        // hanging the run.
        EXPECT_TRUE(MainRunLoop::runUntil([&page] { return !page.webView->isLoading(); }, 30));
        // Advancing the clock lets the overlay's hide animation end, so `overlayIsDown` can see it
        // taken off its superview.
        MainRunLoop::advance(1);
    }

    static bool overlayIsOver(const UIViewController& screen) {
        const ProgressHUD& hud = Services::progressHUD();
        // Being visible is not enough: the overlay must sit in this screen's own view and not in
        // another screen's.
        return hud.isVisible() && hud.superview() == screen.viewIfLoaded();
    }
    static bool overlayIsDown() {
        const ProgressHUD& hud = Services::progressHUD();
        // Both conditions must hold: hidden state and removal from the view tree.
        return hud.state() == ProgressHUD::State::hidden && hud.superview() == nullptr;
    }

    std::shared_ptr<UIViewController> presenter_;
    std::shared_ptr<UIWindow> window_;
};

// Whatever the outcome, the overlay that covered the page while it loaded comes down, and
// no message is shown.
TEST_F(WebPage, TheOverlayComesDownHoweverTheLoadEnds) {
    ContentService http;
    ContentService https(ContentService::Scheme::https);
    http.serve("privacy", Response::html("<title>Privacy Policy</title><h1>Privacy</h1><p>We keep "
                                         "nothing.</p>"));
    http.serve("gone", Response::html("<title>Not Found</title><p>No such page.</p>", 404));
    // The body is far longer than `dropAfter`, so the connection is cut mid-page and the case
    // expects an empty title and text.
    Response dropped = Response::html("<title>Cut</title><p>" + std::string(20000, 'z'));
    dropped.dropAfter = 64;
    http.serve("dropped", dropped);
    https.serve("secure", Response::html("<title>Secure</title>"));

    struct Case {
        std::string address;
        std::optional<std::filesystem::path> ca;
        std::string title;
        std::string text;
    };
    for (const Case& c : {
             // Each case gives an address, the CA bundle to trust (nullopt keeps the default), and
             // the expected title and text. The untrusted CA makes the secure page fail and show
             // nothing; the service's own CA lets it load as "Secure".
             Case{http.url("privacy"), std::nullopt, "Privacy Policy", "Privacy\nWe keep nothing."},
             Case{http.url("gone"), std::nullopt, "Not Found", "No such page."},
             Case{http.url("dropped"), std::nullopt, "", ""},
             Case{"http://no-such-host.invalid/privacy", std::nullopt, "", ""},
             Case{https.url("secure"), ContentService::untrustedCAFile(), "", ""},
             Case{https.url("secure"), ContentService::caFile(), "Secure", ""},
         }) {
        SCOPED_TRACE(c.address);
        // Set before `open` so the page's load uses it.
        URLSession::setTestCABundle(c.ca);
        auto page = open(c.address);
        // Checked at once, while the show animation still runs, so even a fast load cannot have
        // hidden the overlay yet.
        EXPECT_TRUE(overlayIsOver(*page));  // up until its show animation ends, at least
        waitForTheLoad(*page);
        EXPECT_TRUE(overlayIsDown());
        // Even a 404, a cut connection or a bad host presents nothing over the page.
        EXPECT_EQ(page->presentedViewController(), nullptr);  // no message
        EXPECT_EQ(page->webView->title(), c.title);
        EXPECT_EQ(page->webView->text(), c.text);
        // Only a loaded title is looked for in the window dump.
        if (!c.title.empty()) {
            EXPECT_NE(dumpWindow(*window_).find("title=\"" + c.title + "\""), std::string::npos);
        }
        page->navigationItem()->rightBarButtonItem()->tap();
        MainRunLoop::runUntilIdle();
        // ASSERT ends the loop if the page stays up, so later cases never present over a stuck
        // screen.
        ASSERT_EQ(presenter_->presentedViewController(), nullptr);
    }
}

// The page fills the screen under the bar; the overlay covers the page but not the bar.
TEST_F(WebPage, TheOverlayCoversThePageButNotTheBar) {
    ContentService service;
    Response slow = Response::html("<title>Slow</title>");
    // A stall after 0 holds the response until `releaseStalls`, so the load and the overlay last
    // through the checks.
    slow.stallAfter = 0;
    service.serve("slow", slow);
    auto page = open(service.url("slow"));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(page->webView->frame(), page->view()->bounds());

    auto navigation = page->navigationController();
    const CGRect bar = navigation->navigationBar()->convertRectTo(
        navigation->navigationBar()->bounds(), window_.get());
    const CGRect content = page->view()->convertRectTo(page->view()->bounds(), window_.get());
    // Hit-tests 20 in from the bar's left edge at half its height, and 10 below the top of the
    // content at its centre. Walking up from each hit view shows whether the overlay owns it.
    auto inBar = window_->hitTest({bar.origin.x + 20, bar.origin.y + bar.size.height / 2}, nullptr);
    auto inPage = window_->hitTest(
        {content.origin.x + content.size.width / 2, content.origin.y + 10}, nullptr);
    EXPECT_FALSE(isWithin(inBar, Services::progressHUD()));
    EXPECT_TRUE(isWithin(inPage, Services::progressHUD()));
    service.releaseStalls();
}

// Done stays usable while the page loads; the overlay goes with the screen, and the next
// page shows its own.
TEST_F(WebPage, DoneDuringTheLoadClosesThePage) {
    ContentService service;
    Response slow = Response::html("<title>Slow</title>");
    slow.stallAfter = 0;
    service.serve("slow", slow);
    // Held weakly so the test can prove that the page is freed once it is closed.
    std::weak_ptr<WebViewVC> first = open(service.url("slow"));
    // Waiting for the request ensures the load has started before Done is tapped.
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_TRUE(overlayIsOver(*first.lock()));

    ASSERT_TRUE(first.lock()->navigationItem()->rightBarButtonItem()->tap());
    MainRunLoop::runUntilIdle();
    // One second lets the dismissal and the overlay's hide animation finish.
    MainRunLoop::advance(1);
    EXPECT_EQ(presenter_->presentedViewController(), nullptr);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(overlayIsDown());

    service.serve("next", Response::html("<title>Next</title>"));
    // "next" has no stall, so this load ends while the first request is still held.
    auto next = open(service.url("next"));
    EXPECT_TRUE(overlayIsOver(*next));
    waitForTheLoad(*next);
    EXPECT_EQ(next->webView->title(), "Next");
    EXPECT_TRUE(overlayIsDown());
    service.releaseStalls();
}

// A string that is not a URL and a missing address both start no load and never raise the overlay;
// Done still closes the page.
TEST_F(WebPage, AnAddressThatIsNoURLGivesAnEmptyPageWithoutOverlay) {
    for (const std::optional<std::string>& address :
         {std::optional<std::string>("not an address"), std::optional<std::string>()}) {
        auto page = open(address);
        EXPECT_FALSE(page->webView->isLoading());
        EXPECT_TRUE(overlayIsDown());
        ASSERT_TRUE(page->navigationItem()->rightBarButtonItem()->tap());
        MainRunLoop::runUntilIdle();
        EXPECT_EQ(presenter_->presentedViewController(), nullptr);
    }
}

}  // namespace
