/*
 * Tests RegularPlayer features beyond playback: AirPlay, volume, fill mode, picture in picture and
 * subtitle tracks. The fixture builds a player over the scripted media engine, and subtitledItem
 * gives it a loaded asset with three subtitle tracks. Track listings reach callers through
 * fetchTextTracks, either during the asset's loading or on a later main run-loop turn, so tests
 * drain MainRunLoop or finish loading by hand. A final test repeats the track listing over a real
 * file through the FFmpeg engine.
 */
#include <gtest/gtest.h>

#include "AVFoundation/FFmpegMediaEngine.h"
#include "AVFoundation/ScriptedMediaEngine.h"
#include "Dispatch/Dispatch.h"
#include "MediaFixtures.h"
#include "Player/RegularPlayer.h"
#include "ScriptedEngineTest.h"

namespace {

// Both accessibility characteristics together mark a track as SDH.
const std::vector<AVMediaCharacteristic> kSDH = {
    AVMediaCharacteristicTranscribesSpokenDialogForAccessibility,
    AVMediaCharacteristicDescribesMusicAndSoundForAccessibility};

class Capabilities : public ScriptedEngineTest {
  protected:
    void SetUp() override {
        ScriptedEngineTest::SetUp();
        player = RegularPlayer::make();
    }
    void TearDown() override {
        // The player is released before the base teardown, and picture-in-picture support, a
        // static setting, is switched off so later tests start without it.
        player.reset();
        AVPictureInPictureController::setPictureInPictureSupported(false);
        ScriptedEngineTest::TearDown();
    }

    // A current item whose asset offers French, French SDH and English subtitles, in that order.
    std::shared_ptr<AVPlayerItem> subtitledItem() {
        auto asset = AVURLAsset::make("file:///subtitled.mkv");
        AVAssetDescription description;
        description.duration = CMTimeMake(60, 1);
        // Track 1 is video and has no locale; the three subtitle tracks follow in the order
        // availableTextTracks reports them.
        description.tracks = {{1, AVMediaTypeVideo, std::nullopt, std::nullopt, {}},
                              {2, AVMediaTypeSubtitle, "fr", "Français", {}},
                              {3, AVMediaTypeSubtitle, "fr", "Français SDH", kSDH},
                              {4, AVMediaTypeSubtitle, "en", "English", {}}};
        asset->finishLoading(description);
        player->set(asset);
        return player->avPlayer()->currentItem();
    }

    // A track that only carries a locale and an SDH flag.
    static TextTrack track(std::optional<std::string> locale, bool sdh) {
        // The display name is the same for every track made here, since selection ignores names.
        return std::make_shared<MediaSelectionOptionTrack>(std::make_shared<AVMediaSelectionOption>(
            AVMediaTypeSubtitle, std::move(locale), "any name",
            sdh ? kSDH : std::vector<AVMediaCharacteristic>{}));
    }

    std::optional<std::string> selectedName() const {
        const auto selected = player->selectedTextTrack();
        return selected ? std::optional(selected->displayName()) : std::nullopt;
    }

