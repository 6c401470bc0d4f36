/*
 * Tests of the streaming player screen on StreamingFixture. Renditions are served by the local
 * content service, the screen is opened with chapters, and time moves on the main run loop's test
 * clock. Most tests use the fixture's engine and make items ready by hand through ready. The first
 * test installs the FFmpeg engine instead and decodes real media over http. The checks cover which
 * rendition is chosen, the quality chooser, the slider, pausing by tap, full screen, closing,
 * failed and unplayable answers, stale answers, buffer observations and switching rows.
 */
#include <gmock/gmock.h>

#include "AVFoundation/FFmpegMediaEngine.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "MediaFixtures.h"
#include "StreamingFixture.h"
#include "UI/Services.h"
#include "UIKit/UIEvent.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using PlaybackTest = StreamingFixture;

// Loads the item's asset and makes the item ready, as media of that length would.
void ready(AVPlayerItem& item, double seconds) {
    // The length is built at a nanosecond timescale so that fractional lengths keep their
    // precision. The asset's loading finishes first, then the scripted engine marks the item ready
    // for that many seconds.
    AVAssetDescription description;
    description.duration = CMTimeMakeWithSeconds(seconds, 1'000'000'000);
    item.asset()->finishLoading(description);
    ScriptedMediaEngine::makeReady(item, seconds);
}

// Each index gives a distinct address, so a test can tell which rendition was chosen by comparing
// a URL with href(i).
std::string href(int n) {
    return "http://127.0.0.1:9/r" + std::to_string(n) + ".mp4";
}

// Titles are kept in the alert's order, and a title-less action shows as "(none)" so ElementsAre
// comparisons still line up.
std::vector<std::string> actionTitles(const UIAlertController& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert.actions()) {
        titles.push_back(action->title().value_or("(none)"));
    }
    return titles;
}

