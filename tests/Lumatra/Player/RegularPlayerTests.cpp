/*
 * Tests RegularPlayer's playback behaviour over the scripted media engine, reading each delegate
 * report through RecordingDelegate's text lines. readyItem makes an item current and ready, then
 * clears the events, so each test sees only the reports its own steps cause. The tests cover state
 * changes from item notifications, rate and time reports, buffered time, seeks batched while one
 * is running, observers moving to a new item, and cleanup when the player is released.
 */
#include <gtest/gtest.h>

#include "AVFoundation/ScriptedMediaEngine.h"
#include "Dispatch/Dispatch.h"
#include "Player/RegularPlayer.h"
#include "RecordingDelegate.h"
#include "ScriptedEngineTest.h"

namespace {

using Events = std::vector<std::string>;

class RegularPlayerScripted : public ScriptedEngineTest {
  protected:
    void SetUp() override {
        ScriptedEngineTest::SetUp();
        player = RegularPlayer::make();
        delegate = std::make_shared<RecordingDelegate>();
        player->setDelegate(delegate);
    }
    void TearDown() override {
        player.reset();
        ScriptedEngineTest::TearDown();
    }

    // An item that is current and ready, with nothing reported yet.
    std::shared_ptr<AVPlayerItem> readyItem(double duration = 100) {
        auto item = AVPlayerItem::make("file:///video.mp4");
        player->setPlayerItem(item);
        ScriptedMediaEngine::makeReady(*item, duration);
        // Draining the run loop delivers reports queued by readiness before the events are
        // cleared.
        MainRunLoop::runUntilIdle();
        delegate->events.clear();
        return item;
    }

    std::vector<double> seekTargets() const {
        std::vector<double> targets;
        // Collects the target of every seek the engine received, answered or not, in order.
        for (const auto& seek : engine->seeks()) {
            targets.push_back(CMTimeGetSeconds(seek.request.target));
        }
        return targets;
    }

