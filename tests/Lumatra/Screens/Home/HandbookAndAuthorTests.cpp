/*
 * Drives the home screen's handbook, share, author, social-link, settings and row buttons through
 * simulated taps, then checks what each one presents, which analytics events it records and how it
 * closes. Each test taps through tapOn and then calls settle, so transitions finish before
 * anything presented is inspected. The Handbook fixture adds three helpers: opening a navigation
 * controller, reading recorded event names, and the shared Done check. The last two tests use
 * HomeFixture directly. Recorded events accumulate within a test, so expected event lists grow
 * with each tap.
 */
#include <gtest/gtest.h>

#include <LumatraSettings.h>

#include <any>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Facilities/Analytics.h"
#include "Foundation/Bundle.h"
#include "HomeFixture.h"
#include "SafariServices/SFSafariViewController.h"
#include "Screens/AuthorVC.h"
#include "Screens/DownloadedVideoPlayerVC.h"
#include "Screens/PDFViewVC.h"
#include "Screens/SocialLinksVC.h"
#include "Screens/VideoPlayerVC.h"
#include "UI/Theme.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"

// Poppler's font lookup keeps fontconfig's configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    // LeakSanitizer reads the returned text as its default suppressions, one per line; this line
    // ignores leaks reported inside libfontconfig.so.
    return "leak:libfontconfig.so\n";
}

namespace {

class Handbook : public HomeFixture {
  protected:
    // Taps the home screen's button and answers the navigation controller it presents.
    std::shared_ptr<UINavigationController> open(const std::string& button) {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a missed tap still returns, and callers stop at their own null check on the
        // result.
        EXPECT_TRUE(tapOn(find(button)));
        settle();
        // Null when nothing is presented or when the presented screen is not a navigation
        // controller.
        return std::dynamic_pointer_cast<UINavigationController>(home->presentedViewController());
    }
    static std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        // Names come back in the order they were recorded, and every event checked here must carry
        // no parameters.
        for (const auto& event : Analytics::recordedEvents()) {
            EXPECT_TRUE(event.parameters.empty());
            names.push_back(event.name);
        }
        return names;
    }
    // Done, as a finger would press it in the navigation bar, closes the navigation controller.
    void expectDoneCloses(const std::shared_ptr<UINavigationController>& navigation) {
        // Done is looked for on the top screen's navigation item, not on the navigation controller
        // itself.
        auto done = navigation->topViewController()->navigationItem()->rightBarButtonItem();
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->systemItem(), UIBarButtonSystemItem::done);
        EXPECT_EQ(done->tintColor(), Theme::secondaryColor());
        ASSERT_TRUE(done->tap());
        settle();
        // Two checks: nothing is left presented over home, and home itself is visible again.
        EXPECT_EQ(home->presentedViewController(), nullptr);
        EXPECT_TRUE(home->isVisible());
    }
};

TEST_F(Handbook, TheHandbookOpensAsOneContinuousColumnAfterItsEvent) {
    launchWithChapters();
    auto navigation = open("pdfButtonPressed");
    ASSERT_NE(navigation, nullptr);
    // Opening records exactly one event, built by eventName from the Lumatra edition and this
    // suffix.
    EXPECT_EQ(eventNames(), std::vector<std::string>{eventName(Edition::Lumatra, "_PDFClicked")});
    // The navigation controller keeps the default styles.
    EXPECT_EQ(navigation->modalPresentationStyle(), UIModalPresentationStyle::automatic);
    EXPECT_EQ(navigation->modalTransitionStyle(), UIModalTransitionStyle::coverVertical);
    auto screen = std::dynamic_pointer_cast<PDFViewVC>(navigation->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), "PDF");
    auto pdf = screen->PDFView.lock();
    ASSERT_NE(pdf, nullptr);
    ASSERT_NE(pdf->document(), nullptr);
    // At least three pages, so pages[1] below exists and there is more than one page to stack.
    EXPECT_GE(pdf->document()->pageCount(), 3u);
    EXPECT_EQ(pdf->displayMode(), PDFDisplayMode::singlePageContinuous);
    EXPECT_TRUE(pdf->autoScales());
    EXPECT_EQ(pdf->displayDirection(), PDFDisplayDirection::vertical);
    // Scaled to the view's width, one page under the other.
    const auto& pages = pdf->placedPages();
    ASSERT_EQ(pages.size(), pdf->document()->pageCount());
    // Each side loses one page-break margin: for a view 390 wide and a margin of 5, the first page
    // would be 380 wide.
    EXPECT_DOUBLE_EQ(pages[0].frame.width(), pdf->bounds().width() - 2 * PDFView::pageBreakMargin);
    // Strictly greater, so consecutive pages leave a gap between them rather than touching or
    // overlapping.
    EXPECT_GT(pages[1].frame.minY(), pages[0].frame.maxY());
    expectDoneCloses(navigation);
}

