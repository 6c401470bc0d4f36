#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/FFmpegMediaEngine.h"
#include "AVFoundation/FFmpegVideoDecoder.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/URL.h"
#include "MediaFixtures.h"
#include "Rendering/Compositor.h"
#include "UIKit/UIView.h"

namespace {

MediaFixtures& media() {
    static MediaFixtures fixtures;
    return fixtures;
}

double seconds(CMTime time) {
    return CMTimeGetSeconds(time);
}

enum class Colour { red, green, blue, other };

// The test media is flat red, green or blue.
Colour colourOf(int red, int green, int blue) {
    const auto strong = [](int value) { return value > 200; };
    const auto weak = [](int value) { return value < 60; };
    if (strong(red) && weak(green) && weak(blue)) {
        return Colour::red;
    }
    if (weak(red) && strong(green) && weak(blue)) {
        return Colour::green;
    }
    if (weak(red) && weak(green) && strong(blue)) {
        return Colour::blue;
    }
    return Colour::other;
}

// The colour in the middle of the picture.
Colour colourOf(const VideoFrame& frame) {
    const std::uint8_t* at =
        frame.row(frame.height / 2) + static_cast<std::ptrdiff_t>(frame.width / 2) * 4;
    return colourOf(at[0], at[1], at[2]);
}

// Waits in real time for the decoding thread.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class FFmpegPictures : public FFmpegEngineTest {};

// The colour a compositor shows at a fraction of its width and height.
Colour colourAt(const Compositor& compositor, int width, int height, double x, double y) {
    const auto pixel =
        compositor.pixelAt(static_cast<int>(x * width), static_cast<int>(y * height));
    return colourOf(static_cast<int>(pixel >> 24), static_cast<int>((pixel >> 16) & 0xff),
                    static_cast<int>((pixel >> 8) & 0xff));
}

// The first picture of `file`, drawn with aspect-fit gravity by a player layer filling a
// `width` x `height` window.
std::unique_ptr<Compositor> drawnFirstPicture(const std::filesystem::path& file, int width,
                                              int height) {
    auto root = std::make_shared<UIView>(
        CGRect{0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)});
    auto layer =
        AVPlayerLayer::make(AVPlayer::make(AVPlayerItem::make(URL::fileURLWithPath(file))));
    layer->frame = root->bounds();
    root->layer()->addSublayer(layer);
    auto compositor = std::make_unique<Compositor>(1);
    if (!eventually([&] {
            MainRunLoop::runUntilIdle();
            return layer->isReadyForDisplay();
        })) {
        return nullptr;
    }
    compositor->compose(*root);
    return compositor;
}

// Widths that are not a whole number of 16-pixel blocks, in each chroma layout: the rows the
// converter writes reach past the picture's own width.
TEST_F(FFmpegPictures, PicturesOfAnyWidthConvertAndDrawWithinTheirRows) {
    struct Case {
        int width;
        int height;
        const char* options;
        int shownWidth;
        int shownHeight;
    };
    for (const Case c : {Case{426, 240, "-pix_fmt yuv420p", 213, 120},
                         Case{1080, 1920, "-pix_fmt yuv420p", 108, 192},
                         Case{426, 240, "-pix_fmt yuv422p", 213, 120},
                         Case{750, 1334, "-pix_fmt yuv422p", 75, 133}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.options);
        const auto drawn = drawnFirstPicture(media().redBlueHalves(c.width, c.height, c.options),
                                             c.shownWidth, c.shownHeight);
        ASSERT_NE(drawn, nullptr);
        // Rows read at the wrong stride would slant the halves' border across the picture.
        for (const double y : {0.1, 0.5, 0.9}) {
            EXPECT_EQ(colourAt(*drawn, c.shownWidth, c.shownHeight, 0.1, y), Colour::red) << y;
            EXPECT_EQ(colourAt(*drawn, c.shownWidth, c.shownHeight, 0.4, y), Colour::red) << y;
            EXPECT_EQ(colourAt(*drawn, c.shownWidth, c.shownHeight, 0.6, y), Colour::blue) << y;
            EXPECT_EQ(colourAt(*drawn, c.shownWidth, c.shownHeight, 0.9, y), Colour::blue) << y;
        }
    }
}

