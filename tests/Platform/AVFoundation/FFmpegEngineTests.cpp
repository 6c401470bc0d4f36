#include <cerrno>

#include <gtest/gtest.h>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/FFmpegMediaEngine.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "MediaFixtures.h"

namespace {

class FFmpegEngine : public testing::Test {
  protected:
    void SetUp() override {
        MainRunLoop::reset();
        AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
    }
    void TearDown() override {
        MainRunLoop::reset();
        AVMediaEngine::install(nullptr);
    }

    // Waits (for the worker, in real time) until the item has left the unknown status.
    static void waitForStatus(const AVPlayerItem& item) {
        ASSERT_TRUE(MainRunLoop::runUntil(
            [&] { return item.status() != AVPlayerItemStatus::unknown; }, 30));
    }

    static MediaFixtures& media() {
        static MediaFixtures fixtures;
        return fixtures;
    }
};

TEST_F(FFmpegEngine, RealFileBecomesReadyWithItsDurationAndPlaysOnTheClock) {
    auto item = AVPlayerItem::make(URL::fileURLWithPath(media().subtitledVideo()));
    auto player = AVPlayer::make(item);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::unknown) << "opening happens off the main thread";
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay)
        << item->error()->localizedDescription();
    EXPECT_NEAR(CMTimeGetSeconds(item->duration()), 2.0, 0.05);
    ASSERT_EQ(item->loadedTimeRanges().size(), 1U);
    EXPECT_EQ(CMTimeRangeGetEnd(item->loadedTimeRanges()[0]), item->duration())
        << "a local file is all there";
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());

    player->play();
    MainRunLoop::advance(0.75);
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.75, 1e-6);
    bool finished = false;
    player->seek(CMTimeMake(1, 4), [&](bool done) { finished = done; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return finished; }, 5));
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.25, 1e-6);
    MainRunLoop::advance(5);
    EXPECT_EQ(player->currentTime(), item->duration());
    EXPECT_EQ(player->rate(), 0.0F);
}

TEST_F(FFmpegEngine, FailuresCarryTheirCauseAsUnderlyingError) {
    struct Case {
        const char* name;
        std::string url;
        std::int64_t code;
        const char* underlyingDomain;
    };
    const Case cases[] = {
        {"missing file", media().missing().string(), AVErrorUnknown, NSPOSIXErrorDomain},
        {"a folder", URL::fileURLWithPath(media().directory()).absoluteString(), AVErrorUnknown,
         NSPOSIXErrorDomain},
        {"not media", "file://" + media().notMedia().string(), AVErrorFileFormatNotRecognized,
         "FFmpegErrorDomain"},
    };
    for (const auto& c : cases) {
        auto item = AVPlayerItem::make(c.url);
        waitForStatus(*item);
        ASSERT_EQ(item->status(), AVPlayerItemStatus::failed) << c.name;
        ASSERT_NE(item->error(), nullptr) << c.name;
        EXPECT_EQ(item->error()->domain(), AVFoundationErrorDomain) << c.name;
        EXPECT_EQ(item->error()->code(), c.code) << c.name;
        ASSERT_NE(item->error()->underlyingError(), nullptr) << c.name;
        EXPECT_EQ(item->error()->underlyingError()->domain(), c.underlyingDomain) << c.name;
        EXPECT_EQ(item->asset()->statusOfValue("duration"), AVKeyValueStatus::failed) << c.name;
    }
    auto missing = AVPlayerItem::make(media().missing().string());
    waitForStatus(*missing);
    EXPECT_EQ(missing->error()->underlyingError()->code(), ENOENT);
}

TEST_F(FFmpegEngine, SubtitleStreamsBecomeTheLegibleOptions) {
    auto asset = AVURLAsset::make(media().subtitledVideo().string());
    bool loaded = false;
    asset->loadValuesAsynchronously({"availableMediaCharacteristicsWithMediaSelectionOptions"},
                                    [&] { loaded = true; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return loaded; }, 30));
    const auto group = asset->mediaSelectionGroup(AVMediaCharacteristicLegible);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->options().size(), 2U);
    const auto& french = *group->options()[0];
    const auto& english = *group->options()[1];
    EXPECT_EQ(french.locale(), "fre");
    EXPECT_EQ(english.locale(), "eng");
    EXPECT_EQ(french.mediaType(), AVMediaTypeSubtitle);
    for (const auto& characteristic :
         {AVMediaCharacteristicTranscribesSpokenDialogForAccessibility,
          AVMediaCharacteristicDescribesMusicAndSoundForAccessibility}) {
        EXPECT_FALSE(french.hasMediaCharacteristic(characteristic));
        EXPECT_TRUE(english.hasMediaCharacteristic(characteristic));
    }
    EXPECT_EQ(asset->tracks().size(), 3U);
}

TEST_F(FFmpegEngine, NetworkStreamLoadsAsItsDataArrives) {
    ContentService service;
    const auto file = media().subtitledVideo();
    ContentService::Response response;
    response.contentType = "video/x-matroska";
    response.file = file;
    response.stallAfter = std::filesystem::file_size(file) / 2;
    service.serve("/video.mkv", response);

    auto item = AVPlayerItem::make(service.url("video.mkv"));
    const auto loadedEnd = [&] {
        return item->loadedTimeRanges().empty()
                   ? 0.0
                   : CMTimeGetSeconds(CMTimeRangeGetEnd(item->loadedTimeRanges()[0]));
    };
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay)
        << item->error()->localizedDescription();
    EXPECT_NEAR(CMTimeGetSeconds(item->duration()), 2.0, 0.05);
    // Half the file has come: part of the media is loaded, not all of it.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return loadedEnd() > 0; }, 30));
    EXPECT_LT(loadedEnd(), 2.0);
    EXPECT_FALSE(item->isPlaybackBufferFull());

    service.releaseStalls();
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30));
    EXPECT_EQ(CMTimeRangeGetEnd(item->loadedTimeRanges()[0]), item->duration());
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
}

}  // namespace
