/*
 * Routes the engine's sound to a disk device that writes each played sample to a raw file named
 * after the running test, then reads that file back to count audible frames, find the peak, and
 * check where silence falls. Each test switches the clock and stalls data to show who moves the
 * playback position: the sound device, or the main queue clock when there is no device. The
 * fixture picks the disk device before the base fixture's setup runs. It puts the manual clock and
 * the no-device state back after the base teardown, because several tests switch to the real
 * clock.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/URL.h"
#include "MediaFixtures.h"
#include "SoundDevice.h"

namespace {

MediaFixtures& media() {
    static MediaFixtures fixtures;
    return fixtures;
}

double seconds(CMTime time) {
    return CMTimeGetSeconds(time);
}

// SDL's disk driver plays in real time into a file: 32-bit float stereo frames at 48 kHz, the
// format the engine asks for.
constexpr int kRate = 48'000;
constexpr int kChannels = 2;
// Frames the engine's device takes at a time.
constexpr std::size_t kDeviceBuffer = 1024;

class FFmpegSound : public FFmpegEngineTest {
  protected:
    void SetUp() override {
        // One file per test name, so a test never reads samples written by an earlier test.
        output_ =
            media().directory() /
            (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".raw");
        useDiskSoundDevice(output_);
        FFmpegEngineTest::SetUp();
    }
    void TearDown() override {
        FFmpegEngineTest::TearDown();
        // Tests that call useManualClock(false) would otherwise leave the real clock running for
        // the tests after them.
        MainRunLoop::useManualClock(true);
        useNoSoundDevice();
    }

    // The samples the device has played so far, from sample `from` on.
    std::vector<float> played(std::size_t from = 0) const {
        // `from` counts floats, not frames, so skipping one stereo frame means passing 2. A
        // missing file, or a `from` past the end, gives an empty vector.
        std::ifstream in(output_, std::ios::binary);
        std::vector<float> samples;
        if (!in) {
            return samples;
        }
        in.seekg(static_cast<std::streamoff>(from * sizeof(float)));
        float sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            samples.push_back(sample);
        }
        return samples;
    }
    // Counts floats, so both channels are included: one second of stereo is 96000. The count is 0
    // while the device has not yet created the file.
    std::size_t playedCount() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(output_, error);
        return error ? 0 : size / sizeof(float);
    }

    static std::shared_ptr<AVPlayer> readyPlayer(const std::filesystem::path& file) {
        auto item = AVPlayerItem::make(URL::fileURLWithPath(file));
        auto player = AVPlayer::make(item);
        // EXPECT rather than ASSERT: on timeout the failure is recorded and the player is still
        // returned.
        EXPECT_TRUE(MainRunLoop::runUntil(
            [&] { return item->status() == AVPlayerItemStatus::readyToPlay; }, 30));
        return player;
    }

    std::filesystem::path output_;
};

// Waits in real time, running the main queue, until `condition` holds.
bool eventually(const std::function<bool()>& condition) {
    // Unlike a plain wait, each pass runs the main queue, so work the engine posts there completes
    // while the test waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MainRunLoop::runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Frames in which some channel is not silent.
std::size_t soundFrames(const std::vector<float>& samples) {
    std::size_t count = 0;
    // Steps over whole stereo frames; a trailing odd sample is ignored. Example: {0,0, 0.1,0, 0,0}
    // gives 1.
    for (std::size_t i = 0; i + kChannels <= samples.size(); i += kChannels) {
        const bool heard = std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(i),
                                       samples.begin() + static_cast<std::ptrdiff_t>(i + kChannels),
                                       [](float sample) { return std::abs(sample) > 1e-6F; });
        count += heard ? 1 : 0;
    }
    return count;
}

TEST_F(FFmpegSound, DeviceDrivesTheClockPausesInSilenceAndPlaysTheToneToItsEnd) {
    auto player = readyPlayer(media().toneVideo());
    player->setVolume(0.5F);
    player->play();
    // The main queue's manual clock stands still: only the sound device can move the position.
    ASSERT_TRUE(eventually([&] { return seconds(player->currentTime()) >= 0.5; }))
        << seconds(player->currentTime()) << " played " << playedCount() << " frames "
        << soundFrames(played());

    player->pause();
    const double pausedAt = seconds(player->currentTime());
    EXPECT_LT(pausedAt, 1.0);
    // Taken right after the pause, in floats, as the base for skipping the device buffer that was
    // already in flight.
    const std::size_t atPause = playedCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seconds(player->currentTime()), pausedAt) << "the clock stops with the sound";
    // The buffer in hand when the pause came may still be written; after it, only silence.
    const auto duringPause = played(atPause + kDeviceBuffer * kChannels);
    // kRate / 10 * kChannels = 9600 floats, a tenth of a second. The 300 ms sleep should leave far
    // more than that, all of it silent.
    EXPECT_GT(duringPause.size(), kRate / 10 * kChannels) << "the paused device goes on";
    EXPECT_EQ(soundFrames(duringPause), 0U);

    // Half a second is skipped, then the rest plays on the real clock to the end.
    bool sought = false;
    // CMTimeMake(3, 2) is 1.5 s. The tone ends at 2 s, so 0.5 s remains to play after the seek.
    player->seek(CMTimeMake(3, 2), [&](bool finished) { sought = finished; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return sought; }, 30));
    // With the real clock the player can reach the end without the test advancing time by hand.
    MainRunLoop::useManualClock(false);
    player->play();
    // A rate of 0 after play() is taken as playback having reached the end.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return player->rate() == 0.0F; }, 30));
    EXPECT_EQ(player->currentTime(), player->currentItem()->duration());

    // Every sample heard is tone: as many as the clock counted before the pause plus the
    // half second after the seek, give or take one device buffer.
    const auto all = played();
    // Example: paused at 0.6 s, the expectation is 1.1 × 48000 = 52800 frames, within ±1024.
    const double expected = (pausedAt + 0.5) * kRate;
    EXPECT_NEAR(static_cast<double>(soundFrames(all)), expected, kDeviceBuffer);
    // Largest magnitude across all samples: the tone's amplitude of 0.125 at volume 0.5 gives
    // 0.0625.
    const float peak = std::abs(*std::max_element(
        all.begin(), all.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_NEAR(peak, 0.125F * 0.5F, 0.005F) << "the tone at half the volume";
}

TEST_F(FFmpegSound, SoundThatRunsDryHoldsTheClockAndGoesOnWithoutLosingAnySample) {
    ContentService service;
    const auto file = media().toneVideo();
    // The stream's data stops halfway.
    auto asset = assetWhoseDataStalls(service, file, "video/quicktime", "/tone.mov",
                                      std::filesystem::file_size(file) / 2);
    ASSERT_NE(asset, nullptr);
    auto item = AVPlayerItem::make(asset);
    auto player = AVPlayer::make(item);
    // Waits until more than 0.5 s is loaded, so playback starts with data before the stall at half
    // the file.
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] {
            return !item->loadedTimeRanges().empty() &&
                   seconds(CMTimeRangeGetEnd(item->loadedTimeRanges()[0])) > 0.5;
        },
        30));

    player->play();
    ASSERT_TRUE(eventually([&] { return item->isPlaybackBufferEmpty(); }))
        << seconds(player->currentTime());
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);
    const CMTime held = player->currentTime();
    // Halfway through the file is about 1 s of the 2 s tone, so the hold should land between 0.5
    // and 1.5.
    EXPECT_GT(seconds(held), 0.5);
    EXPECT_LT(seconds(held), 1.5) << "the data ends about halfway";
    // The 200 ms is real time. Running the queue afterwards lets any clock update arrive before
    // the position is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(player->currentTime(), held) << "the clock holds while the sound is missing";

    service.releaseStalls();
    MainRunLoop::useManualClock(false);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return player->rate() == 0.0F; }, 30));
    EXPECT_EQ(player->currentTime(), item->duration());
    // 2 s × 48000 = 96000 frames, within one device buffer. A sample dropped or repeated across
    // the stall would shift the count.
    EXPECT_NEAR(static_cast<double>(soundFrames(played())), 2.0 * kRate, kDeviceBuffer)
        << "the whole tone, once";
}

TEST_F(FFmpegSound, StreamedChapterCrossesTheNetworkOnceForItsPicturesAndItsSound) {
    ContentService service;
    const auto file = media().toneVideo();
    ContentService::Response answer;
    answer.contentType = "video/quicktime";
    answer.file = file;
    service.serve("/tone.mov", answer);
    auto item = AVPlayerItem::make(service.url("tone.mov"));
    auto player = AVPlayer::make(item);
    auto layer = AVPlayerLayer::make(player);
    // A full buffer means the whole chapter is held before playing on the real clock.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30));

    MainRunLoop::useManualClock(false);
    player->play();
    // Drawing asks for the pictures as the clock moves on.
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] {
            // Pictures are decoded only as the layer is asked for them, so the loop asks on every
            // pass the way drawing would.
            layer->currentFrame();
            return player->rate() == 0.0F;
        },
        30));
    EXPECT_EQ(player->currentTime(), item->duration());
    EXPECT_NEAR(static_cast<double>(soundFrames(played())), 2.0 * kRate, kDeviceBuffer);
    EXPECT_TRUE(eventually([&] { return layer->currentFrame()->time > 1.8; }))
        << "the pictures were decoded to the end";
    const auto size = std::filesystem::file_size(file);
    EXPECT_GE(service.bodyBytesSent(), size);
    // Example: for a 1 MB file, fewer than 1.1 MB may be sent. Separate downloads for the asset,
    // pictures and sound would at least double it.
    EXPECT_LT(service.bodyBytesSent(), size + size / 10)
        << "the asset, its pictures and its sound share one reading of the chapter";
}

TEST_F(FFmpegSound, WithoutSoundDeviceMediaPlaysSilentlyOnTheMainQueueClock) {
    struct Case {
        const char* name;
        const char* driver;  // SDL_AUDIODRIVER, or none for a video without sound
        bool toneVideo;
    };
    for (const Case c : {Case{"no such audio driver", "none-such", true},
                         Case{"a video without sound", "disk", false}}) {
        // A fresh engine is installed after the variable is set, so each case starts with its own
        // engine.
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
        auto player = readyPlayer(c.toneVideo ? media().toneVideo() : media().colourThirds());
        player->play();
        MainRunLoop::advance(0.75);
        // With no device, only the manual main-queue clock moves the position, so 0.75 s advanced
        // gives exactly 0.75.
        EXPECT_NEAR(seconds(player->currentTime()), 0.75, 1e-6) << c.name;
        EXPECT_EQ(player->currentItem()->status(), AVPlayerItemStatus::readyToPlay) << c.name;
        EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::playing) << c.name;
        // Advancing 5 s past a shorter item leaves the position at its duration, not beyond.
        MainRunLoop::advance(5);
        EXPECT_EQ(player->currentTime(), player->currentItem()->duration()) << c.name;
    }
    // The case with the bad driver opens no device either, so the file the fixture names stays
    // absent or empty.
    EXPECT_EQ(playedCount(), 0U) << "no device was opened for the video without sound";
}

}  // namespace