// Red on the left and blue on the right as stored; shown as the track's display matrix turns it
// (the tag is the clockwise angle). Black bars show the turned picture's shape.
TEST_F(FFmpegPictures, PicturesAreShownTurnedAsTheirTrackSays) {
    struct Case {
        const char* rotate;
        Colour top;
        Colour bottom;
        Colour left;
        Colour right;
    };
    const auto stored = media().redBlueHalves(64, 48, "-pix_fmt yuv420p");
    for (const Case c : {Case{"-90", Colour::red, Colour::blue, Colour::other, Colour::other},
                         Case{"90", Colour::blue, Colour::red, Colour::other, Colour::other},
                         Case{"180", Colour::other, Colour::other, Colour::blue, Colour::red}}) {
        SCOPED_TRACE(c.rotate);
        // A 96x64 window: turned a quarter, the picture is 48x64 between bars 24 wide.
        const auto drawn = drawnFirstPicture(
            media().remuxed(stored, std::string("-metadata:s:v:0 rotate=") + c.rotate), 96, 64);
        ASSERT_NE(drawn, nullptr);
        if (c.top != Colour::other) {
            EXPECT_EQ(colourAt(*drawn, 96, 64, 0.5, 0.1), c.top);
            EXPECT_EQ(colourAt(*drawn, 96, 64, 0.5, 0.9), c.bottom);
            EXPECT_EQ(colourAt(*drawn, 96, 64, 0.1, 0.5), Colour::other) << "a bar";
        } else {
            EXPECT_EQ(colourAt(*drawn, 96, 64, 0.3, 0.5), c.left);
            EXPECT_EQ(colourAt(*drawn, 96, 64, 0.7, 0.5), c.right);
        }
    }
}

// 48x36 pixels, each 4:3 wide, show as 64x36: 16:9, not 4:3.
TEST_F(FFmpegPictures, PicturesAreShownAtTheirPixelsShape) {
    const auto drawn =
        drawnFirstPicture(media().redBlueHalves(48, 36, "-aspect 16:9 -pix_fmt yuv420p"), 64, 64);
    ASSERT_NE(drawn, nullptr);
    // In a 64x64 window the picture is 36 high between bars 14 high (8 at 4:3).
    EXPECT_EQ(colourAt(*drawn, 64, 64, 0.25, 0.17), Colour::other) << "a bar";
    EXPECT_EQ(colourAt(*drawn, 64, 64, 0.25, 0.25), Colour::red);
    EXPECT_EQ(colourAt(*drawn, 64, 64, 0.75, 0.75), Colour::blue);
    EXPECT_EQ(colourAt(*drawn, 64, 64, 0.75, 0.83), Colour::other) << "a bar";
}