// A damaged handbook, or one whose page count says it has no pages, says that it cannot be
// shown, where an empty view would look like one still loading.
TEST_F(Handbook, AnUnreadableHandbookSaysItCannotBeShownAndTheEventIsLogged) {
    // The bundled handbook's bytes are read before the resource directories are redirected below,
    // so they come from the application's own copy.
    const std::string handbook = [] {
        std::ifstream in(*Bundle::main().pathForResource("Orvanel", "pdf"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::string noPages = handbook;
    // Only the first /Count entry, the PDF page-tree count, is rewritten; the test stops if the
    // handbook has none.
    const auto count = noPages.find("/Count ");
    ASSERT_NE(count, std::string::npos);
    // Replaces the digits after the seven characters of "/Count " with a single 0: for "/Count
    // 12/", the span starts at count + 7, ends at the slash, has length 2, and becomes "/Count
    // 0/".
    noPages.replace(count + 7, noPages.find_first_not_of("0123456789", count + 7) - count - 7, "0");
    // Three failures: bytes that only begin like a PDF, the real file cut to its first third, and
    // the real file claiming zero pages.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"damaged", "%PDF-1.4\nnot really a document"},
        {"cut short", handbook.substr(0, handbook.size() / 3)},
        {"a page count of none", noPages},
    };
    // From here the bundle resolves resources from the temporary directory, so each case's file is
    // what the handbook screen loads.
    Bundle::main().setResourceDirectories({temp.path()});
    launchWithChapters();
    std::vector<std::string> events;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the button is tapped; each case overwrites the previous one.
        std::ofstream(temp.path() / "Orvanel.pdf", std::ios::binary) << bytes;
        auto navigation = open("pdfButtonPressed");
        ASSERT_NE(navigation, nullptr);
        // Every opening records its event even when the file fails to load, so the expected list
        // grows by one per case.
        events.push_back(eventName(Edition::Lumatra, "_PDFClicked"));
        EXPECT_EQ(eventNames(), events);
        auto screen = std::dynamic_pointer_cast<PDFViewVC>(navigation->topViewController());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->title(), "PDF");
        EXPECT_EQ(screen->PDFView.lock()->document(), nullptr);
        // The PDF view is left without a document and hidden, so only the message label shows.
        EXPECT_TRUE(screen->PDFView.lock()->isHidden());
        auto message = std::dynamic_pointer_cast<UILabel>(
            screen->view()->viewWithAccessibilityIdentifier("handbookUnavailableLabel"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), PDFViewVC::kUnavailableMessage);
        EXPECT_FALSE(message->isHidden());
        // A non-zero frame shows the label was laid out, not just unhidden.
        EXPECT_GT(message->frame().width(), 0);
        EXPECT_GT(message->frame().height(), 0);
        // Closing each time uncovers home, so the next case's tap can reach the button.
        expectDoneCloses(navigation);
    }
}

TEST_F(Handbook, ShareOffersTheHandbookFile) {
    launchWithChapters();
    auto button = find("shareButtonPressed");
    ASSERT_TRUE(tapOn(button));
    settle();
    auto sheet =
        std::dynamic_pointer_cast<UIActivityViewController>(home->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    // std::any_cast throws std::bad_any_cast if the item is not a URL, which fails the test.
    const URL shared = std::any_cast<URL>(sheet->activityItems()[0]);
    // The shared item is a file URL to the same path the bundle gives for the handbook.
    EXPECT_EQ(shared, URL::fileURLWithPath(*Bundle::main().pathForResource("Orvanel", "pdf")));
    EXPECT_TRUE(sheet->applicationActivities().empty());
    // Only a tablet gives the sheet a popover; without one, the device must be a phone.
    if (auto popover = sheet->popoverPresentationController()) {
        // A tablet's sheet points at the button.
        EXPECT_EQ(popover->sourceView(), home->view());
        EXPECT_EQ(popover->sourceRect(), button->frame());
    } else {
        EXPECT_EQ(UIDevice::current().userInterfaceIdiom(), UIUserInterfaceIdiom::phone);
    }
    // Finishes the sheet with no activity chosen and nothing completed; afterwards the sheet must
    // be gone from home.
    EXPECT_TRUE(sheet->finish(std::nullopt, false));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

TEST_F(Handbook, TheAuthorScreenIsTitledWithTheAuthorsName) {
    launchWithChapters();
    auto navigation = open("aboutAuthorPressed");
    ASSERT_NE(navigation, nullptr);
    auto screen = std::dynamic_pointer_cast<AuthorVC>(navigation->topViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), LumatraSettings::authorName);
    // Opening the author screen records no analytics event.
    EXPECT_TRUE(eventNames().empty());
    expectDoneCloses(navigation);
}

TEST_F(Handbook, EachSocialLinkLogsItsEventThenOpensItsPage) {
    launchWithChapters();
    // The author screen leads to the links.
    auto navigation = open("aboutAuthorPressed");
    ASSERT_NE(navigation, nullptr);
    ASSERT_TRUE(tapOn(find("socialLinksButton")));
    settle();
    // The links screen is presented over the navigation controller rather than pushed onto it, so
    // it is found as that controller's presented screen.
    auto links = std::dynamic_pointer_cast<SocialLinksVC>(navigation->presentedViewController());
    ASSERT_NE(links, nullptr);
    struct Case {
        const char* button;
        const char* suffix;
        const char* address;
    };
    // Each row holds a button identifier, its event suffix, and the address from LumatraSettings
    // that its page must open.
    const std::vector<Case> cases = {
        {"youtubeButtonPressed", "_YoutubeClicked", LumatraSettings::youtubeURL},
        {"instagramPolicyButtonPressed", "_InstagramClicked", LumatraSettings::instagramURL},
        {"websiteButtonPressed", "_WebsiteClicked", LumatraSettings::websiteURL},
        {"musicButtonPressed", "_MusicClicked", LumatraSettings::musicURL},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(tapOn(links->view()->viewWithAccessibilityIdentifier(c.button)));
        expected.push_back(eventName(Edition::Lumatra, c.suffix));
        // Checked before settle, because the event is recorded as part of the tap, before the page
        // is presented.
        EXPECT_EQ(eventNames(), expected);
        settle();
        auto page =
            std::dynamic_pointer_cast<SFSafariViewController>(links->presentedViewController());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->url().absoluteString(), c.address);
        // Dismissing from the links screen closes the page it presents and leaves the links screen
        // up for the next case.
        links->dismiss(false);
        settle();
    }
    // Back returns to the author screen.
    ASSERT_TRUE(tapOn(links->view()->viewWithAccessibilityIdentifier("backPressed")));
    settle();
    // Back closes only the links screen; the author's navigation controller stays presented over
    // home.
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(home->presentedViewController(), navigation);
}