    std::shared_ptr<RegularPlayer> player;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(RegularPlayerScripted, NewPlayerStartsReadyAndQuiet) {
    EXPECT_EQ(player->state(), PlayerState::ready);
    EXPECT_EQ(player->time(), 0);
    EXPECT_EQ(player->bufferedTime(), 0);
    EXPECT_EQ(player->duration(), 0);
    // With no item the duration is 0, and the player already counts as ended.
    EXPECT_TRUE(player->ended());
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->error(), nullptr);
    EXPECT_EQ(player->view()->frame().size.width, 0);
    EXPECT_TRUE(player->avPlayer()->usesExternalPlaybackWhileExternalScreenIsActive());
    // A second of run-loop time passes with no item, so no report is ever made.
    MainRunLoop::advance(1);
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(RegularPlayerScripted, FreshItemReportsLoadingTwiceBeforeItBecomesCurrent) {
    auto item = AVPlayerItem::make("file:///video.mp4");
    std::vector<bool> currentWhenReported;
    delegate->onState = [&](Player&) {
        // Records whether the new item is already current at each state report; both reports come
        // before it is.
        currentWhenReported.push_back(player->avPlayer()->currentItem() == item);
    };
    player->setPlayerItem(item);
    EXPECT_EQ(delegate->events, (Events{"state loading<-ready", "state loading<-loading"}));
    EXPECT_EQ(currentWhenReported, (std::vector<bool>{false, false}));
    EXPECT_EQ(player->avPlayer()->currentItem(), item);
}

TEST_F(RegularPlayerScripted, ItemNotificationsDriveTheState) {
    auto item = readyItem();
    struct Step {
        std::function<void()> change;
        std::string report;
    };
    const Step steps[] = {
        {[&] { item->setPlaybackLikelyToKeepUp(false); }, "state loading<-ready"},
        {[&] { item->setPlaybackLikelyToKeepUp(true); }, "state ready<-loading"},
        {[&] { item->setStatus(AVPlayerItemStatus::failed); }, "state failed<-ready"},
        {[&] { item->setStatus(AVPlayerItemStatus::unknown); }, "state loading<-failed"},
        {[&] { item->setStatus(static_cast<AVPlayerItemStatus>(7)); }, "state failed<-loading"},
        {[&] { item->setStatus(AVPlayerItemStatus::readyToPlay); }, "state ready<-failed"},
    };
    for (const auto& step : steps) {
        delegate->events.clear();
        step.change();
        EXPECT_EQ(delegate->events, Events{step.report});
    }
}

TEST_F(RegularPlayerScripted, NotificationsWithoutAUsableNewValueChangeNothing) {
    readyItem();
    NSKeyValueChange noValue;
    NSKeyValueChange text;
    text.newValue = std::string("1");
    NSKeyValueChange wide;
    // The newValue must have the exact type the key path expects; a double is ignored just like a
    // string.
    wide.newValue = 1.0;  // a double where a float, an integer or a Boolean is expected
    for (const char* keyPath : {"status", "playbackLikelyToKeepUp", "loadedTimeRanges", "rate"}) {
        const std::vector<const NSKeyValueChange*> changes = {nullptr, &noValue, &text, &wide};
        for (const NSKeyValueChange* change : changes) {
            // Each key path gets a null change, an empty one, a string and a double, and none of
            // them causes a report.
            player->observeValue(keyPath, nullptr, change, nullptr);
        }
    }
    NSKeyValueChange failed;
    failed.newValue = std::int64_t{2};
    player->observeValue("duration", nullptr, &failed, nullptr);  // not ours
    player->observeValue(std::nullopt, nullptr, &failed, nullptr);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(player->state(), PlayerState::ready);
}

TEST_F(RegularPlayerScripted, EveryStoreReportsAlsoWhenUnchangedAndOnlyToADelegate) {
    // Each setter reports, even when the stored value does not change.
    player->setState(PlayerState::ready);
    player->setTime(5);
    player->setBufferedTime(5);
    player->setBufferedTime(5);
    EXPECT_EQ(delegate->events,
              (Events{"state ready<-ready", "time 5", "buffered 5", "buffered 5"}));
    delegate.reset();
    player->setTime(7);  // no delegate: stored, not reported
    EXPECT_EQ(player->time(), 7);
}

TEST_F(RegularPlayerScripted, EveryRateChangeReportsPlaying) {
    // Going from rate 1 to rate 2 reports playing again, although playing was already true.
    player->avPlayer()->setRate(1);
    player->avPlayer()->setRate(2);
    player->pause();
    EXPECT_EQ(delegate->events, (Events{"playing", "playing", "paused"}));
}

TEST_F(RegularPlayerScripted, BufferedTimeIsTheEndOfTheFirstLoadedRange) {
    auto item = readyItem();
    const auto seconds = [](double value) { return CMTimeMakeWithSeconds(value, 1'000'000'000); };
    // Only the first range counts: it starts at 10 and lasts 10, so the buffered time is 20.
    item->setLoadedTimeRanges(
        {CMTimeRangeMake(seconds(10), seconds(10)), CMTimeRangeMake(seconds(40), seconds(20))});
    // An empty list and a range of indefinite length each leave the buffered time unchanged and
    // report nothing.
    item->setLoadedTimeRanges({});
    item->setLoadedTimeRanges({CMTimeRangeMake(seconds(0), kCMTimeIndefinite)});
    EXPECT_EQ(delegate->events, Events{"buffered 20"});
    EXPECT_EQ(player->bufferedTime(), 20);
}

TEST_F(RegularPlayerScripted, TimeIsReportedEveryTenthOfASecondWhilePlaying) {
    auto item = readyItem(0.25);
    player->play();
    MainRunLoop::advance(1);
    // The periodic observer fires at 0, 0.1 and 0.2; playback stops at the end, and the final time
    // of 0.25 follows the pause.
    EXPECT_EQ(delegate->events,
              (Events{"playing", "time 0", "time 0.1", "time 0.2", "paused", "time 0.25"}));
    EXPECT_TRUE(player->ended());
    EXPECT_DOUBLE_EQ(player->duration(), 0.25);
}

TEST_F(RegularPlayerScripted, BurstOfSeeksRunsTwoPlatformSeeksEndingAtTheLast) {
    readyItem();
    // The first seek starts at once; 20 and 30 arrive while it runs, and each replaces the waiting
    // target, so 20 is never sent.
    player->seek(10);
    player->seek(20);
    player->seek(30);
    EXPECT_EQ(seekTargets(), (std::vector<double>{10}));
    engine->completeSeek();
    // Completing the seek to 10 starts one seek to the latest waiting target, 30.
    EXPECT_EQ(seekTargets(), (std::vector<double>{10, 30}));
    engine->completeSeek();
    EXPECT_EQ(engine->unansweredSeeks(), 0U);
    // Each completion stores its own target, not a position read back.
    EXPECT_EQ(delegate->events, (Events{"time 10", "time 30"}));
    // The platform's time report after the jump follows on a later turn.
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(delegate->events, (Events{"time 10", "time 30", "time 30"}));
    // Idle again: the next request seeks at once.
    player->seek(40);
    EXPECT_EQ(seekTargets().back(), 40);
}

TEST_F(RegularPlayerScripted, SeekToTheRunningTargetEndsWithoutASecondSeek) {
    readyItem();
    player->seek(10);
    // A request equal to the seek still running adds no seek of its own.
    player->seek(10);
    engine->completeSeek();
    EXPECT_EQ(seekTargets(), (std::vector<double>{10}));
    EXPECT_EQ(delegate->events, Events{"time 10"});
}

TEST_F(RegularPlayerScripted, SeeksWaitForTheItemAndThenGoToTheLatestTarget) {
    auto item = AVPlayerItem::make("file:///video.mp4");
    player->setPlayerItem(item);
    // Seeks made before the item is ready wait; 8 replaces 5.
    player->seek(5);
    player->seek(8);
    EXPECT_TRUE(engine->seeks().empty());
    ScriptedMediaEngine::makeReady(*item, 100);
    EXPECT_EQ(seekTargets(), (std::vector<double>{8}));
    engine->completeSeek();
    EXPECT_EQ(player->time(), 8);
}

TEST_F(RegularPlayerScripted, WaitingSeekCarriesOverToTheNextItemThatBecomesReady) {
    player->setPlayerItem(AVPlayerItem::make("file:///never.mp4"));
    player->seek(12);
    auto next = AVPlayerItem::make("file:///next.mp4");
    // The waiting target is kept when the item changes and goes to whichever item becomes ready
    // first.
    player->setPlayerItem(next);
    EXPECT_TRUE(engine->seeks().empty());
    ScriptedMediaEngine::makeReady(*next, 100);
    EXPECT_EQ(seekTargets(), (std::vector<double>{12}));
}

TEST_F(RegularPlayerScripted, ToleranceGoesWithEverySeekAndNoneMeansThePlainSeek) {
    readyItem();
    player->seek(3);
    engine->completeSeek();
    // A positive-infinity tolerance stands for a seek made without tolerances.
    EXPECT_EQ(engine->seeks()[0].request.toleranceBefore, kCMTimePositiveInfinity);

    // A player made with 0.5 puts that tolerance, before and after, on each seek; seek 0 in the
    // list came from the first player.
    auto tolerant = RegularPlayer::make(0.5);
    auto item = AVPlayerItem::make("file:///video.mp4");
    tolerant->setPlayerItem(item);
    ScriptedMediaEngine::makeReady(*item, 100);
    tolerant->seek(1);
    tolerant->seek(2);
    engine->completeSeek();
    engine->completeSeek();
    ASSERT_EQ(engine->seeks().size(), 3U);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(engine->seeks()[i].request.toleranceBefore), 0.5);
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(engine->seeks()[i].request.toleranceAfter), 0.5);
    }
}

TEST_F(RegularPlayerScripted, ItemObserversMoveToTheNewItemAndNothingElseResets) {
    auto first = readyItem();
    player->seek(10);
    engine->completeSeek();
    first->setLoadedTimeRanges({CMTimeRangeMake(kCMTimeZero, CMTimeMake(30, 1))});
    auto asset = AVURLAsset::make("file:///other.mp4");
    // set(asset) moves the three item observations to the new item while time and buffered time
    // keep their values.
    player->set(asset);
    EXPECT_EQ(first->observationCount(), 0U);
    const auto& second = player->avPlayer()->currentItem();
    EXPECT_EQ(second->asset(), asset);
    EXPECT_EQ(second->observationCount(), 3U);
    EXPECT_EQ(player->time(), 10);
    EXPECT_EQ(player->bufferedTime(), 30);
    delegate->events.clear();
    first->setStatus(AVPlayerItemStatus::failed);
    EXPECT_TRUE(delegate->events.empty()) << "the old item is no longer heard";
}

TEST_F(RegularPlayerScripted, ReleaseRemovesEveryObserverAndLateCallbacksDoNothing) {
    auto item = readyItem();
    auto avPlayer = player->avPlayer();
    player->play();
    player->seek(10);
    ASSERT_EQ(engine->unansweredSeeks(), 1U);
    // Releasing the player removes its item, rate and time observers, so the late seek completion,
    // timer ticks and the pause below report nothing.
    player.reset();
    EXPECT_EQ(item->observationCount(), 0U);
    EXPECT_EQ(avPlayer->observationCount("rate"), 0U);
    EXPECT_EQ(avPlayer->timeObserverCount(), 0U);
    delegate->events.clear();
    engine->completeSeek();
    MainRunLoop::advance(1);
    avPlayer->pause();
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(RegularPlayerScripted, FailedItemExplainsItselfThroughError) {
    auto item = readyItem();
    auto cause = describedError(NSPOSIXErrorDomain, 2, "No such file or directory");
    // The item fails with a wrapped POSIX error; error() hands back the wrapped cause, not the
    // outer error.
    item->setStatus(AVPlayerItemStatus::failed,
                    describedError(AVFoundationErrorDomain, AVErrorUnknown, "", cause));
    EXPECT_EQ(player->state(), PlayerState::failed);
    EXPECT_EQ(player->error(), cause);
}

}  // namespace