TEST_F(FFmpegPictures, LayerShowsThePictureAtThePlaybackClockAndAtEachSeekTarget) {
    auto item = AVPlayerItem::make(URL::fileURLWithPath(media().colourThirds()));
    auto player = AVPlayer::make(item);
    auto layer = AVPlayerLayer::make(player);
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] { return item->status() == AVPlayerItemStatus::readyToPlay; }, 30));
    ASSERT_TRUE(eventually([&] { return layer->isReadyForDisplay(); }));
    auto first = layer->currentFrame();
    EXPECT_EQ(first->width, 32);
    EXPECT_EQ(first->height, 24);
    EXPECT_TRUE(first->isComplete());
    EXPECT_NEAR(first->time, 0.0, 1e-6);
    EXPECT_EQ(colourOf(*first), Colour::red);

    struct Case {
        double target;
        Colour colour;
    };
    // Forwards across key pictures, backwards, and to a picture between two key pictures.
    for (const Case c : {Case{1.5, Colour::green}, Case{2.3, Colour::blue}, Case{0.4, Colour::red},
                         Case{1.0, Colour::green}, Case{0.95, Colour::red}}) {
        bool finished = false;
        player->seek(CMTimeMakeWithSeconds(c.target, 1000), [&](bool done) { finished = done; });
        ASSERT_TRUE(MainRunLoop::runUntil([&] { return finished; }, 30)) << c.target;
        const auto frame = layer->currentFrame();
        ASSERT_NE(frame, nullptr) << c.target;
        EXPECT_LE(frame->time, c.target + 1e-6) << c.target;
        EXPECT_GT(frame->time, c.target - 0.1 - 1e-6) << "the picture showing at the target";
        EXPECT_EQ(colourOf(*frame), c.colour) << c.target;
    }

    // Playing on from 0.95: the pictures follow the clock once decoding catches up.
    player->play();
    MainRunLoop::advance(1.5);
    // Nothing reaches the main queue as pictures are decoded: the layer is asked again and again,
    // as drawing does.
    ASSERT_TRUE(eventually([&] { return layer->currentFrame()->time > 2.4 - 1e-6; }))
        << CMTimeGetSeconds(player->currentTime()) << " " << layer->currentFrame()->time;
    EXPECT_LE(layer->currentFrame()->time, 2.45 + 1e-6);
    EXPECT_EQ(colourOf(*layer->currentFrame()), Colour::blue);
}

TEST_F(FFmpegPictures, PicturesThatRunDryHoldTheClockAndReportBufferingUntilDataComes) {
    ContentService service;
    const auto file = media().tenSecondVideo();
    // The stream's data stops a quarter of the way in.
    auto asset = assetWhoseDataStalls(service, file, "video/mp4", "/video.mp4",
                                      std::filesystem::file_size(file) / 4);
    ASSERT_NE(asset, nullptr);
    auto item = AVPlayerItem::make(asset);
    auto player = AVPlayer::make(item);
    auto layer = AVPlayerLayer::make(player);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackLikelyToKeepUp(); }, 30));

    player->play();
    // Drawing asks for the picture as the clock moves on.
    ASSERT_TRUE(eventually([&] {
        MainRunLoop::advance(0.02);
        layer->currentFrame();
        return item->isPlaybackBufferEmpty();
    })) << seconds(player->currentTime());
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);
    const CMTime held = player->currentTime();
    EXPECT_GT(seconds(held), 1.0);
    EXPECT_LT(seconds(held), 8.0) << "the pictures' data ends about a quarter in";
    MainRunLoop::advance(2);
    EXPECT_EQ(player->currentTime(), held) << "the clock holds while the pictures are missing";
    EXPECT_LE(layer->currentFrame()->time, seconds(held) + 1e-6);

    service.releaseStalls();
    ASSERT_TRUE(eventually([&] {
        MainRunLoop::runUntilIdle();
        return item->isPlaybackLikelyToKeepUp();
    }));
    EXPECT_FALSE(item->isPlaybackBufferEmpty());
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::playing);
    MainRunLoop::advance(0.5);
    EXPECT_NEAR(seconds(player->currentTime()), seconds(held) + 0.5, 1e-6);
    EXPECT_TRUE(eventually([&] { return layer->currentFrame()->time > seconds(held) + 0.3; }))
        << "pictures follow the clock again";
}