TEST_F(PlaybackTest, AChapterStreamsFromTheContentServiceOnTheFFmpegEngine) {
    // Installs the FFmpeg engine so this test decodes the real file, unlike the other tests in
    // this file.
    AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
    MediaFixtures media;
    ContentService::Response file;
    file.contentType = "video/x-matroska";
    file.file = media.subtitledVideo();  // 2 seconds
    // Both paths serve the same two-second file, so every rendition plays identical content.
    service.serve("/media/high.mkv", file);
    service.serve("/media/low.mkv", file);
    // The final argument delays the answer, so the checks below can see the screen before any
    // rendition arrives.
    serveRenditions(7,
                    {{"540p", service.url("media/low.mkv")},
                     {"1080p", service.url("media/high.mkv")},
                     {"360p", service.url("media/low.mkv")}},
                    0.5);

    auto screen = open({chapter(7, "Guard stance", 125), chapter(8, "Footwork", 65)});
    // Before the answer: the chapter's texts and thumbnail, the overlay, no player.
    EXPECT_EQ(find<UILabel>("titleLabel")->text(), "Guard stance");
    // 125 seconds is shown as 02:05, in zero-padded minutes and seconds.
    EXPECT_EQ(find<UILabel>("watchTimeLabel")->text(), "Watch Time: 02:05 mins");
    EXPECT_EQ(find<UILabel>("timeRangeLabel")->text(), "00:00/02:05");
    EXPECT_FALSE(screen->thumbnailIV.lock()->isHidden());
    EXPECT_TRUE(screen->videoPlayerView.lock()->isHidden());
    EXPECT_NE(Services::progressHUD().state(), ProgressHUD::State::hidden);

    ASSERT_TRUE(waitFor([&] { return screen->playerItem != nullptr; }));
    settle();
    EXPECT_EQ(Services::progressHUD().state(), ProgressHUD::State::hidden);
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    // The first request is the renditions query for chapter 7, asking for the mp4 format.
    EXPECT_EQ(requests.front().target, "/videos/7/files?format=mp4");
    // The 1080p rendition plays by itself, in the video area.
    EXPECT_EQ(screen->quality, "1080p");
    EXPECT_EQ(find<UIButton>("qualityButton")->title(UIControlState::normal), "1080p");
    // The URL chosen is high.mkv's, the 1080p entry, even though it is listed second.
    EXPECT_EQ(screen->selectedVideoUrl->absoluteString(), service.url("media/high.mkv"));
    EXPECT_TRUE(screen->isPlaying);
    EXPECT_TRUE(screen->playButton.lock()->isHidden());
    EXPECT_TRUE(screen->thumbnailIV.lock()->isHidden());
    const auto video = screen->videoPlayerView.lock();
    EXPECT_FALSE(video->isHidden());
    ASSERT_NE(screen->playerLayer, nullptr);
    EXPECT_EQ(screen->playerLayer->player(), screen->avPlayer);
    EXPECT_EQ(screen->playerLayer->superlayer(), video->layer());
    EXPECT_EQ(screen->playerLayer->videoGravity(), AVLayerVideoGravityResizeAspect);
    // The layer's frame matches the video view's bounds, so the picture fills the area.
    EXPECT_EQ(screen->playerLayer->frame, video->bounds());
    EXPECT_EQ(screen->avPlayer->rate(), 1.0F);

    // Over http the item becomes ready and the position runs; each tick shows it.
    ASSERT_TRUE(
        waitFor([&] { return screen->playerItem->status() != AVPlayerItemStatus::unknown; }, 30));
    // Asserted because the seek and the ticks below need a ready item.
    ASSERT_EQ(screen->playerItem->status(), AVPlayerItemStatus::readyToPlay);
    // The screen settled on the test clock while the item got ready over http: whether the
    // playhead moved with it depends on which came first. Both runs go on from the start.
    bool atStart = false;
    // The seek to zero reports completion through the callback, and waitFor polls until it does,
    // so both orderings resume from the same point.
    screen->avPlayer->seek(kCMTimeZero, [&atStart](bool finished) { atStart = finished; });
    ASSERT_TRUE(waitFor([&] { return atStart; }));
    testing::internal::CaptureStdout();
    // In steps the decoders can keep up with: an item whose decoders run dry holds its
    // position, and a loaded machine may decode slower than the test clock jumps.
    for (int step = 0; step < 25; ++step) {
        // 25 steps of 0.05 seconds make 1.25 seconds of test clock; the slider is later expected
        // at 1.2 within 0.11.
        MainRunLoop::advance(0.05);
        // The result is ignored, so a step whose buffer is still empty simply moves on.
        waitFor([&] { return !screen->playerItem->isPlaybackBufferEmpty(); }, 10);
    }
    MainRunLoop::runUntilIdle();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("Buffer: "));
    const auto slider = find<UISlider>("slider");
    // The maximum comes from the two-second file, with 0.05 of slack for the container's reported
    // length.
    EXPECT_NEAR(slider->maximumValue(), 2.0, 0.05);
    EXPECT_NEAR(slider->value(), 1.2, 0.11);
    // 1.2 seconds shows as 00:01 and the 2-second length as 00:02.
    EXPECT_EQ(find<UILabel>("timeRangeLabel")->text(), "00:01/00:02");
    // totalPlayTimeString holds the position and totalPlayedTimeString holds the length, as the
    // label above shows.
    EXPECT_EQ(screen->totalPlayTimeString, "00:01");
    EXPECT_EQ(screen->totalPlayedTimeString, "00:02");
}

