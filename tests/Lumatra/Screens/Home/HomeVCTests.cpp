/*
 * Checks the home screen's own behaviour through HomeFixture. The tests cover the chapter list and
 * its loading state, a failed request, what each of the three segments shows, deleting downloads
 * after confirmation, a late answer, size transitions, header layout, the orientation lock, and a
 * screen released while its request is pending. Each test serves or delays the chapters answer,
 * launches, then taps segments or rows and settles before inspecting views and the store. Sizes
 * differ between a phone and larger idioms, so expected fonts and row heights go through isPhone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "App/DeviceIdiom.h"
#include "HomeFixture.h"
#include "Rendering/Compositor.h"
#include "UI/Theme.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"

namespace {

using HomeScreen = HomeFixture;

bool isPhone() {
    return deviceIdiom() == UIUserInterfaceIdiom::phone;
}

TEST_F(HomeScreen, MainStartsOnTheHomeScreenWhichListsTheCollectionsChapters) {
    // A 0.3 delay keeps the answer pending, so the screen can be inspected before it arrives.
    service.serve(chaptersPath(), [] {
        Response response = Response::json(threeChapters);
        response.delay = 0.3;
        return response;
    }());
    launchHome();
    // Before the answer: the title, the three segments, no rows, the spinner running.
    EXPECT_EQ(home->titleLabel->text(), editionTitle(Edition::Lumatra));
    auto control = home->segmentControl.lock();
    ASSERT_EQ(control->buttons.size(), 3u);
    EXPECT_EQ(control->buttons[2]->title(UIControlState::normal), "Downloads");
    EXPECT_EQ(control->buttons[0]->titleLabel()->font(),
              UIFont("OpenSans-SemiBold", isPhone() ? 15 : 30));
    EXPECT_EQ(control->selectorView->backgroundColor(), UIColorFromHex("#9B732C"));
    // Segment 1 is unselected at launch, so its title uses the dark text colour at 0.42 alpha.
    EXPECT_EQ(control->buttons[1]->titleColor(UIControlState::normal),
              Theme::primaryDarkTextColor()->withAlphaComponent(0.42));
    EXPECT_EQ(control->delegate.lock().get(), home.get());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(home->activityIndicator.lock()->isAnimating());
    EXPECT_TRUE(home->readAndLearnView()->isHidden());
    EXPECT_TRUE(home->noAvailableLabel()->isHidden());

    waitForChapters();
    // Exactly one request, to the collection's items path.
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.requests()[0].path, chaptersPath());
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(home->chapters[1].name, "Guard");
    EXPECT_EQ(cell(0)->titleLabel.lock()->text(), "Stance");
    // 245 seconds is 4 minutes and 5 seconds, shown as 04:05.
    EXPECT_EQ(cell(0)->timeLabel.lock()->text(), "Watch Time: 04:05");
    // Item 13 has no name and an empty duration, giving an empty title and 00:00.
    EXPECT_EQ(cell(2)->titleLabel.lock()->text(), "");
    EXPECT_EQ(cell(2)->timeLabel.lock()->text(), "Watch Time: 00:00");
    // Row height is 250 on a phone and 300 otherwise.
    EXPECT_EQ(table()->rectForRow({1, 0}).height(), isPhone() ? 250 : 300);
    EXPECT_FALSE(home->activityIndicator.lock()->isAnimating());
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

TEST_F(HomeScreen, AFailedRequestShowsTheErrorAndKeepsTheEmptyList) {
    // A 500 status with an empty object; the alert's message is not pinned, only required to be
    // non-empty.
    service.serve(chaptersPath(), Response::json("{}", 500));
    launchHome();
    waitForChapters();
    auto shown = alert();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Error");
    EXPECT_FALSE(shown->message().value_or("").empty());
    ASSERT_EQ(shown->actions().size(), 1u);
    EXPECT_EQ(shown->actions()[0]->title(), "Ok");
    EXPECT_TRUE(home->chapters.empty());
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(home->activityIndicator.lock()->isAnimating());
    EXPECT_EQ(service.requestCount(), 1u);  // no retry
}

TEST_F(HomeScreen, EachSegmentShowsItsViews) {
    launchWithChapters();
    struct Case {
        long segment;
        bool storeHasDownloads;
        bool tableHidden;
        bool readAndLearnHidden;
        bool noAvailableHidden;
        long rows;
    };
    // Cases run in order on one screen; downloads join from the fourth case on, so the first three
    // see an empty store.
    const std::vector<Case> cases = {
        {2, false, false, true, false, 0},  // an empty list says so
        {1, false, true, false, true, 0},
        {0, false, false, true, true, 3},
        {2, true, false, true, true, 1},
        {1, true, true, false, true, 1},  // the hidden table counts the downloads
        {0, true, false, true, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("segment " + std::to_string(c.segment) +
                     (c.storeHasDownloads ? " with downloads" : ""));
        // The record is stored once, on the first case that wants it, and not again in the two
        // after it.
        if (c.storeHasDownloads && CoreDatabaseHelper::shared().fetchVideos().empty()) {
            storeDownload(40, "Footwork", 75);
        }
        tapSegment(c.segment);
        EXPECT_EQ(home->selectedSegment, c.segment);
        EXPECT_EQ(table()->isHidden(), c.tableHidden);
        EXPECT_EQ(home->readAndLearnView()->isHidden(), c.readAndLearnHidden);
        EXPECT_EQ(home->noAvailableLabel()->isHidden(), c.noAvailableHidden);
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(HomeScreen, DownloadsListTheStoredRecordsAndDeleteThemAfterConfirmation) {
    storeDownload(40, "Footwork", 75);
    storeDownload(41, "Breathing", 3600);
    launchWithChapters();
    // Only the downloads can be deleted.
    EXPECT_FALSE(table()->swipeToDelete({0, 0}));
    tapSegment(2);
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(1)->titleLabel.lock()->text(), "Breathing");
    // 3600 seconds is one hour, shown as 01:00:00.
    EXPECT_EQ(cell(1)->timeLabel.lock()->text(), "Watch Time: 01:00:00");
    ASSERT_TRUE(cell(0)->chapter.has_value());
    EXPECT_EQ(*cell(0)->chapter, Chapter(40, "Footwork", "https://images.invalid/40.jpg", 75));

    // Cancel keeps everything.
    ASSERT_TRUE(table()->swipeToDelete({0, 0}));
    settle();
    auto confirmation = alert();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->title(), "Cancel");
    EXPECT_EQ(confirmation->message(), "Are you sure you want to delete this video?");
    ASSERT_EQ(confirmation->actions().size(), 2u);
    EXPECT_EQ(confirmation->actions()[0]->title(), "Cancel");
    EXPECT_EQ(confirmation->actions()[0]->style(), UIAlertActionStyle::cancel);
    EXPECT_EQ(confirmation->actions()[1]->title(), "Delete");
    EXPECT_EQ(confirmation->actions()[1]->style(), UIAlertActionStyle::destructive);
    // Action 0 is Cancel: the row and both records remain.
    ASSERT_TRUE(confirmation->chooseAction(0));
    settle();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(CoreDatabaseHelper::shared().fetchVideos().size(), 2u);

    // Delete removes the record, its file and the row.
    ASSERT_TRUE(table()->swipeToDelete({0, 0}));
    settle();
    // Action 1 is Delete.
    ASSERT_TRUE(alert()->chooseAction(1));
    settle();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(table()->lastRowAnimation(), UITableViewRowAnimation::fade);
    EXPECT_EQ(cell(0)->titleLabel.lock()->text(), "Breathing");
    auto stored = CoreDatabaseHelper::shared().fetchVideos();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->id(), 41);
    EXPECT_FALSE(std::filesystem::exists(documents() / videoFileName(40)));
    EXPECT_TRUE(std::filesystem::exists(documents() / videoFileName(41)));

    // The last row: the table empties, the label stays hidden until the segment is chosen again.
    std::filesystem::remove(documents() / videoFileName(41));  // a missing file is no obstacle
    ASSERT_TRUE(table()->swipeToDelete({0, 0}));
    settle();
    ASSERT_TRUE(alert()->chooseAction(1));
    settle();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(CoreDatabaseHelper::shared().fetchVideos().empty());
    EXPECT_TRUE(home->noAvailableLabel()->isHidden());
    tapSegment(2);
    EXPECT_FALSE(home->noAvailableLabel()->isHidden());
}

TEST_F(HomeScreen, TheSegmentDecidesTheRowsWhenChaptersArriveLate) {
    storeDownload(40, "Footwork", 75);
    service.serve(chaptersPath(), [] {
        Response response = Response::json(threeChapters);
        response.delay = 0.3;
        return response;
    }());
    launchHome();
    // Downloads is chosen while the chapters answer is still pending.
    tapSegment(2);
    waitForChapters();
    // The chapters are kept when they arrive, but they do not replace the rows of the chosen
    // Downloads segment.
    EXPECT_EQ(home->chapters.size(), 3u);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0)->titleLabel.lock()->text(), "Footwork");
    // A download recorded meanwhile shows only once the segment is chosen again.
    storeDownload(41, "Breathing", 20);
    // Appearing again does not reload the downloads.
    home->viewWillAppear(false);
    EXPECT_EQ(rows(), 1);
    tapSegment(2);
    EXPECT_EQ(rows(), 2);
}

TEST_F(HomeScreen, ASizeTransitionReturnsToWatchOnline) {
    launchWithChapters();
    for (long segment : {1L, 2L}) {
        SCOPED_TRACE(segment);
        tapSegment(segment);
        const CGRect screen = window->bounds();
        // Swapping width and height turns the window, as a rotation would.
        window->transitionToSize({screen.height(), screen.width()});
        settle();
        // Read again after each transition, because the control is rebuilt.
        auto control = home->segmentControl.lock();
        EXPECT_EQ(home->selectedSegment, 0);
        EXPECT_FALSE(table()->isHidden());
        EXPECT_TRUE(home->readAndLearnView()->isHidden());
        EXPECT_EQ(rows(), 3);
        // The control was rebuilt: the first title shows as selected, the bar under it.
        EXPECT_EQ(control->buttons[0]->titleColor(UIControlState::normal),
                  Theme::primaryDarkTextColor());
        EXPECT_EQ(control->selectorView->frame().origin, (CGPoint{0, control->frame().height()}));
        // With three segments the bar is a third of the control: a control 390 wide gives 130.
        EXPECT_EQ(control->selectorView->frame().width(), control->frame().width() / 3);
    }
}

// Laid out to the glyphs the application draws, standing and on its side: every header title
// shows whole inside its own button, no two header views overlap, and the list below has room
// for at least one whole row.
TEST_F(HomeScreen, TheHeaderShowsEveryTitleWholeAndLeavesTheListARowInEitherOrientation) {
    useGlyphTextMetrics();
    struct Restore {
        // The destructor clears the width measure however the test ends, including an ASSERT that
        // returns early, so later tests do not keep the glyph measure.
        ~Restore() { TextMetrics::setWidthMeasure(nullptr); }
    } restore;
    launchWithChapters();
    // The second pass swaps width and height once, then repeats the same checks turned.
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "on its side" : "standing");
        if (turned) {
            const CGRect screen = window->bounds();
            window->transitionToSize({screen.height(), screen.width()});
            settle();
        }
        // The title label seeds the list, so each button is checked against it and against every
        // earlier button, which covers each pair once.
        std::vector<CGRect> frames{find("titleLabel")->frame()};
        for (const char* identifier :
             {"settingsButton", "shareButtonPressed", "pdfButtonPressed", "aboutAuthorPressed"}) {
            SCOPED_TRACE(identifier);
            const auto button = std::dynamic_pointer_cast<UIButton>(find(identifier));
            ASSERT_NE(button, nullptr);
            const auto& title = *button->titleLabel();
            // Half a unit of tolerance absorbs rounding between the laid-out frame and the
            // measured width.
            EXPECT_GE(title.frame().width() + 0.5, TextMetrics::width(title.text(), title.font()))
                << title.text() << " is cut";
            EXPECT_LE(title.frame().maxX(), button->bounds().maxX() + 0.5);
            // Each button must also stay within the window's right edge.
            EXPECT_LE(button->frame().maxX(), window->bounds().maxX());
            for (const CGRect& other : frames) {
                EXPECT_FALSE(button->frame().intersects(other));
            }
            frames.push_back(button->frame());
        }
        // Room for at least one whole row: 250 on a phone, 300 otherwise.
        EXPECT_GE(table()->bounds().height(), isPhone() ? 250 : 300);
    }
}

TEST_F(HomeScreen, AppearingUnlocksEveryOrientation) {
    // Locked to portrait before launch, so the check shows that the screen itself set the lock to
    // all.
    appDelegate->orientationLock = UIInterfaceOrientationMask::portrait;
    launchWithChapters();
    EXPECT_EQ(appDelegate->orientationLock, UIInterfaceOrientationMask::all);
}

TEST_F(HomeScreen, AnAnswerForAScreenThatIsGoneChangesNothingOnScreen) {
    // The delayed failure keeps the request in flight while the screen is removed.
    service.serve(chaptersPath(), [] {
        Response response = Response::json("{}", 500);
        response.delay = 0.3;
        return response;
    }());
    launchHome();
    std::weak_ptr<HomeVC> gone = home;
    // Replacing the root and clearing home drop the window's and the test's holds, leaving only
    // the request's; with home null, TearDown skips its spinner wait.
    window->setRootViewController(std::make_shared<UIViewController>());
    home.reset();
    settle();
    // The request still holds the screen until it has called back, then lets it go.
    EXPECT_FALSE(gone.expired());
    // Released once the delayed answer has called back, within a limit of 30.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return gone.expired(); }, 30));
}

}  // namespace
