/*
 * Plays real media files through the FFmpeg engine on the offline player screen. RealMedia runs
 * the ffmpeg command line once per length per run to make each file in a fixtures folder.
 * `download` copies a file into Documents as `<id>.mp4`, the name the record points at. Each test
 * presents the screen, then `settle` runs the main loop in real time until the engine's worker
 * moves the player out of loading. Tests then drive the clock with `MainRunLoop::advance` and
 * check labels, slider, player time and printed log lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/FFmpegMediaEngine.h"
#include "Dispatch/Dispatch.h"
#include "MediaFixtures.h"
#include "OfflinePlayerTestSupport.h"
#include "UIKit/UIEvent.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Downloaded chapters as real files made with ffmpeg: a tiny picture at one frame a second,
// so even an hour-long file is made at once. Each length is made once per run.
class RealMedia {
  public:
    static const std::filesystem::path& ofSeconds(int seconds) {
        static MediaFixtures folder;
        static std::map<int, std::filesystem::path> made;
        // `operator[]` inserts an empty path on first use, so an empty path means this length is
        // not made yet; later calls return the stored path.
        auto& path = made[seconds];
        if (path.empty()) {
            path = folder.directory() / ("chapter-" + std::to_string(seconds) + ".mp4");
            // A 32x32 colour source at one frame a second, so a 3725-second file holds only 3725
            // frames.
            const std::string command =
                "ffmpeg -nostdin -v error -y -f lavfi -i color=c=navy:size=32x32:rate=1:duration=" +
                std::to_string(seconds) + " -c:v mpeg4 -f mp4 '" + path.string() + "'";
            // A failing command throws, and the test fails with the full command in its message.
            if (std::system(command.c_str()) != 0) {
                throw std::runtime_error("ffmpeg failed: " + command);
            }
        }
        return path;
    }
};

class OfflinePlayerWithFiles : public OfflinePlayerTest {
  protected:
    void SetUp() override {
        OfflinePlayerTest::SetUp();
        // Installed before any screen is presented, so the player decodes real files.
        AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
        // `copy_file` needs the Documents folder to exist.
        std::filesystem::create_directories(documents());
    }

    // Places a chapter of that length in Documents under the store's name for it.
    void download(std::int32_t id, int seconds) {
        std::filesystem::copy_file(RealMedia::ofSeconds(seconds),
                                   documents() / (std::to_string(id) + ".mp4"));
    }

    // Waits (for the engine's worker, in real time) until the player leaves loading.
    static void settle(const DownloadedVideoPlayerVC& screen) {
        ASSERT_TRUE(MainRunLoop::runUntil(
            [&] { return screen.player->state() != PlayerState::loading; }, 30));
    }
};

TEST_F(OfflinePlayerWithFiles, DownloadedChapterPlaysWithoutNetworkAndSeeksToTheLatestValue) {
    // 3725 seconds is 62 minutes 5 seconds: "62:05" in the time range label and "01:02:05" as
    // watch time.
    download(7, 3725);
    auto chapter = record(7, "Breakfalls", 3725, "7.mp4", "1080p");
    // Capture starts before presenting so that the "Loading" line printed during the load is
    // caught.
    testing::internal::CaptureStdout();
    auto screen = present({chapter}, chapter);
    settle(*screen);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("Loading\n"));
    EXPECT_THAT(printed, HasSubstr("Ready to play\n"));

    ASSERT_EQ(screen->player->state(), PlayerState::ready);
    EXPECT_EQ(screen->player->avPlayer()->currentItem()->asset()->url(),
              URL::fileURLWithPath(documents() / "7.mp4").absoluteString());
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "00:00 / 62:05");
    EXPECT_EQ(screen->titleLabel.lock()->text(), "Breakfalls");
    EXPECT_EQ(screen->watchTimeLabel.lock()->text(), "Watch Time: 01:02:05");
    EXPECT_EQ(screen->qualityButton.lock()->title(UIControlState::normal), "1080p");
    EXPECT_EQ(screen->slider.lock()->maximumValue(), 3725.0F);
    EXPECT_TRUE(screen->isPlaying.value());
    EXPECT_TRUE(screen->player->playing());
    EXPECT_TRUE(screen->thumbnailIV.lock()->isHidden());
    EXPECT_FALSE(screen->videoPlayerView.lock()->isHidden());
    EXPECT_TRUE(screen->playButton()->isHidden());
    EXPECT_TRUE(screen->activityIndicator.lock()->isHidden());

    // After 61.05 seconds of play the label shows whole seconds (01:01), and the slider is within
    // 0.11 of 61.
    MainRunLoop::advance(61.05);
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "01:01 / 62:05");
    EXPECT_NEAR(screen->slider.lock()->value(), 61.0, 0.11);

    // A finger drags the thumb along the track in steps; the player ends where it let go.
    auto slider = screen->slider.lock();
    // Maps a slider value to its thumb point in window coordinates, so the simulated finger moves
    // the way a real one would.
    const auto at = [&](float value) {
        return slider->convertPointTo(slider->pointForValue(value), window.get());
    };
    // The finger starts on the thumb at its current value, so the slider takes the touch.
    SimulatedTouch finger(window, at(slider->value()));
    ASSERT_EQ(finger.target(), slider);
    for (float value : {600.0F, 1200.0F, 1800.0F, 2400.0F}) {
        finger.moveTo(at(value));
    }
    EXPECT_TRUE(slider->isHighlighted());
    MainRunLoop::advance(0.3);
    // 0.3 seconds pass while the finger holds the slider at 2400, yet the label keeps its old
    // time.
    EXPECT_THAT(screen->timeRangeLabel.lock()->text(), StartsWith("01:01"))
        << "time reports leave a held slider and its labels alone";
    finger.end();
    // The value is read after release; the player must reach it within 1e-6, within the runUntil
    // bound.
    const float released = slider->value();
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] { return std::abs(screen->player->time() - released) < 1e-6; }, 10));
    screen->videoViewTap();  // stop the clock to read the position
    MainRunLoop::advance(0.1);
    // The paused platform position must match the release value to a millisecond.
    EXPECT_NEAR(CMTimeGetSeconds(screen->player->avPlayer()->currentTime()), released, 0.001);
    EXPECT_EQ(screen->timeRangeLabel.lock()->text(), playerTimeString(released) + " / 62:05");
}

TEST_F(OfflinePlayerWithFiles, UnplayableRecordsEndInTheFailedStateWithoutASpinner) {
    // A text file with a video name, for the "not media" case.
    std::ofstream(documents() / "9.mp4") << "These are notes, not a video.\n";
    struct Case {
        const char* name;
        std::optional<std::string> sourceUrl;
    };
    const Case cases[] = {
        {"missing file", "8.mp4"},
        {"not media", "9.mp4"},
        {"no file name", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three cases reuse id 8 and length 95; only the source file name changes.
        auto chapter = record(8, "Rolls", 95, c.sourceUrl);
        testing::internal::CaptureStdout();
        auto screen = present({chapter}, chapter);
        settle(*screen);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(screen->player->state(), PlayerState::failed);
        const auto error = screen->player->error();
        ASSERT_NE(error, nullptr);
        // The log prints the error's localized description, then a marked line with its full
        // description.
        EXPECT_THAT(printed, HasSubstr(error->localizedDescription() + "\n🚫 " +
                                       error->description() + "\n"));
        // With no file name, the asset URL must not fall back to the bare Documents folder.
        EXPECT_NE(screen->player->avPlayer()->currentItem()->asset()->url(),
                  URL::fileURLWithPath(documents()).absoluteString())
            << "never the Documents folder itself";
        EXPECT_TRUE(screen->activityIndicator.lock()->isHidden());
        EXPECT_FALSE(screen->activityIndicator.lock()->isAnimating());
        EXPECT_FALSE(screen->playButton()->isHidden());
        EXPECT_TRUE(screen->isPlaying.value()) << "nothing else changes";
        EXPECT_EQ(screen->slider.lock()->maximumValue(), 95.0F);
        // No duration was ever reported, so the label stays empty while the slider's maximum comes
        // from the record's 95.
        EXPECT_EQ(screen->timeRangeLabel.lock()->text(), "");
        MainRunLoop::advance(1);
        EXPECT_FALSE(screen->playButton()->isHidden())
            << "time reports of no duration change nothing";
        // Dismissed without animation so that the next case presents over a clear home screen.
        screen->dismiss(false);
        MainRunLoop::runUntilIdle();
    }
}

}  // namespace