// One screen is reused for every case, and each case passes its renditions straight to
// handleRenditions with no request.
TEST_F(PlaybackTest, TheRenditionToPlayIsExactly1080pElseTheHighestNumberEarliestFirst) {
    struct Case {
        std::vector<std::optional<std::string>> labels;
        std::size_t plays;
        const char* shown;
    };
    // plays is the index of the rendition expected to play. In {"540p","1080p","360p"} the exact
    // 1080p at index 1 wins, and in {"360p","720p","540p"} 720 is the highest number, also at
    // index 1.
    const Case cases[] = {
        {{"540p", "1080p", "360p"}, 1, "1080p"},
        {{"360p", "720p", "540p"}, 1, "720p"},
        {{"720p", "720p", "480p"}, 0, "720p"},  // equal numbers: the service's order
        {{"HD", "240p"}, 1, "240p"},            // no digits ranks below any number
        {{std::nullopt, "HD"}, 0, "0p"},        // no label ranks as 0; it shows as "0p"
        {{"2160p", "1080p"}, 1, "1080p"},       // the exact label before a higher number
    };
    // A first rendition gives openPlaying a player, which the first case then replaces.
    serveRenditions(7, {{"360p", href(0)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 60)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<VideoModel> renditions;
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            // Rendition i gets href(i), so the expected index maps straight to an address.
            renditions.emplace_back(href(static_cast<int>(i)), c.labels[i]);
        }
        // Taken before each case, to check that the player it replaces is stopped.
        const auto previous = screen->avPlayer;
        screen->handleRenditions(renditions);
        EXPECT_EQ(screen->videos, renditions);
        EXPECT_EQ(screen->quality, c.shown);
        EXPECT_EQ(find<UIButton>("qualityButton")->title(UIControlState::normal), c.shown);
        EXPECT_EQ(screen->selectedVideoUrl->absoluteString(), href(static_cast<int>(c.plays)));
        EXPECT_EQ(screen->playerItem->asset()->url(), href(static_cast<int>(c.plays)));
        EXPECT_EQ(screen->avPlayer->currentItem(), screen->playerItem);
        // The player it replaced is stopped and keeps no observer.
        EXPECT_NE(screen->avPlayer, previous);
        // Rate 0 and no time observer on the replaced player; the new player carries exactly one
        // observer.
        EXPECT_EQ(previous->rate(), 0.0F);
        EXPECT_EQ(previous->timeObserverCount(), 0U);
        EXPECT_EQ(screen->avPlayer->timeObserverCount(), 1U);
        EXPECT_TRUE(screen->isPlaying);
        EXPECT_EQ(screen->avPlayer->rate(), 1.0F);
    }
}

TEST_F(PlaybackTest, TheQualityChooserListsTheRenditionsAndRestartsTheChosenOneFromTheStart) {
    serveRenditions(7, {{"540p", href(0)}, {"1080p", href(1)}, {"360p", href(2)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 300)});
    // Ready at 300 seconds, then 180 seconds on the clock, gives 03:00/05:00.
    ready(*screen->playerItem, 300);
    testing::internal::CaptureStdout();
    // Ticks print to stdout; their output is captured and then discarded.
    MainRunLoop::advance(180);
    MainRunLoop::runUntilIdle();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(find<UILabel>("timeRangeLabel")->text(), "03:00/05:00");
    const auto oldPlayer = screen->avPlayer;

    // Comparing the hit view with the button checks that nothing covers it.
    EXPECT_EQ(tap(*find<UIView>("qualityButton")), find<UIView>("qualityButton"));
    settle();
    const auto chooser = alert();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->preferredStyle(), UIAlertControllerStyle::alert);
    EXPECT_EQ(chooser->title(), "Video");
    EXPECT_EQ(chooser->message(), "Select Quality of Video.");
    // The actions follow the service's order, not the ranking used for the automatic choice, and
    // Cancel comes last.
    EXPECT_THAT(actionTitles(*chooser), ElementsAre("540p", "1080p", "360p", "Cancel"));
    EXPECT_EQ(chooser->actions().back()->style(), UIAlertActionStyle::cancel);

    // Chooses by title; the assertion checks that an action with that title was found and run.
    ASSERT_TRUE(chooser->chooseAction(chooser->action("540p")));
    settle();
    EXPECT_EQ(screen->quality, "540p");
    EXPECT_EQ(find<UIButton>("qualityButton")->title(UIControlState::normal), "540p");
    EXPECT_EQ(screen->selectedVideoUrl->absoluteString(), href(0));
    EXPECT_NE(screen->avPlayer, oldPlayer);
    EXPECT_EQ(oldPlayer->rate(), 0.0F);
    EXPECT_EQ(oldPlayer->timeObserverCount(), 0U);
    EXPECT_TRUE(screen->isPlaying);
    EXPECT_EQ(screen->avPlayer->rate(), 1.0F);
    // The chosen rendition starts at 0 rather than at 180, so the position is not carried over.
    EXPECT_EQ(CMTimeGetSeconds(screen->avPlayer->currentTime()), 0.0);
    EXPECT_EQ(find<UISlider>("slider")->value(), 0.0F);
    // Only the prefix is checked, because the new item was never made ready and has no known
    // length.
    EXPECT_THAT(find<UILabel>("timeRangeLabel")->text(), testing::StartsWith("00:00/"));

    // Cancel only closes the chooser.
    tap(*find<UIView>("qualityButton"));
    settle();
    ASSERT_NE(alert(), nullptr);
    const auto current = screen->avPlayer;
    // Cancel closes the alert, and the player is still the same object.
    alert()->chooseAction(alert()->action("Cancel"));
    settle();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(screen->avPlayer, current);
}

