/*
 * Tests the offline player screen on a scripted media engine, plus a case table for
 * `playerTimeString`. The fixture installs ScriptedMediaEngine and makes two records. The first is
 * 1.mp4, with a name and "1080p". The second is 2.mp4, with neither. `showFirst` presents both
 * with the first selected, then marks its item ready with the given duration, so nothing loads
 * until a test says so. Many changes reach the screen only on a later main-loop turn, so tests run
 * the loop to idle or advance its clock before reading labels. Seeks stay pending until a test
 * completes them through the engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/ScriptedMediaEngine.h"
#include "AVKit/AVPlayerViewController.h"
#include "App/DeviceIdiom.h"
#include "Dispatch/Dispatch.h"
#include "OfflinePlayerTestSupport.h"
#include "Screens/VideoPreviewCell.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIStoryboard.h"

using testing::HasSubstr;
using testing::Not;

namespace {

TEST(PlayerTimeString, WholeSecondsAsUnboundedMinutesAndSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"},    {0.99, "00:00"},        {59.999, "00:59"}, {61, "01:01"},
                 {3599, "59:59"}, {3725, "62:05"},        {3725.9, "62:05"}, {6000, "100:00"},
                 {-0.5, "00:00"}, {std::nan(""), "00:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(playerTimeString(c.seconds), c.text) << c.seconds;
    }
}

// The screen on the scripted engine, so that each test decides when items load and seeks end.
class OfflinePlayerScripted : public OfflinePlayerTest {
  protected:
    void SetUp() override {
        OfflinePlayerTest::SetUp();
        engine = std::make_shared<ScriptedMediaEngine>();
        AVMediaEngine::install(engine);
        first = record(1, "Stances", 100, "1.mp4", "1080p");
        second = record(2, std::nullopt, 200, "2.mp4", std::nullopt);
    }

    std::shared_ptr<AVPlayerItem> currentItem() const {
        return screen->player->avPlayer()->currentItem();
    }
    std::string currentFile() const {
        auto item = currentItem();
        // Empty with no current item; otherwise the last path component of the asset's URL.
        return item ? URL::fromString(item->asset()->url())->lastPathComponent() : "";
    }
    // Shows the first record (of both) and makes its item ready.
    void showFirst(double duration = 100) {
        screen = present({first, second}, first);
        // The item exists only after `present` has run, so it is made ready here.
        ScriptedMediaEngine::makeReady(*currentItem(), duration);
        MainRunLoop::runUntilIdle();
    }

    std::shared_ptr<ScriptedMediaEngine> engine;
    std::shared_ptr<Video> first;
    std::shared_ptr<Video> second;
    std::shared_ptr<DownloadedVideoPlayerVC> screen;
};

TEST_F(OfflinePlayerScripted, TheSceneConnectsEveryOutletAndAction) {
    // Made straight from the storyboard and never presented, so the defaults can be read before
    // anything sets them.
    auto made = UIStoryboard::named("Main")->instantiateViewController<DownloadedVideoPlayerVC>(
        "DownloadedVideoPlayerVC");
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isPlaying.value());
    EXPECT_EQ(made->totalPlayTimeString.value(), "00:00");
    EXPECT_EQ(made->totalPlayedTimeString.value(), "00:00");
    EXPECT_EQ(made->selectedVideo.value()->managedObjectContext(), nullptr)
        << "an empty record of no store until the presenter sets one";
    EXPECT_EQ(made->player->avPlayer()->currentItem(), nullptr);

    const auto root = made->view();
    const std::vector<std::pair<const char*, std::shared_ptr<UIView>>> outlets = {
        {"tableView", made->tableView.lock()},
        {"thumbnailIV", made->thumbnailIV.lock()},
        {"titleLabel", made->titleLabel.lock()},
        {"watchTimeLabel", made->watchTimeLabel.lock()},
        {"shadowView", made->shadowView.lock()},
        {"videoPlayerView", made->videoPlayerView.lock()},
        {"videoPlayerStack", made->videoPlayerStack.lock()},
        {"menuView", made->menuView.lock()},
        {"navigationView", made->navigationView.lock()},
        {"mainStackView", made->mainStackView.lock()},
        {"activityIndicator", made->activityIndicator.lock()},
        {"qualityButton", made->qualityButton.lock()},
        {"playButton", made->playButton()},
        {"slider", made->slider.lock()},
        {"timeRangeLabel", made->timeRangeLabel.lock()},
    };
    for (const auto& [name, view] : outlets) {
        ASSERT_NE(view, nullptr) << name;
        // Lookups by identifier find only what shows, so the hidden ones are checked by name.
        EXPECT_EQ(view->accessibilityIdentifier(), name);
        // Each outlet must be inside the scene's root view.
        EXPECT_TRUE(view->isDescendant(root.get())) << name;
    }
    EXPECT_TRUE(made->playButton()->isHidden());
    for (const char* action : {"backButtonPressed", "fullScreenButtonPressed"}) {
        auto button =
            std::dynamic_pointer_cast<UIControl>(root->viewWithAccessibilityIdentifier(action));
        ASSERT_NE(button, nullptr) << action;
        // Exactly one action on each button; a second connection would fire it twice.
        EXPECT_EQ(button->actionCount(UIControlEvents::touchUpInside), 1U) << action;
    }
    EXPECT_EQ(made->playButton()->actionCount(UIControlEvents::touchUpInside), 1U);
    EXPECT_EQ(made->slider.lock()->actionCount(UIControlEvents::valueChanged), 1U);
    EXPECT_EQ(made->tableView.lock()->dataSource(), made);
    EXPECT_EQ(made->tableView.lock()->delegate(), made);
    // The shadow view carries a single gesture recognizer.
    ASSERT_EQ(made->shadowView.lock()->gestureRecognizers().size(), 1U);

    const auto playerView = made->player->view();
    EXPECT_EQ(playerView->superview(), made->videoPlayerView.lock());
    // Flexible width and height keep the player's view sized to `videoPlayerView`.
    EXPECT_EQ(playerView->autoresizingMask(),
              UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight);
    EXPECT_EQ(made->player->delegate(), made);
}

TEST_F(OfflinePlayerScripted, ThePresentedRecordIsShownOnALaterTurnAndStarts) {
    screen = UIStoryboard::named("Main")->instantiateViewController<DownloadedVideoPlayerVC>(
        "DownloadedVideoPlayerVC");
    screen->selectedVideo = first;
    screen->videos = {first, second};
    // Capture starts before loading so the "Loading" line printed on the next turn is caught.
    testing::internal::CaptureStdout();
    screen->loadViewIfNeeded();
    EXPECT_EQ(currentItem(), nullptr) << "not inside the view's loading";
    EXPECT_EQ(screen->titleLabel.lock()->text(), "");
    EXPECT_FALSE(screen->player->playing()) << "the isPlaying subscription paused at once";
    MainRunLoop::runUntilIdle();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Loading\n"));
    EXPECT_EQ(currentFile(), "1.mp4");
    EXPECT_EQ(screen->titleLabel.lock()->text(), "Stances");
    // 100 seconds shows as "01:40".
    EXPECT_EQ(screen->watchTimeLabel.lock()->text(), "Watch Time: 01:40");
    EXPECT_EQ(screen->quality, "1080p");
    EXPECT_TRUE(screen->isPlaying.value());
    EXPECT_TRUE(screen->player->playing());
    // The scripted item is never made ready here, so the spinner keeps running.
    EXPECT_FALSE(screen->activityIndicator.lock()->isHidden());
    EXPECT_TRUE(screen->activityIndicator.lock()->isAnimating());
    EXPECT_TRUE(screen->videoPlayerView.lock()->isUserInteractionEnabled());
}

TEST_F(OfflinePlayerScripted, SelectingTheSameRecordChangesNothingAndAnotherThenItRestarts) {
    showFirst();
    // Five seconds of play, so any restart would show as a changed position.
    MainRunLoop::advance(5);
    const auto item = currentItem();
    const auto position = screen->player->avPlayer()->currentTime();
    ASSERT_GT(CMTimeGetSeconds(position), 4.9);

    auto table = screen->tableView.lock();
    // Tapping the row that is already selected keeps the same item and time.
    ASSERT_TRUE(table->tapRow(IndexPath(0, 0)));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(currentItem(), item) << "no reconfiguration";
    EXPECT_EQ(screen->player->avPlayer()->currentTime(), position) << "no restart";
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 0)) << "the row stays selected";

    table->tapRow(IndexPath(1, 0));
    EXPECT_EQ(screen->titleLabel.lock()->text(), "Stances") << "delivered on a later turn";
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(currentFile(), "2.mp4");
    // Record 2 has no name and no quality, so both show empty; the slider's maximum follows its
    // 200 seconds.
    EXPECT_EQ(screen->titleLabel.lock()->text(), "");
    EXPECT_EQ(screen->qualityButton.lock()->title(UIControlState::normal), "");
    EXPECT_EQ(screen->slider.lock()->maximumValue(), 200.0F);

    table->tapRow(IndexPath(0, 0));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(currentFile(), "1.mp4");
    // Going back to the first record builds a new item that starts at 0 with the played time
    // reset.
    EXPECT_NE(currentItem(), item) << "a new item, from the beginning";
    EXPECT_EQ(CMTimeGetSeconds(screen->player->avPlayer()->currentTime()), 0);
    EXPECT_EQ(screen->slider.lock()->value(), 0.0F);
    EXPECT_EQ(screen->totalPlayedTimeString.value(), "00:00");
    EXPECT_TRUE(screen->isPlaying.value());
}

TEST_F(OfflinePlayerScripted, TapsOnTheVideoAreaPauseAndThePlayButtonResumes) {
    showFirst();
    ASSERT_TRUE(screen->isPlaying.value());
    // Where the hidden play button sits, the finger lands on the video area instead.
    SimulatedTouch::tap(window, centreInWindow(*screen->playButton()));
    MainRunLoop::runUntilIdle();
    EXPECT_FALSE(screen->isPlaying.value());
    EXPECT_FALSE(screen->player->playing());
    EXPECT_FALSE(screen->playButton()->isHidden());
    EXPECT_FALSE(screen->videoPlayerView.lock()->isUserInteractionEnabled());

    // Once paused, a tap on the shadow view lands on the play button, which is now shown, and play
    // resumes.
    EXPECT_EQ(tap("shadowView"), screen->playButton());
    EXPECT_TRUE(screen->isPlaying.value());
    EXPECT_TRUE(screen->player->playing());
    EXPECT_TRUE(screen->playButton()->isHidden());
    EXPECT_TRUE(screen->thumbnailIV.lock()->isHidden());
    EXPECT_TRUE(screen->videoPlayerView.lock()->isUserInteractionEnabled());

    // Each action does nothing in the other state.
    screen->playButtonPressed();
    EXPECT_TRUE(screen->isPlaying.value());
    screen->videoViewTap();
    screen->videoViewTap();
    EXPECT_FALSE(screen->isPlaying.value());
    EXPECT_FALSE(screen->playButton()->isHidden());
}

TEST_F(OfflinePlayerScripted, PlayerReportsDriveTheLabelsTheSliderAndThePlayButton) {
    testing::internal::CaptureStdout();
    // 3725 seconds shows as "62:05".
    showFirst(3725);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Ready to play\n"));
    EXPECT_TRUE(screen->activityIndicator.lock()->isHidden());
    EXPECT_EQ(screen->totalPlayTimeString.value(), "62:05");
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "00:00 / 62:05");

    MainRunLoop::advance(2.5);
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "00:02 / 62:05");
    // The label cuts 2.5 to 00:02, but the slider keeps 2.5.
    EXPECT_FLOAT_EQ(screen->slider.lock()->value(), 2.5F) << "not truncated";

    // The buffer line: the loaded share, truncated.
    auto item = currentItem();
    testing::internal::CaptureStdout();
    // 480.5 of 3725 seconds is about 12.9 percent, printed cut down to 12%.
    item->setLoadedTimeRanges(
        {CMTimeRangeMake(CMTimeMakeWithSeconds(0, 1000), CMTimeMakeWithSeconds(480.5, 1000))});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buffer: 12%\n");

    // A held slider keeps its value and the labels, but the play button still follows
    // isPlaying.
    auto slider = screen->slider.lock();
    slider->setHighlighted(true);
    screen->isPlaying = false;
    screen->playButton()->setHidden(true);
    screen->player->play();
    // A second passes while the slider is held, and label and slider stay at 2.5 seconds.
    MainRunLoop::advance(1);
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "00:02 / 62:05");
    EXPECT_FLOAT_EQ(slider->value(), 2.5F);
    EXPECT_FALSE(screen->playButton()->isHidden());
    slider->setHighlighted(false);
    // Released, the next report shows 3.6 seconds as 00:03.
    MainRunLoop::advance(0.1);
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "00:03 / 62:05");

    // The playing report: the button is hidden exactly while the player plays.
    screen->player->pause();
    EXPECT_FALSE(screen->playButton()->isHidden());
    screen->player->play();
    EXPECT_TRUE(screen->playButton()->isHidden());
}

TEST_F(OfflinePlayerScripted, WithoutADurationTimeAndBufferReportsChangeNothing) {
    screen = present({first}, first);  // its item never becomes ready: duration 0
    ASSERT_EQ(screen->player->duration(), 0);
    testing::internal::CaptureStdout();
    currentItem()->setLoadedTimeRanges(
        {CMTimeRangeMake(CMTimeMakeWithSeconds(0, 1000), CMTimeMakeWithSeconds(10, 1000))});
    MainRunLoop::advance(1);
    // With no duration, no buffer line is printed; the slider's maximum stays at the record's 100.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("Buffer")));
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "");
    EXPECT_EQ(screen->slider.lock()->value(), 0.0F);
    EXPECT_EQ(screen->slider.lock()->maximumValue(), 100.0F);
}

TEST_F(OfflinePlayerScripted, TheSliderSeeksSmoothlyToItsLatestValue) {
    showFirst();
    auto slider = screen->slider.lock();
    for (float value : {10.0F, 20.0F, 30.0F}) {
        // The first value begins the touch and the rest move it.
        slider->sendTouch(value == 10.0F ? UITouchPhase::began : UITouchPhase::moved, value);
    }
    slider->sendTouch(UITouchPhase::ended, 40.0F);
    // Four values were sent, but only one platform seek may be outstanding at a time.
    ASSERT_EQ(engine->unansweredSeeks(), 1U) << "one platform seek at a time";
    // Completing each seek lets the screen send the next; the loop ends when none is pending.
    while (engine->completeSeek()) {
        MainRunLoop::runUntilIdle();
    }
    ASSERT_FALSE(engine->seeks().empty());
    // The last seek goes to the release value.
    EXPECT_EQ(CMTimeGetSeconds(engine->seeks().back().request.target), 40.0);
    EXPECT_EQ(screen->player->time(), 40.0);
}

TEST_F(OfflinePlayerScripted, TheTableListsEveryDownloadWithPreviewCells) {
    showFirst();
    auto table = screen->tableView.lock();
    ASSERT_EQ(table->numberOfRows(0), 2);
    auto cell = std::dynamic_pointer_cast<VideoPreviewCell>(table->cellForRow(IndexPath(1, 0)));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->chapter.has_value());
    EXPECT_EQ(cell->chapter->id, 2);
    EXPECT_EQ(cell->chapter->duration, 200);
    EXPECT_EQ(cell->chapter->name, std::nullopt);
    // 200 seconds shows as "03:20".
    EXPECT_EQ(cell->timeLabel.lock()->text(), "03:20");
    // Row height follows the idiom: 90 on a phone, 150 otherwise.
    EXPECT_EQ(table->rectForRow(IndexPath(1, 0)).height(),
              deviceIdiom() == UIUserInterfaceIdiom::phone ? 90 : 150);
}

TEST_F(OfflinePlayerScripted, FullScreenPlaysTheSamePlayerAndLeavesIsPlayingAlone) {
    showFirst();
    tap("shadowView");  // pause first: the full-screen player starts it again
    ASSERT_FALSE(screen->player->playing());
    EXPECT_EQ(tap("fullScreenButtonPressed"), find("fullScreenButtonPressed"));
    auto fullScreen =
        std::dynamic_pointer_cast<AVPlayerViewController>(screen->presentedViewController());
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_EQ(fullScreen->player(), screen->player->avPlayer());
    // The system player starts the shared player, while the screen's own `isPlaying` stays false.
    EXPECT_TRUE(screen->player->playing()) << "played when the presentation finished";
    EXPECT_FALSE(screen->isPlaying.value());
}

TEST_F(OfflinePlayerScripted, AppearingUnlocksRotationAndLeavingPausesAndLocksPortrait) {
    // Set to portrait first, so that the change made on appearing can be seen.
    appDelegate->orientationLock = UIInterfaceOrientationMask::portrait;
    showFirst();
    EXPECT_EQ(static_cast<unsigned>(appDelegate->orientationLock), 30U);
    ASSERT_TRUE(screen->player->playing());

    // Back dismisses the screen, pauses the player and sets the lock again.
    EXPECT_EQ(tap("backButtonPressed"), find("backButtonPressed"));
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(static_cast<unsigned>(appDelegate->orientationLock), 2U);
    EXPECT_FALSE(screen->isPlaying.value());
    EXPECT_FALSE(screen->player->playing());
}

TEST_F(OfflinePlayerScripted, TheTableReloadsAroundEveryLayoutPass) {
    showFirst();
    auto table = screen->tableView.lock();
    // Dropping a record and forcing a layout pass makes the table reload, so its rows fall from 2
    // to 1 without an explicit reload.
    screen->videos.pop_back();
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRows(0), 1);
}

}  // namespace