TEST(FFmpegVideoDecoder, QueueStaysBoundedAndTheLastPictureStaysAfterTheEnd) {
    FFmpegVideoDecoder decoder(media().colourThirds().string());
    ASSERT_TRUE(
        eventually([&] { return decoder.queuedFrames() == FFmpegVideoDecoder::kQueuedFrames; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(decoder.queuedFrames(), FFmpegVideoDecoder::kQueuedFrames)
        << "decoding waits while the queue is full";
    EXPECT_EQ(decoder.codecThreads(), 1) << "a small picture decodes on one thread";

    // Asked far past the end, it drains the queue picture by picture up to the last one.
    ASSERT_TRUE(eventually([&] {
        auto frame = decoder.frameAt(60);
        return frame && frame->time > 2.9 - 1e-6;
    }));
    EXPECT_EQ(colourOf(*decoder.frameAt(60)), Colour::blue);
    EXPECT_LE(decoder.queuedFrames(), 1U);
}

TEST(FFmpegVideoDecoder, OnlyPicturesShownAreConvertedOnceAndSeeksShowTheirTarget) {
    FFmpegVideoDecoder decoder(media().colourThirds().string());
    ASSERT_TRUE(
        eventually([&] { return decoder.queuedFrames() == FFmpegVideoDecoder::kQueuedFrames; }));
    EXPECT_EQ(decoder.convertedPictures(), 0U) << "nothing is converted before it is asked for";
    // The picture at 0.0 is overtaken by the one at 0.1 before anyone asks.
    const auto shown = decoder.frameAt(0.15);
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->time, 0.1, 1e-6);
    EXPECT_EQ(colourOf(*shown), Colour::red);
    EXPECT_EQ(decoder.frameAt(0.19), shown) << "asked again, the same picture";
    EXPECT_EQ(decoder.convertedPictures(), 1U);

    // Following the clock where nothing draws lets the decoder drop the pictures it overtakes
    // but converts nothing; drawing then converts the picture followed to.
    const std::size_t dropped = decoder.droppedPictures();
    decoder.follow(0.45);
    EXPECT_TRUE(eventually([&] { return decoder.droppedPictures() > dropped; }));
    EXPECT_EQ(decoder.convertedPictures(), 1U) << "following converts nothing";
    EXPECT_NEAR(decoder.frameAt(0.45)->time, 0.4, 1e-6);
    EXPECT_EQ(decoder.convertedPictures(), 2U);

    struct Case {
        double target;
        Colour colour;
    };
    // Each target lies a few pictures past a key picture: those before it are decoded only.
    for (const Case c :
         {Case{1.35, Colour::green}, Case{0.95, Colour::red}, Case{2.35, Colour::blue}}) {
        std::atomic<bool> ready{false};
        decoder.seek(c.target, [&] { ready.store(true); });
        ASSERT_TRUE(eventually([&] { return ready.load(); })) << c.target;
        const std::size_t converted = decoder.convertedPictures();
        const auto frame = decoder.frameAt(c.target);
        ASSERT_NE(frame, nullptr) << c.target;
        EXPECT_NEAR(frame->time, c.target - 0.05, 1e-6);
        EXPECT_EQ(colourOf(*frame), c.colour) << c.target;
        EXPECT_EQ(decoder.convertedPictures(), converted + 1) << c.target;
    }
    EXPECT_GE(decoder.decodedPictures(), FFmpegVideoDecoder::kQueuedFrames + std::size_t{3} * 4)
        << "the pictures skipped were decoded";
}

TEST(FFmpegVideoDecoder, SeeksDecodeFromTheKeyPictureAtOrBeforeTheTargetInEveryContainer) {
    struct Step {
        double target;
        double shown;
        Colour colour;
    };
    // Key pictures lie 4 seconds apart; MPEG-TS has no index to find them by.
    for (const char* container : {"ts", "mp4", "mkv"}) {
        FFmpegVideoDecoder decoder(media().sparseKeyColours(container).string());
        for (const Step step : {Step{5.01, 5.0, Colour::green}, Step{8.35, 8.3, Colour::blue},
                                Step{0.0, 0.0, Colour::red}, Step{3.95, 3.9, Colour::red}}) {
            std::atomic<bool> ready{false};
            decoder.seek(step.target, [&] { ready.store(true); });
            ASSERT_TRUE(eventually([&] { return ready.load(); })) << container;
            const auto frame = decoder.frameAt(step.target);
            ASSERT_NE(frame, nullptr) << container << " " << step.target;
            EXPECT_NEAR(frame->time, step.shown, 1e-3) << container << " " << step.target;
            EXPECT_EQ(colourOf(*frame), step.colour) << container << " " << step.target;
        }
    }
}

// The clock jumps 5 s ahead while nothing draws (a busy or headless process): asked once, the
// decoder drops the pictures that are late, unconverted, and is soon at the clock again.
TEST(FFmpegVideoDecoder, PicturesLateForTheClockAreDroppedAndTheLagIsReported) {
    FFmpegVideoDecoder decoder(media().tenSecondVideo().string());
    ASSERT_TRUE(
        eventually([&] { return decoder.queuedFrames() == FFmpegVideoDecoder::kQueuedFrames; }));
    testing::internal::CaptureStderr();
    const auto stale = decoder.frameAt(5.0);
    const std::string reported = testing::internal::GetCapturedStderr();
    ASSERT_NE(stale, nullptr);
    EXPECT_LT(stale->time, 1.0) << "nothing later is decoded yet";
    EXPECT_NE(reported.find("behind the clock"), std::string::npos) << reported;

    // Nothing asks again until decoding has caught up and refilled its queue.
    ASSERT_TRUE(
        eventually([&] { return decoder.queuedFrames() == FFmpegVideoDecoder::kQueuedFrames; }));
    const auto caughtUp = decoder.frameAt(5.0);
    EXPECT_NEAR(caughtUp->time, 5.0, 1e-6);
    EXPECT_GE(decoder.droppedPictures(), 45U);
    EXPECT_EQ(decoder.convertedPictures(), 2U) << "late pictures are never converted";
    testing::internal::CaptureStderr();
    EXPECT_NEAR(decoder.frameAt(5.15)->time, 5.1, 1e-6) << "the pictures after it are kept";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "caught up, nothing is reported";
}

TEST(FFmpegVideoDecoder, MediaWithoutPicturesAnswersSeeksAndShowsNothing) {
    for (const auto& path : {media().missing(), media().notMedia()}) {
        FFmpegVideoDecoder decoder(path.string());
        std::atomic<bool> ready{false};
        decoder.seek(1.0, [&] { ready.store(true); });
        ASSERT_TRUE(eventually([&] { return ready.load(); })) << path;
        EXPECT_EQ(decoder.frameAt(1.0), nullptr) << path;
    }
}

}  // namespace

// Each picture converts by the matrix and range its stream states; an untagged HD picture by
// BT.709, the matrix it was made with.
TEST(FFmpegVideoDecoder, ColoursFollowTheStreamsMatrixAndRange) {
    const auto made = [](const char* matrix, const char* range, const char* tags) {
        return std::string("-vf format=rgb24,scale=") + (tags[0] != '\0' ? "" : "1280:720:") +
               "out_color_matrix=" + matrix + ":out_range=" + range + ",format=yuv420p " + tags;
    };
    for (const std::string& options :
         {made("bt709", "tv", "-colorspace bt709 -color_range tv"),
          made("bt709", "pc", "-colorspace bt709 -color_range pc"),
          made("bt601", "tv", "-colorspace smpte170m -color_range tv"),
          made("bt2020", "tv", "-colorspace bt2020nc -color_range tv"), made("bt709", "tv", "")}) {
        SCOPED_TRACE(options);
        FFmpegVideoDecoder decoder(media().colourPatch("c83232", options).string());
        std::shared_ptr<const VideoFrame> frame;
        ASSERT_TRUE(eventually([&] { return (frame = decoder.frameAt(0)) != nullptr; }));
        const std::uint8_t* middle =
            frame->row(frame->height / 2) + static_cast<std::ptrdiff_t>(frame->width / 2) * 4;
        EXPECT_NEAR(middle[0], 200, 5);
        EXPECT_NEAR(middle[1], 50, 5);
        EXPECT_NEAR(middle[2], 50, 5);
    }
}