TEST_F(PlaybackTest, DraggingTheSliderPausesSeeksToWholeSecondsAndPlaysOnRelease) {
    serveRenditions(7, {{"720p", href(0)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 60)});
    ready(*screen->playerItem, 60);
    testing::internal::CaptureStdout();
    MainRunLoop::advance(0.2);  // a tick registers the slider's action
    MainRunLoop::runUntilIdle();
    testing::internal::GetCapturedStdout();
    const auto slider = find<UISlider>("slider");
    const auto pointAt = [&](float value) {
        return slider->convertPointTo(slider->pointForValue(value), window.get());
    };

    // The finger goes down on the thumb at its current value; touching down alone already pauses
    // playback.
    SimulatedTouch finger(window, pointAt(slider->value()));
    ASSERT_EQ(finger.target(), slider);
    EXPECT_FALSE(screen->isPlaying);
    EXPECT_EQ(screen->avPlayer->rate(), 0.0F);
    // A drag to 12.7 seeks to CMTimeMake(12, 1), so the fraction is dropped.
    finger.moveTo(pointAt(12.7F));
    ASSERT_FALSE(engine->seeks().empty());
    EXPECT_EQ(engine->seeks().back().request.target, CMTimeMake(12, 1));
    EXPECT_FALSE(screen->isPlaying);
    // Lifting the finger resumes playback.
    finger.end();
    EXPECT_TRUE(screen->isPlaying);
    EXPECT_EQ(screen->avPlayer->rate(), 1.0F);
    EXPECT_TRUE(screen->playButton.lock()->isHidden());  // the slider leaves it alone
}

TEST_F(PlaybackTest, ATapOnTheVideoPausesOnlyWhilePlayingAndThePlayButtonResumes) {
    serveRenditions(7, {{"720p", href(0)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 60)});
    const auto area = find<UIView>("shadowView");
    const auto play = screen->playButton.lock();

    EXPECT_EQ(tap(*area), area);
    EXPECT_FALSE(screen->isPlaying);
    EXPECT_EQ(screen->avPlayer->rate(), 0.0F);
    EXPECT_FALSE(play->isHidden());
    // The video view stops taking touches while paused, which is why the tap at (20,20) below
    // misses it.
    EXPECT_FALSE(screen->videoPlayerView.lock()->isUserInteractionEnabled());

    // Paused: the video, away from the play button, takes no tap, and nothing changes.
    EXPECT_NE(tap(*area, {20, 20}), area);
    EXPECT_FALSE(screen->isPlaying);
    EXPECT_FALSE(play->isHidden());

    // The play button resumes playback and makes the video view take touches again.
    EXPECT_EQ(tap(*play), play);
    EXPECT_TRUE(screen->isPlaying);
    EXPECT_EQ(screen->avPlayer->rate(), 1.0F);
    EXPECT_TRUE(play->isHidden());
    EXPECT_TRUE(screen->videoPlayerView.lock()->isUserInteractionEnabled());
}