    std::shared_ptr<RegularPlayer> player;
};

// Both settings read and write the platform player directly: a change made on avPlayer shows up on
// the RegularPlayer, and 1.5 is not clamped.
TEST_F(Capabilities, AirPlayAndVolumeAreThePlatformPlayersOwn) {
    EXPECT_TRUE(player->isAirPlayEnabled());
    player->avPlayer()->setAllowsExternalPlayback(false);
    EXPECT_FALSE(player->isAirPlayEnabled());
    player->setAirPlayEnabled(true);
    EXPECT_TRUE(player->avPlayer()->allowsExternalPlayback());
    player->avPlayer()->setVolume(0.25F);
    EXPECT_EQ(player->volume(), 0.25F);
    player->setVolume(1.5F);  // passed through unchanged
    EXPECT_EQ(player->avPlayer()->volume(), 1.5F);
}

TEST_F(Capabilities, FillModeIsTheVideoGravityOfTheViewsPlayerLayer) {
    std::shared_ptr<AVPlayerLayer> layer;
    for (const auto& sublayer : player->view()->layer()->sublayers()) {
        // Keeps the first AVPlayerLayer found among the view's sublayers.
        layer = layer ? layer : std::dynamic_pointer_cast<AVPlayerLayer>(sublayer);
    }
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->player(), player->avPlayer());
    EXPECT_EQ(player->fillMode(), FillMode::fit);
    player->setFillMode(FillMode::fill);
    EXPECT_EQ(layer->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(player->fillMode(), FillMode::fill);
    // A Resize gravity set directly on the layer still reads back as fill.
    layer->setVideoGravity(AVLayerVideoGravityResize);
    EXPECT_EQ(player->fillMode(), FillMode::fill);
    player->setFillMode(FillMode::fit);
    EXPECT_EQ(layer->videoGravity(), AVLayerVideoGravityResizeAspect);
    // The layer follows the view's size.
    player->view()->setFrame({{0, 0}, {320, 180}});
    EXPECT_EQ(layer->frame.size.width, 320);
}

TEST_F(Capabilities, PictureInPictureControllerIsAskedForOnce) {
    // The count is global, so the test compares with the value taken before it starts.
    const auto before = AVPictureInPictureController::creationRequestCount();
    EXPECT_EQ(player->pictureInPictureController(), nullptr);
    EXPECT_EQ(player->pictureInPictureController(), nullptr);
    // A nullptr answer is remembered: the second call makes no new creation request.
    EXPECT_EQ(AVPictureInPictureController::creationRequestCount(), before + 1)
        << "a decline is kept";

    AVPictureInPictureController::setPictureInPictureSupported(true);
    auto other = RegularPlayer::make();
    const auto controller = other->pictureInPictureController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(other->pictureInPictureController(), controller);
    EXPECT_EQ(controller->playerLayer()->player(), other->avPlayer());
}

// Without a current item there is no selection group, so select changes nothing and the fetch
// answers with an empty list.
TEST_F(Capabilities, WithoutItemThereAreNoTextTracksAndFetchStillAnswersOnce) {
    EXPECT_TRUE(player->availableTextTracks().empty());
    EXPECT_EQ(player->selectedTextTrack(), nullptr);
    player->select(track("fr", false));  // no group: nothing happens
    int calls = 0;
    player->fetchTextTracks([&](const std::vector<TextTrack>& tracks, const TextTrack& selected) {
        ++calls;
        EXPECT_TRUE(tracks.empty());
        EXPECT_EQ(selected, nullptr);
    });
    // The callback never runs inside fetchTextTracks; it waits for the main run loop.
    EXPECT_EQ(calls, 0) << "never inside the call";
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(Capabilities, SelectTakesTheFirstMatchingOptionOrTurnsTextOff) {
    subtitledItem();
    const auto names = [&] {
        std::vector<std::string> result;
        for (const auto& t : player->availableTextTracks()) {
            result.push_back(t->displayName());
        }
        return result;
    }();
    EXPECT_EQ(names, (std::vector<std::string>{"Français", "Français SDH", "English"}));

    struct Case {
        TextTrack track;
        std::optional<std::string> selected;
    };
    const Case cases[] = {
        {track("fr", false), "Français"},  {track("fr", true), "Français SDH"},
        {track("en", false), "English"},   {nullptr, std::nullopt},
        {track("en", false), "English"},   {track(std::nullopt, false), std::nullopt},
        {track("en", true), std::nullopt},
    };
    for (const auto& c : cases) {
        player->select(c.track);
        EXPECT_EQ(selectedName(), c.selected)
            << (c.track ? c.track->locale().value_or("none") : "no track");
    }
}

TEST_F(Capabilities, FetchReportsTheTracksOnceTheAssetHasLoaded) {
    auto item = AVPlayerItem::make("file:///late.mkv");
    player->setPlayerItem(item);
    std::optional<std::vector<TextTrack>> fetched;
    player->fetchTextTracks(
        [&](const std::vector<TextTrack>& tracks, const TextTrack&) { fetched = tracks; });
    // Fetching starts one asset load; the callback waits for its end.
    ASSERT_EQ(engine->loads().size(), 1U);
    EXPECT_FALSE(fetched);
    AVAssetDescription description;
    description.tracks = {{1, AVMediaTypeVideo, std::nullopt, std::nullopt, {}},
                          {2, AVMediaTypeSubtitle, "de", std::nullopt, {}}};
    item->asset()->finishLoading(description);
    // The callback runs inside finishLoading, with no run-loop turn needed.
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 1U);
    EXPECT_EQ((*fetched)[0]->locale(), "de");

    // An asset without subtitles answers with nothing.
    auto plain = AVURLAsset::make("file:///plain.mp4");
    plain->finishLoading(
        {CMTimeMake(1, 1), {{1, AVMediaTypeVideo, std::nullopt, std::nullopt, {}}}});
    // This asset is already loaded, so the answer comes on the next run-loop turn, exactly once.
    player->set(plain);
    int calls = 0;
    player->fetchTextTracks([&](const std::vector<TextTrack>& tracks, const TextTrack& selected) {
        ++calls;
        EXPECT_TRUE(tracks.empty());
        EXPECT_EQ(selected, nullptr);
    });
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(Capabilities, FetchAfterThePlayerIsGoneAnswersWithNothing) {
    subtitledItem();
    auto asset = AVURLAsset::make("file:///pending.mkv");
    player->set(asset);
    std::optional<std::size_t> count;
    player->fetchTextTracks(
        [&](const std::vector<TextTrack>& tracks, const TextTrack&) { count = tracks.size(); });
    // The player goes away before loading ends; the callback still runs, with an empty list.
    player.reset();
    asset->finishLoading({CMTimeMake(1, 1),
                          {{1, AVMediaTypeVideo, std::nullopt, std::nullopt, {}},
                           {2, AVMediaTypeSubtitle, "fr", std::nullopt, {}}}});
    EXPECT_EQ(count, 0U);
}

TEST(CapabilitiesOnRealMedia, SubtitleStreamsOfAFileAreTheTextTracks) {
    // Installs the FFmpeg engine for this test only; it is removed again at the end.
    AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
    MediaFixtures media;
    auto player = RegularPlayer::make();
    player->set(AVURLAsset::make(media.subtitledVideo().string()));
    std::optional<std::vector<TextTrack>> fetched;
    player->fetchTextTracks(
        [&](const std::vector<TextTrack>& tracks, const TextTrack&) { fetched = tracks; });
    // Real loading is asynchronous, so the run loop is driven until the tracks arrive or the limit
    // of 30 passes.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return fetched.has_value(); }, 30));
    ASSERT_EQ(fetched->size(), 2U);
    // The locales come back as the three-letter codes stored in the file.
    EXPECT_EQ((*fetched)[0]->locale(), "fre");
    EXPECT_FALSE((*fetched)[0]->isSDHTrack());
    EXPECT_EQ((*fetched)[1]->locale(), "eng");
    EXPECT_TRUE((*fetched)[1]->isSDHTrack());

    player->select((*fetched)[1]);
    ASSERT_NE(player->selectedTextTrack(), nullptr);
    EXPECT_EQ(player->selectedTextTrack()->mediaSelectionOption(),
              (*fetched)[1]->mediaSelectionOption());
    EXPECT_EQ(player->state(), PlayerState::ready);
    EXPECT_NEAR(player->duration(), 2.0, 0.05);
    player.reset();
    AVMediaEngine::install(nullptr);
}

}  // namespace