TEST_F(HomeFixture, TheSettingsButtonLeadsToTheSettingsScreen) {
    launchWithChapters();
    ASSERT_TRUE(tapOn(find("settingsButton")));
    settle();
    auto settings = home->presentedViewController();
    ASSERT_NE(settings, nullptr);
    // The settings screen is recognised by its view's accessibility identifier and must cover the
    // full screen.
    EXPECT_EQ(settings->view()->accessibilityIdentifier(), "SettingVC");
    EXPECT_EQ(settings->modalPresentationStyle(), UIModalPresentationStyle::fullScreen);
}

TEST_F(HomeFixture, RowsOpenThePlayersFullScreenWithACrossDissolve) {
    // Downloads are stored before launch, so the Downloads segment lists them when it is chosen.
    storeDownload(40, "Footwork", 75);
    storeDownload(41, "Breathing", 20);
    launchWithChapters();
    // EXPECT rather than ASSERT because the lambda returns a value; a missing player comes back
    // null, and the caller's ASSERT_NE stops the test.
    const auto expectPlayer = [this](const std::string& identifier) {
        auto player = home->presentedViewController();
        EXPECT_NE(player, nullptr);
        if (player) {
            EXPECT_EQ(player->storyboard()->name(), "Main");
            EXPECT_EQ(player->view()->accessibilityIdentifier(), identifier);
            EXPECT_EQ(player->modalPresentationStyle(), UIModalPresentationStyle::fullScreen);
            EXPECT_EQ(player->modalTransitionStyle(), UIModalTransitionStyle::crossDissolve);
        }
        return player;
    };
    // The streaming player gets the row and the whole list; its renditions answer is empty,
    // so it shows its error before it is closed.
    service.serve("/api/videos/13/files", Response::json("[]"));
    // Row 2 is the third item of threeChapters, id 13, whose files path was served above with an
    // empty array.
    ASSERT_TRUE(table()->tapRow({2, 0}));
    settle();
    auto streaming = std::dynamic_pointer_cast<VideoPlayerVC>(expectPlayer("VideoPlayerVC"));
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->selectedIndex, 2);
    EXPECT_EQ(streaming->chapters, home->chapters);
    // Waits, with a limit of 30, for the player to present an alert.
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] {
            return std::dynamic_pointer_cast<UIAlertController>(
                       streaming->presentedViewController()) != nullptr;
        },
        30));
    // Closes the player so that the Downloads row can present its own.
    home->dismiss(false);
    settle();

    tapSegment(2);
    ASSERT_TRUE(table()->tapRow({1, 0}));
    settle();
    auto offline =
        std::dynamic_pointer_cast<DownloadedVideoPlayerVC>(expectPlayer("DownloadedVideoPlayerVC"));
    ASSERT_NE(offline, nullptr);
    // The offline player's selected video is the tapped row's entry in home->videos, and it
    // receives the whole list as well.
    EXPECT_EQ(offline->selectedVideo.value(), home->videos[1]);
    EXPECT_EQ(offline->videos, home->videos);
}

}  // namespace