TEST_F(PlaybackTest, TheFullScreenPlayerSharesThePlayerAndLeavingItPauses) {
    serveRenditions(7, {{"720p", href(0)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 60)});
    ready(*screen->playerItem, 60);
    tap(*find<UIView>("fullScreenPressed"));
    settle();
    const auto fullScreen =
        std::dynamic_pointer_cast<AVPlayerViewController>(screen->presentedViewController());
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_EQ(fullScreen->player(), screen->avPlayer);
    // Compared through the delegate interface, because the screen itself is
    // AVPlayerViewControllerDelegate.
    EXPECT_EQ(fullScreen->delegate().get(),
              static_cast<AVPlayerViewControllerDelegate*>(screen.get()));
    EXPECT_EQ(screen->avPlayer->rate(), 1.0F);  // played once presented

    // Leaving full screen pauses playback and shows the play button on the screen behind.
    fullScreen->exitFullScreen(true);
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(screen->isPlaying);
    EXPECT_EQ(screen->avPlayer->rate(), 0.0F);
    EXPECT_FALSE(screen->playButton.lock()->isHidden());
}

TEST_F(PlaybackTest, TheBackButtonClosesTheScreenAndItsVideoPauses) {
    serveRenditions(7, {{"720p", href(0)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 60)});
    const auto back = find<UIView>("backButtonPressed");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tap(*back), back);
    settle();
    // Closing stops the player's rate but leaves isPlaying and the play button as they were.
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(screen->avPlayer->rate(), 0.0F);
    EXPECT_TRUE(screen->isPlaying);  // the screen's own record stays
    EXPECT_TRUE(screen->playButton.lock()->isHidden());
}

TEST_F(PlaybackTest, AFailedRequestShowsTheErrorAndLeavesTheChapterWithoutAPlayer) {
    // A status 500 answer for the chapter's renditions.
    service.serve("/videos/7/files", ContentService::Response::json("{}", 500));
    auto screen = open({chapter(7, "Guard stance", 60)});
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    settle();
    const auto error = alert();
    EXPECT_EQ(error->title(), "Error");
    // Only a non-empty message is required, because its text comes from the failed request.
    EXPECT_FALSE(error->message().value_or("").empty());
    EXPECT_THAT(actionTitles(*error), ElementsAre("Ok"));
    EXPECT_EQ(Services::progressHUD().state(), ProgressHUD::State::hidden);
    // No player is built; the thumbnail and the chapter's title stay.
    EXPECT_EQ(screen->avPlayer, nullptr);
    EXPECT_FALSE(screen->thumbnailIV.lock()->isHidden());
    EXPECT_EQ(screen->titleLabel.lock()->text(), "Guard stance");
}

