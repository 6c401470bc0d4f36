/*
 * Drives the simulated AVPlayer, AVPlayerItem, AVPlayerLayer and AVURLAsset through a scripted
 * media engine that the fixture exposes as engine. Tests mark items ready with a duration, finish
 * seeks and loads by hand, and move the main run loop's clock to check timing: status changes,
 * seek completions and interruption, periodic time observers, the layer's picture requests, buffer
 * flags, asset loading, and stalls where the playable media ends. One test uses the shared audio
 * session directly and needs no engine.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVAudioSession.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/ScriptedMediaEngine.h"
#include "Dispatch/Dispatch.h"
#include "ScriptedEngineTest.h"

namespace {

using AVPlayerScripted = ScriptedEngineTest;

// Converts to seconds so expectations can be written as plain doubles.
double seconds(CMTime time) {
    return CMTimeGetSeconds(time);
}

TEST_F(AVPlayerScripted, PlayerCanSeekOnlyOnceAnItemWasReady) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    auto player = AVPlayer::make(item);
    std::vector<std::int64_t> statuses;
    auto token = player->observe(
        "status", NSKeyValueObservingOptionNew, [&](const NSKeyValueChange& change) {
            statuses.push_back(std::any_cast<std::int64_t>(change.newValue));
        });
    // Before any item is ready the player reports unknown.
    EXPECT_EQ(player->status(), AVPlayerStatus::unknown);
    // Observers of the item already find the player ready when the item reports.
    AVPlayerStatus seenByItemObserver = AVPlayerStatus::unknown;
    auto itemToken =
        item->observe("status", NSKeyValueObservingOptionNew,
                      [&](const NSKeyValueChange&) { seenByItemObserver = player->status(); });
    ScriptedMediaEngine::makeReady(*item, 10);
    // Inside the item's status callback the player already reads ready, so the player changes
    // before item observers run.
    EXPECT_EQ(seenByItemObserver, AVPlayerStatus::readyToPlay);
    // The player's own observer saw exactly one change.
    EXPECT_EQ(statuses, std::vector<std::int64_t>{1});
    // It stays ready for a later item that is not.
    player->replaceCurrentItem(AVPlayerItem::make("file:///b.mp4"));
    EXPECT_EQ(player->status(), AVPlayerStatus::readyToPlay);
}

TEST_F(AVPlayerScripted, OneCompletionPerSeekAndALaterSeekInterruptsTheEarlier) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    auto player = AVPlayer::make(item);
    ScriptedMediaEngine::makeReady(*item, 60);
    std::vector<std::pair<int, bool>> completions;
    // The plain seek leaves the tolerance after at positive infinity, while the second seek passes
    // zero tolerances.
    player->seek(CMTimeMake(10, 1), [&](bool finished) { completions.emplace_back(1, finished); });
    player->seek(CMTimeMake(20, 1), kCMTimeZero, kCMTimeZero,
                 [&](bool finished) { completions.emplace_back(2, finished); });
    MainRunLoop::runUntilIdle();
    // The second seek interrupts the first, whose completion gets false on the next run of the
    // loop; the second still waits for the engine.
    EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{1, false}}));
    ASSERT_EQ(engine->seeks().size(), 2U);
    EXPECT_EQ(engine->seeks()[1].request.toleranceBefore, kCMTimeZero);
    EXPECT_EQ(engine->seeks()[0].request.toleranceAfter, kCMTimePositiveInfinity);

    EXPECT_TRUE(engine->completeSeek());  // the interrupted one: already answered
    EXPECT_TRUE(engine->completeSeek());
    // Both requests have been answered, so a third completeSeek finds nothing pending.
    EXPECT_FALSE(engine->completeSeek());
    EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    // Only the finishing seek moves the clock, so the time is 20, the second seek's target.
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 20);

    // Past the end lands on the end; without an item the seek fails.
    player->seek(CMTimeMake(90, 1), [&](bool finished) { completions.emplace_back(3, finished); });
    engine->completeSeek();
    // 90 s asked of a 60 s item lands on 60.
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 60);
    player->replaceCurrentItem(nullptr);
    player->seek(CMTimeMake(1, 1), [&](bool finished) { completions.emplace_back(4, finished); });
    MainRunLoop::runUntilIdle();
    // With no item the seek fails, answered with false once the loop runs.
    EXPECT_EQ(completions.back(), std::make_pair(4, false));
}

TEST_F(AVPlayerScripted, ClockRunsWhilePlayingAndStopsAtTheEnd) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    auto player = AVPlayer::make(item);
    std::vector<double> ticks;
    // A period of half a second, given on a nanosecond timescale.
    auto token =
        player->addPeriodicTimeObserver(CMTimeMakeWithSeconds(0.5, 1'000'000'000),
                                        [&](CMTime time) { ticks.push_back(seconds(time)); });
    std::vector<float> rates;
    auto rateToken =
        player->observe("rate", NSKeyValueObservingOptionNew, [&](const NSKeyValueChange& change) {
            rates.push_back(std::any_cast<float>(change.newValue));
        });

    player->play();
    MainRunLoop::advance(1.0);
    EXPECT_TRUE(ticks.empty()) << "an item that is not ready does not advance";
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);

    // Duration 1.2 s: the next second gives ticks at 0, 0.5 and 1.0, and the second after that
    // runs into the end.
    ScriptedMediaEngine::makeReady(*item, 1.2);
    MainRunLoop::advance(1.0);
    EXPECT_EQ(ticks, (std::vector<double>{0, 0.5, 1.0}));
    MainRunLoop::advance(1.0);
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 1.2);
    // The rate went to 1 at play and back to 0 when the clock reached the end at 1.2 s.
    EXPECT_EQ(rates, (std::vector<float>{1, 0}));
    EXPECT_DOUBLE_EQ(ticks.back(), 1.2) << "stopping reports the final time";

    const auto count = ticks.size();
    MainRunLoop::advance(2.0);
    EXPECT_EQ(ticks.size(), count) << "no ticks while paused";
    // Removing the only observer leaves none registered.
    player->removeTimeObserver(token);
    EXPECT_EQ(player->timeObserverCount(), 0U);
}

// Nothing draws: the layer still asks for its picture as the clock moves, while it plays.
TEST_F(AVPlayerScripted, PlayerLayerFollowsTheClockWhilePlayingThoughNothingDraws) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    ScriptedMediaEngine::makeReady(*item, 10);
    auto layer = AVPlayerLayer::make(AVPlayer::make(item));
    MainRunLoop::advance(1.0);
    EXPECT_TRUE(engine->pictureTimes().empty()) << "paused, the picture stays";

    layer->player()->play();
    MainRunLoop::advance(4.0);
    ASSERT_FALSE(engine->pictureTimes().empty());
    // After 4 s of play the latest picture request lies within one follow interval of 4 s, and
    // requests come about once per interval, at least 3.9 / kFollowSeconds of them.
    EXPECT_NEAR(seconds(engine->pictureTimes().back()), 4.0, AVPlayerLayer::kFollowSeconds + 1e-6);
    EXPECT_GE(engine->pictureTimes().size(),
              static_cast<std::size_t>(3.9 / AVPlayerLayer::kFollowSeconds));

    layer->player()->pause();
    // One more interval lets any request already due go through before the count is taken.
    MainRunLoop::advance(AVPlayerLayer::kFollowSeconds);
    const auto asked = engine->pictureTimes().size();
    MainRunLoop::advance(1.0);
    EXPECT_EQ(engine->pictureTimes().size(), asked) << "paused again, it stops asking";

    std::weak_ptr<AVPlayerLayer> gone = layer;
    layer->player()->play();
    // Dropping the only owning pointer frees the layer even while its player plays, and no request
    // follows.
    layer.reset();
    MainRunLoop::advance(1.0);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(engine->pictureTimes().size(), asked) << "a layer let go asks no more";
}

TEST_F(AVPlayerScripted, BufferFlagsAreObservableByEitherName) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    std::vector<bool> empty;
    int full = 0;
    auto emptyToken = item->observe("isPlaybackBufferEmpty", NSKeyValueObservingOptionNew,
                                    [&](const NSKeyValueChange& change) {
                                        empty.push_back(std::any_cast<bool>(change.newValue));
                                    });
    auto fullToken = item->observe("playbackBufferFull", NSKeyValueObservingOptionNew,
                                   [&](const NSKeyValueChange&) { ++full; });
    ScriptedMediaEngine::makeReady(*item, 5);
    // makeReady reported the buffer as not empty and full once; setting it empty adds the second
    // value.
    item->setPlaybackBufferEmpty(true);
    EXPECT_EQ(empty, (std::vector<bool>{false, true}));
    EXPECT_EQ(full, 1);
    // The observation made under isPlaybackBufferEmpty is counted under playbackBufferEmpty, so
    // both names reach the same flag.
    EXPECT_EQ(item->observationCount("playbackBufferEmpty"), 1U);
}

TEST_F(AVPlayerScripted, AssetLoadsOnceAndAnswersEveryCaller) {
    auto asset = AVURLAsset::make("file:///a.mkv");
    int calls = 0;
    asset->loadValuesAsynchronously({"duration"}, [&] { ++calls; });
    asset->loadValuesAsynchronously({"tracks"}, [&] { ++calls; });
    // Two callers but one engine load: the second request joins the load already running.
    EXPECT_EQ(engine->loads().size(), 1U);
    EXPECT_EQ(asset->statusOfValue("duration"), AVKeyValueStatus::loading);
    // No legible group exists until the tracks are known.
    EXPECT_EQ(asset->mediaSelectionGroup(AVMediaCharacteristicLegible), nullptr);

    AVAssetDescription description;
    description.duration = CMTimeMake(5, 1);
    // One video track and one subtitle track with locale fre; only the subtitle becomes a legible
    // option.
    description.tracks = {{1, AVMediaTypeVideo, std::nullopt, std::nullopt, {}},
                          {2, AVMediaTypeSubtitle, "fre", std::nullopt, {}}};
    // Finishing the load answers both waiting callers at once.
    asset->finishLoading(description);
    EXPECT_EQ(calls, 2);
    asset->loadValuesAsynchronously({"duration"}, [&] { ++calls; });
    EXPECT_EQ(calls, 2) << "later callers hear back on a later turn";
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(calls, 3);
    const auto group = asset->mediaSelectionGroup(AVMediaCharacteristicLegible);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->options().size(), 1U);
    EXPECT_EQ(group->options()[0]->locale(), "fre");
    EXPECT_TRUE(group->options()[0]->hasMediaCharacteristic(AVMediaCharacteristicLegible));
    EXPECT_EQ(asset->tracks().size(), 2U);
}

}  // namespace

namespace {

// The session is shared process-wide, so the refusal is cleared before the test ends and later
// users can set categories.
TEST(AVAudioSessionTest, RefusalReportsItsErrorAndKeepsTheCategory) {
    auto& session = AVAudioSession::sharedInstance();
    session.setRefusal(
        describedError("NSOSStatusErrorDomain", 560557684, "The session is in use."));
    std::shared_ptr<const NSError> error;
    // While a refusal is set, setCategory returns false, hands back that error and leaves the
    // category at SoloAmbient.
    EXPECT_FALSE(session.setCategory(AVAudioSessionCategoryPlayback, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 560557684);
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient);
    session.setRefusal(nullptr);
    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback));
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
}

TEST_F(AVPlayerScripted, ClockWaitsWhereThePlayableMediaEndsAndEndsThereOnFailure) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    auto player = AVPlayer::make(item);
    ScriptedMediaEngine::makeReady(*item, 10);
    // Only the first 2 s can play; the clock runs 1 s, then the limit grows to 3.
    item->setPlayableEnd(CMTimeMake(2, 1));
    player->play();
    MainRunLoop::advance(1);
    item->setPlayableEnd(CMTimeMake(3, 1));  // grows while the clock runs
    MainRunLoop::advance(5);
    // The clock stops at the playable end of 3 s, and the item reports stalled with an empty
    // buffer.
    EXPECT_EQ(player->currentTime(), CMTimeMake(3, 1));
    EXPECT_TRUE(item->isStalled());
    EXPECT_TRUE(item->isPlaybackBufferEmpty());
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);

    // More media alone does not restart it; being likely to keep up does.
    item->setPlayableEnd(CMTimeMake(6, 1));
    MainRunLoop::advance(1);
    EXPECT_EQ(player->currentTime(), CMTimeMake(3, 1));
    item->setPlaybackLikelyToKeepUp(true);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::playing);
    MainRunLoop::advance(1);
    // Resumed from 3 s, one more second gives 4.
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 4.0);

    // Media that ends for good at 5 s fails the item when the clock gets there, not before.
    const auto damaged = describedError(AVFoundationErrorDomain, AVErrorFailedToLoadMediaData, "x");
    // The error given here is the one the item reports once it fails.
    item->setPlayableEnd(CMTimeMake(5, 1), damaged);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    MainRunLoop::advance(5);
    EXPECT_EQ(player->currentTime(), CMTimeMake(5, 1));
    EXPECT_EQ(item->status(), AVPlayerItemStatus::failed);
    EXPECT_EQ(item->error(), damaged);
}

TEST_F(AVPlayerScripted, SeekingBackIntoThePlayableMediaEndsTheWait) {
    auto item = AVPlayerItem::make("file:///a.mp4");
    auto player = AVPlayer::make(item);
    ScriptedMediaEngine::makeReady(*item, 10);
    item->setPlayableEnd(CMTimeMake(2, 1));
    player->play();
    // Three seconds of play against a 2 s playable end leave the clock stalled at 2.
    MainRunLoop::advance(3);
    ASSERT_TRUE(item->isStalled());
    // CMTimeMake(1, 2) is 0.5 s, inside the playable media, so completing the seek ends the stall
    // and a second of play reaches 1.5.
    player->seek(CMTimeMake(1, 2));
    engine->completeSeek();
    EXPECT_FALSE(item->isStalled());
    MainRunLoop::advance(1);
    EXPECT_DOUBLE_EQ(seconds(player->currentTime()), 1.5);
    // A seek past what can play waits there.
    player->seek(CMTimeMake(4, 1));
    engine->completeSeek();
    MainRunLoop::advance(1);
    // 4 s lies past the playable end of 2 s, so the clock waits there, stalled.
    EXPECT_EQ(player->currentTime(), CMTimeMake(4, 1));
    EXPECT_TRUE(item->isStalled());
}

}  // namespace