TEST_F(PlaybackTest, AChapterWithNothingPlayableSaysSoAndTheScreenStaysUsable) {
    // The answers are an empty list, a chosen rendition with no address, and an address that does
    // not parse.
    const std::vector<std::vector<Rendition>> answers = {
        {},
        {{"1080p", std::nullopt}, {"720p", href(1)}},  // the chosen one has no address
        {{"1080p", "not an address"}},
    };
    // Each pass opens a new screen and closes it at the end, so the next pass starts again from
    // home.
    for (const auto& answer : answers) {
        SCOPED_TRACE(renditionsJSON(answer));
        serveRenditions(7, answer);
        auto screen = open({chapter(7, "Guard stance", 60), chapter(8, "Footwork", 65)});
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
        settle();
        EXPECT_EQ(alert()->title(), "Error");
        EXPECT_EQ(alert()->message(), VideoPlayerVC::noPlayableVideoMessage);
        EXPECT_EQ(screen->playerItem, nullptr);
        EXPECT_TRUE(engine->items().empty());
        EXPECT_FALSE(screen->selectedVideoUrl);
        // Index 0 is the only action, "Ok".
        alert()->chooseAction(0);
        settle();
        // Nothing to download; the way back still works.
        tap(*find<UIView>("downloadButton"));
        EXPECT_FALSE(AppManager::shared().currentTask());
        tap(*find<UIView>("backButtonPressed"));
        settle();
        EXPECT_EQ(home->presentedViewController(), nullptr);
    }
}

TEST_F(PlaybackTest, OnlyTheAnswerForTheChapterShownBuildsAPlayer) {
    serveRenditions(1, {{"720p", href(1)}});
    serveRenditions(2, {{"720p", href(2)}});
    // Chapter three's answer is delayed by 1.0, so chapter two's arrives first, after three has
    // already been chosen.
    serveRenditions(3, {{"720p", href(3)}}, 1.0);
    auto screen =
        openPlaying({chapter(1, "One", 10), chapter(2, "Two", 20), chapter(3, "Three", 30)});
    const auto first = screen->avPlayer;
    auto table = screen->tableView.lock();
    table->tapRow(IndexPath(1, 0));
    // The overlay takes every touch while an answer is awaited, so the second choice comes
    // straight to the delegate.
    screen->didSelectRowAt(*table, IndexPath(2, 0));
    ASSERT_TRUE(waitFor([&] { return screen->avPlayer != first; }));
    settle();
    // Chapter two's answer came first and was dropped: one more player, chapter three's.
    EXPECT_EQ(screen->playerItem->asset()->url(), href(3));
    // Two items in total, chapter one's and chapter three's; chapter two's answer built none.
    EXPECT_EQ(engine->items().size(), 2U);
    EXPECT_EQ(first->rate(), 0.0F);
    EXPECT_EQ(first->timeObserverCount(), 0U);
    EXPECT_TRUE(screen->isPlaying);
    EXPECT_EQ(screen->titleLabel.lock()->text(), "Three");
    EXPECT_EQ(Services::progressHUD().state(), ProgressHUD::State::hidden);
}

TEST_F(PlaybackTest, AnAnswerAfterTheScreenHasGoneBuildsThePlayerButDoesNotPlay) {
    serveRenditions(7, {{"720p", href(0)}}, 0.5);
    auto screen = open({chapter(7, "Guard stance", 60)});
    // The overlay takes every touch while the answer is awaited; the screen is closed from
    // code.
    screen->dismiss(true);
    settle();
    ASSERT_EQ(home->presentedViewController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return screen->playerItem != nullptr; }));
    // The player exists but has rate 0, and the screen does not count as playing.
    EXPECT_EQ(screen->avPlayer->rate(), 0.0F);
    EXPECT_FALSE(screen->isPlaying);
}

TEST_F(PlaybackTest, TicksShowTimeAndBufferAndTheBufferObservationsDriveTheIndicator) {
    serveRenditions(7, {{"720p", href(0)}});
    auto screen = openPlaying({chapter(7, "Guard stance", 60)});
    auto& item = *screen->playerItem;
    const auto slider = find<UISlider>("slider");
    const auto indicator = screen->activityIndicator.lock();
    const auto runFor = [](double seconds) {
        testing::internal::CaptureStdout();
        MainRunLoop::advance(seconds);
        MainRunLoop::runUntilIdle();
        return testing::internal::GetCapturedStdout();
    };

    // A stream of no known length, nothing loaded yet: length 0 and a slider ending at 0.
    AVAssetDescription live;
    // An indefinite length is shown as 0, both on the slider and on the label.
    live.duration = kCMTimeIndefinite;
    item.asset()->finishLoading(live);
    // The status is set directly on the item; no loading runs.
    item.setStatus(AVPlayerItemStatus::readyToPlay);
    std::string output = runFor(0.1);
    EXPECT_THAT(output, HasSubstr("Buffer: 0 seconds\n"));
    EXPECT_EQ(slider->maximumValue(), 0.0F);
    EXPECT_EQ(find<UILabel>("timeRangeLabel")->text(), "00:00/00:00");

    // 12.6 seconds loaded; then each change of the buffer flags.
    item.setLoadedTimeRanges({CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(12.6, 1000))});
    output = runFor(0.1);
    EXPECT_THAT(output, HasSubstr("Buffer: 13 seconds\n"));
    testing::internal::CaptureStdout();
    // A change of "empty" starts the indicator and prints "Waiting..", and a change of "full"
    // stops it and prints "Completing..", as the three changes below show.
    item.setPlaybackBufferEmpty(false);
    const bool spinning = indicator->isAnimating();
    item.setPlaybackBufferFull(true);
    const bool stillSpinning = indicator->isAnimating();
    item.setPlaybackBufferEmpty(true);
    output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(spinning);        // any change of "empty" starts it
    EXPECT_FALSE(stillSpinning);  // any change of "full" stops it
    EXPECT_EQ(output, "Waiting..\nCompleting..\nWaiting..\n");
    EXPECT_TRUE(indicator->isAnimating());
    runFor(0.1);  // the next tick stops it again
    EXPECT_FALSE(indicator->isAnimating());
    // One observation of each kind, however many ticks went by.
    EXPECT_EQ(item.observationCount("playbackBufferEmpty"), 1U);
    EXPECT_EQ(item.observationCount("playbackBufferFull"), 1U);
}

TEST_F(PlaybackTest, AnotherRowLoadsItsChapterAndTheShownRowChangesNothing) {
    serveRenditions(1, {{"720p", href(1)}});
    serveRenditions(2, {{"480p", href(2)}}, 0.5);
    auto screen = openPlaying({chapter(1, "One", 10), chapter(2, "Two", 20)});
    const auto first = screen->avPlayer;
    auto table = screen->tableView.lock();
    // Counted before tapping the row already shown, to prove that it sends no request.
    const std::size_t requests = service.requestCount();
    table->tapRow(IndexPath(0, 0));
    settle();
    EXPECT_EQ(service.requestCount(), requests);
    EXPECT_TRUE(screen->isPlaying);

    table->tapRow(IndexPath(1, 0));
    // The index changes at once, and the old player stops before the new answer arrives.
    EXPECT_EQ(screen->selectedIndex, 1);
    EXPECT_FALSE(screen->isPlaying);
    EXPECT_EQ(first->rate(), 0.0F);
    EXPECT_EQ(first->timeObserverCount(), 0U);
    EXPECT_FALSE(screen->thumbnailIV.lock()->isHidden());
    EXPECT_TRUE(screen->videoPlayerView.lock()->isHidden());
    EXPECT_EQ(screen->titleLabel.lock()->text(), "Two");
    // The progress HUD shows while chapter two's answer is awaited.
    EXPECT_NE(Services::progressHUD().state(), ProgressHUD::State::hidden);
    // Until its answer, nothing of chapter one can be downloaded as chapter two.
    EXPECT_FALSE(screen->selectedVideoUrl);
    EXPECT_TRUE(screen->videos.empty());

    ASSERT_TRUE(waitFor([&] { return screen->avPlayer != first; }));
    // Chapter two's only rendition, 480p, is chosen.
    EXPECT_EQ(screen->quality, "480p");
    EXPECT_TRUE(screen->isPlaying);
}

}  // namespace
