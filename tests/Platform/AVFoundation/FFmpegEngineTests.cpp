/*
 * Tests the FFmpeg-backed media engine against real media fixtures and a local ContentService that
 * serves them over HTTP or HTTPS. The tests cover readiness and duration, loaded ranges and buffer
 * state, stalls, transport and certificate failures, media cut short, and the threads the engine
 * leaves behind. Work on the engine's worker is awaited in real time with MainRunLoop::runUntil,
 * capped at a number of seconds, because results arrive on the main queue. MainRunLoop::advance
 * moves the playback clock instead. The fixture's helpers build server answers, and cutDataEnd
 * measures once where the cut fixture's data ends; the stream tests compare against that point.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "AVFoundation/FFmpegMediaEngine.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/URLSession.h"
#include "MediaFixtures.h"

namespace {

class FFmpegEngine : public FFmpegEngineTest {
  protected:
    // Waits (for the worker, in real time) until the item has left the unknown status.
    static void waitForStatus(const AVPlayerItem& item) {
        // Fails the test if the item is still unknown after 30 seconds of real time.
        ASSERT_TRUE(MainRunLoop::runUntil(
            [&] { return item.status() != AVPlayerItemStatus::unknown; }, 30));
    }

    static MediaFixtures& media() {
        // A function-local static, so the fixtures are set up once and shared by every test in the
        // process.
        static MediaFixtures fixtures;
        return fixtures;
    }

    static double loadedEnd(const AVPlayerItem& item) {
        // Yields 0 while nothing is loaded, and otherwise the end of the first loaded range only.
        return item.loadedTimeRanges().empty()
                   ? 0.0
                   : CMTimeGetSeconds(CMTimeRangeGetEnd(item.loadedTimeRanges()[0]));
    }
    static double seconds(CMTime time) { return CMTimeGetSeconds(time); }

    // An answer that sends `file`.
    static ContentService::Response fileAnswer(const std::filesystem::path& file) {
        ContentService::Response response;
        // Any extension other than .mkv is sent as MP4.
        response.contentType = file.extension() == ".mkv" ? "video/x-matroska" : "video/mp4";
        response.file = file;
        return response;
    }

    // Serves the first half of `file` at `target`, then holds the connection until the stalls
    // are released.
    static void serveHalfThenStall(ContentService& service, const std::string& target,
                                   const std::filesystem::path& file) {
        auto answer = fileAnswer(file);
        // The stall begins at half the file's size in bytes; a 1,000,000-byte file, for example,
        // stalls after 500,000 bytes.
        answer.stallAfter = std::filesystem::file_size(file) / 2;
        service.serve(target, answer);
    }

    // Where the data of the cut file ends: the same bytes as a stream that breaks off halfway.
    static double cutDataEnd() {
        // The lambda runs once per process: it loads the cut local file until its buffer is full
        // and keeps the loaded end. The checks below still run on every call.
        static const double end = [] {
            auto item = AVPlayerItem::make(URL::fileURLWithPath(media().cutVideo()));
            MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30);
            return loadedEnd(*item);
        }();
        EXPECT_GT(end, 1.0);
        EXPECT_LT(end, 5.0) << "the cut file holds less than half its stated 10 seconds";
        return end;
    }
};

TEST_F(FFmpegEngine, RealFileBecomesReadyWithItsDurationAndPlaysOnTheClock) {
    auto item = AVPlayerItem::make(URL::fileURLWithPath(media().subtitledVideo()));
    auto player = AVPlayer::make(item);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::unknown) << "the answer comes on the main queue";
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay)
        << item->error()->localizedDescription();
    EXPECT_NEAR(CMTimeGetSeconds(item->duration()), 2.0, 0.05);
    ASSERT_EQ(item->loadedTimeRanges().size(), 1U);
    // A local file is loaded to its end at once, so its one range ends at the duration.
    EXPECT_EQ(CMTimeRangeGetEnd(item->loadedTimeRanges()[0]), item->duration())
        << "a local file is all there";
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());

    player->play();
    // A 1e-6 tolerance holds because the current time follows the run loop's clock, not real time.
    MainRunLoop::advance(0.75);
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.75, 1e-6);
    bool finished = false;
    // The seek goes to 1/4 s; its completion reports whether the seek finished.
    player->seek(CMTimeMake(1, 4), [&](bool done) { finished = done; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return finished; }, 5));
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 0.25, 1e-6);
    // Five seconds carry the clock past the 2-second duration. The time stops at the duration and
    // the rate drops to 0.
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
        // The failure also marks the asset's duration key as failed, not only the item.
        EXPECT_EQ(item->asset()->statusOfValue("duration"), AVKeyValueStatus::failed) << c.name;
    }
    auto missing = AVPlayerItem::make(media().missing().string());
    waitForStatus(*missing);
    // For the missing file, the POSIX error carries ENOENT as its code.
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
    // The legible group holds the two subtitle streams, French first. Only the English one carries
    // the two accessibility characteristics checked below.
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
    // Three tracks are expected, the subtitle streams included.
    EXPECT_EQ(asset->tracks().size(), 3U);
}

TEST_F(FFmpegEngine, NetworkStreamLoadsAsItsDataArrives) {
    ContentService service;
    serveHalfThenStall(service, "/video.mkv", media().subtitledVideo());

    auto item = AVPlayerItem::make(service.url("video.mkv"));
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay)
        << item->error()->localizedDescription();
    EXPECT_NEAR(CMTimeGetSeconds(item->duration()), 2.0, 0.05);
    // Half the file has come: part of the media is loaded, not all of it.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return loadedEnd(*item) > 0; }, 30));
    EXPECT_LT(loadedEnd(*item), 2.0);
    EXPECT_FALSE(item->isPlaybackBufferFull());

    // Once the rest of the body flows, the buffer fills and the loaded range reaches the duration.
    service.releaseStalls();
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30));
    EXPECT_EQ(CMTimeRangeGetEnd(item->loadedTimeRanges()[0]), item->duration());
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
}

// The threads of this process.
std::size_t threadCount() {
    // On Linux, /proc/self/task has one entry per thread of the process.
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(FFmpegEngine, AnEngineThatGoesHasStoppedTheReadersOfItsAssets) {
    ContentService service;
    serveHalfThenStall(service, "/video.mkv", media().subtitledVideo());

    // The asset's reader waits in the middle of the stream for data that does not come.
    auto asset = AVURLAsset::make(service.url("video.mkv"));
    bool loaded = false;
    asset->loadValuesAsynchronously({"duration"}, [&loaded] { loaded = true; });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return loaded; }, 30));
    // Waits until the server has the request, so the reader is surely blocked in the stall when
    // the threads are counted.
    ASSERT_TRUE(service.waitForRequests(1));
    const std::size_t reading = threadCount();

    // The engine goes with its last asset; its reader has ended by then, not some time later:
    // one left running could still be in the media libraries while the process ends.
    asset.reset();
    AVMediaEngine::install(nullptr);
    EXPECT_LT(threadCount(), reading);
    // The stall is released only after the count, so the server's own handling can end before the
    // service goes.
    service.releaseStalls();
}

// Runs the main queue until the number of threads has stopped falling (for at most 10 seconds of
// real time).
void settleThreads() {
    // steady counts polls in a row with no drop in the thread count. Twenty such polls, each at
    // least 5 ms apart, end the wait, and the 10-second deadline bounds it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t count = threadCount();
    int steady = 0;
    while (steady < 20 && std::chrono::steady_clock::now() < deadline) {
        MainRunLoop::runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::size_t now = threadCount();
        steady = now < count ? 0 : steady + 1;
        // count keeps the lowest figure seen, so a thread that briefly appears does not restart
        // the wait.
        count = std::min(count, now);
    }
}

TEST_F(FFmpegEngine, PlayerReleasedWhileItsStreamOpensLeavesNoThreadBehind) {
    ContentService service;
    auto answer = fileAnswer(media().tenSecondVideo());
    answer.delay = 60;  // the answer's head would come after the engine's idle time-out
    service.serve("/video.mp4", answer);
    // What runs from the first stream on for the whole process (the URL session's worker) is
    // started by one stream played whole first.
    service.serve("/warm-up.mp4", fileAnswer(media().tenSecondVideo()));
    {
        // The scope releases the warm-up item once its buffer is full, keeping it out of the
        // counts below.
        auto item = AVPlayerItem::make(service.url("warm-up.mp4"));
        ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30));
    }
    const auto releaseWhileOpening = [&service] {
        // Taking the count first makes waitForRequests wait for this item's own request and not an
        // earlier one.
        const std::size_t asked = service.requestCount();
        auto item = AVPlayerItem::make(service.url("video.mp4"));
        auto player = AVPlayer::make(item);
        auto layer = AVPlayerLayer::make(player);
        layer->currentFrame();
        // When the lambda returns, the item, player and layer are released while the answer is
        // still held back by its 60-second delay.
        ASSERT_TRUE(service.waitForRequests(asked + 1));
    };
    // The first time, the engine may keep the threads it took for later work.
    releaseWhileOpening();
    settleThreads();
    const std::size_t before = threadCount();
    // Releasing interrupts the opening: its threads are free again now, not when an answer or a
    // time-out comes, so the same again takes none more.
    releaseWhileOpening();
    settleThreads();
    EXPECT_LE(threadCount(), before);
}

TEST_F(FFmpegEngine, StreamThatStallsWaitsWhereItsDataEndsAndGoesOnWhenDataComes) {
    ContentService service;
    serveHalfThenStall(service, "/video.mp4", media().tenSecondVideo());
    // Measured before the stream starts, so the expected stopping point is known.
    const double dataEnd = cutDataEnd();

    auto item = AVPlayerItem::make(service.url("video.mp4"));
    auto player = AVPlayer::make(item);
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    // The stream is cut at half its bytes, so it loads exactly to the cut file's data end and no
    // further.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return loadedEnd(*item) >= dataEnd; }, 30));
    EXPECT_NEAR(loadedEnd(*item), dataEnd, 1e-6);

    player->play();
    // Twelve seconds would pass the 10-second duration. The clock stops at the data end, the rate
    // stays 1, and the player reports that it waits.
    MainRunLoop::advance(12);
    EXPECT_NEAR(seconds(player->currentTime()), dataEnd, 1e-6) << "the clock stops at the data";
    EXPECT_TRUE(item->isPlaybackBufferEmpty());
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(player->rate(), 1.0F);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);

    // When the data comes, playback goes on, and the next 12 seconds reach the end.
    service.releaseStalls();
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30));
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::playing);
    MainRunLoop::advance(12);
    EXPECT_EQ(player->currentTime(), item->duration());
    EXPECT_EQ(player->rate(), 0.0F) << "played to its end";
    EXPECT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
}

TEST_F(FFmpegEngine, StreamThatBreaksOffFailsWithTheTransportError) {
    // A one-second idle time-out lets the stall case fail well inside the 30-second wait; the
    // default, as noted further down, is a minute.
    AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>(/*idleTimeout=*/1.0));
    const auto file = media().tenSecondVideo();
    const auto half = std::filesystem::file_size(file) / 2;
    enum class Failure { stall, drop, refuse };
    struct Case {
        const char* name;
        Failure failure;
        std::int64_t code;
    };
    // Whether the transport fails while the media opens or later, the error is the same.
    for (const Case c : {Case{"stalls past the idle time-out", Failure::stall, NSURLErrorTimedOut},
                         Case{"connection dropped", Failure::drop, NSURLErrorNetworkConnectionLost},
                         Case{"nothing listens", Failure::refuse, NSURLErrorCannotConnectToHost}}) {
        ContentService service;
        auto answer = fileAnswer(file);
        (c.failure == Failure::stall ? answer.stallAfter : answer.dropAfter) = half;
        service.serve("/video.mp4", answer);
        const std::string url =
            c.failure == Failure::refuse
                ? "http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/video.mp4"
                : service.url("video.mp4");

        auto item = AVPlayerItem::make(url);
        auto player = AVPlayer::make(item);
        player->play();
        ASSERT_TRUE(
            MainRunLoop::runUntil([&] { return item->status() == AVPlayerItemStatus::failed; }, 30))
            << c.name;
        ASSERT_NE(item->error(), nullptr) << c.name;
        EXPECT_EQ(item->error()->domain(), AVFoundationErrorDomain) << c.name;
        const auto& underlying = item->error()->underlyingError();
        ASSERT_NE(underlying, nullptr) << c.name;
        EXPECT_EQ(underlying->domain(), NSURLErrorDomain) << c.name;
        EXPECT_EQ(underlying->code(), c.code) << c.name;
        // Every failure comes before the 10-second stream is loaded past 5 s, and the clock never
        // runs past what was loaded.
        EXPECT_LT(loadedEnd(*item), 5.0) << c.name;
        EXPECT_LE(seconds(player->currentTime()), loadedEnd(*item)) << c.name;
    }
}

TEST_F(FFmpegEngine, StreamWhoseServiceGoesAwayShowsThatItWaitsThenFails) {
    // Held by pointer so the service can be destroyed in the middle of the test, closing its
    // connection.
    auto service = std::make_unique<ContentService>();
    serveHalfThenStall(*service, "/video.mp4", media().tenSecondVideo());
    auto item = AVPlayerItem::make(service->url("video.mp4"));
    auto player = AVPlayer::make(item);
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    // At least a second is loaded before play, so the half second played stays inside the data.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return loadedEnd(*item) > 1.0; }, 30));
    player->play();
    MainRunLoop::advance(0.5);

    // What a screen that shows a spinner while the buffer is empty sees, in order.
    std::vector<std::string> seen;
    // The observers are added after playback starts. They record only the buffer becoming empty
    // and the status turning failed, in the order those happen.
    auto waiting = item->observe("isPlaybackBufferEmpty", NSKeyValueObservingOptionNew,
                                 [&](const NSKeyValueChange&) {
                                     if (item->isPlaybackBufferEmpty()) {
                                         seen.emplace_back("waiting");
                                     }
                                 });
    auto status =
        item->observe("status", NSKeyValueObservingOptionNew, [&](const NSKeyValueChange&) {
            if (item->status() == AVPlayerItemStatus::failed) {
                seen.emplace_back("failed");
            }
        });
    service.reset();
    // The engine's idle time-out is a minute: the failure comes from the closed connection.
    ASSERT_TRUE(
        MainRunLoop::runUntil([&] { return item->status() == AVPlayerItemStatus::failed; }, 30));
    EXPECT_EQ(seen, (std::vector<std::string>{"waiting", "failed"}));
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_FALSE(item->isPlaybackBufferFull());
    ASSERT_NE(item->error()->underlyingError(), nullptr);
    EXPECT_EQ(item->error()->underlyingError()->code(), NSURLErrorNetworkConnectionLost);
}

TEST_F(FFmpegEngine, StreamsAreRefusedWhereTheURLSessionRefuses) {
    using Certificate = ContentService::Certificate;
    // The test CA bundle makes the valid certificate trusted; it is cleared again at the end.
    URLSession::setTestCABundle(ContentService::caFile());
    struct Case {
        const char* name;
        Certificate certificate;
        bool redirectsToPlainHTTP;
    };
    const auto file = media().tenSecondVideo();
    for (const Case c :
         {Case{"trusted", Certificate::valid, false}, Case{"expired", Certificate::expired, false},
          Case{"another server's", Certificate::otherHost, false},
          Case{"signed by nobody trusted", Certificate::selfSigned, false},
          Case{"redirected to plain HTTP", Certificate::valid, true}}) {
        // plain serves the same file over HTTP and can be reached only through the redirect case.
        ContentService service(ContentService::Scheme::https, c.certificate);
        ContentService plain;
        plain.serve("/video.mp4", fileAnswer(file));
        if (c.redirectsToPlainHTTP) {
            // A 302 with an empty body whose Location points at the plain HTTP copy.
            auto redirect = ContentService::Response::json("", 302);
            redirect.headers = {{"Location", plain.url("video.mp4")}};
            service.serve("/video.mp4", redirect);
        } else {
            service.serve("/video.mp4", fileAnswer(file));
        }
        const std::string url = service.url("video.mp4");

        // What the URL session answers for the same address.
        std::shared_ptr<const NSError> expected;
        bool answered = false;
        URLSession::shared()
            ->dataTask(*URL::fromString(url),
                       [&](auto, auto, const std::shared_ptr<const NSError>& error) {
                           DispatchQueue::main().async([&, error] {
                               expected = error;
                               answered = true;
                           });
                       })
            ->resume();
        ASSERT_TRUE(MainRunLoop::runUntil([&] { return answered; }, 30)) << c.name;

        auto item = AVPlayerItem::make(url);
        waitForStatus(*item);
        // A null error means the session accepted the address, so the item must become ready as
        // well.
        if (!expected) {
            EXPECT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << c.name;
            continue;
        }
        ASSERT_EQ(item->status(), AVPlayerItemStatus::failed) << c.name;
        const auto& underlying = item->error()->underlyingError();
        ASSERT_NE(underlying, nullptr) << c.name;
        EXPECT_EQ(underlying->domain(), NSURLErrorDomain) << c.name;
        EXPECT_EQ(underlying->code(), expected->code()) << c.name;
        EXPECT_EQ(plain.requestCount(), 0U) << c.name << ": no redirect to plain HTTP followed";
        // A certificate failure stops the connection before any request reaches the server. The
        // redirect case is skipped here because that server did answer with the 302.
        if (!c.redirectsToPlainHTTP) {
            EXPECT_EQ(service.requestCount(), 0U) << c.name << ": nothing sent to that server";
        }
    }
    URLSession::setTestCABundle(std::nullopt);
}

TEST_F(FFmpegEngine, MediaWhoseDataStopsBeforeItsStatedEndEndsThereDamaged) {
    ContentService service;
    const auto file = media().tenSecondVideo();
    auto answer = fileAnswer(file);
    // closeDelimited sends no size, so the body ends where the connection closes.
    answer.framing = ContentService::Framing::closeDelimited;
    service.serve("/whole.mp4", answer);
    // The same framing cut at half the bytes: the client cannot tell that data is missing until
    // the media runs out.
    answer.dropAfter = std::filesystem::file_size(file) / 2;
    service.serve("/cut.mp4", answer);
    const double dataEnd = cutDataEnd();

    // Sent whole, the same body without a size ends where its connection closes.
    auto whole = AVPlayerItem::make(service.url("whole.mp4"));
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return whole->isPlaybackBufferFull(); }, 30));
    EXPECT_EQ(whole->status(), AVPlayerItemStatus::readyToPlay);
    EXPECT_EQ(CMTimeRangeGetEnd(whole->loadedTimeRanges()[0]), whole->duration());

    struct Case {
        const char* name;
        std::string url;
    };
    for (const auto& c : {Case{"local file missing its second half",
                               URL::fileURLWithPath(media().cutVideo()).absoluteString()},
                          Case{"body without a size, cut off", service.url("cut.mp4")}}) {
        auto item = AVPlayerItem::make(c.url);
        auto player = AVPlayer::make(item);
        waitForStatus(*item);
        ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay) << c.name;
        // The duration still reads as the stated 10 s, although the data ends near dataEnd.
        EXPECT_NEAR(seconds(item->duration()), 10.0, 0.05) << c.name;
        ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30))
            << c.name;
        EXPECT_NEAR(loadedEnd(*item), dataEnd, 1e-6) << c.name << ": loaded as far as the data";

        player->play();
        MainRunLoop::advance(1);
        EXPECT_NEAR(seconds(player->currentTime()), 1.0, 1e-6) << c.name << ": what is there plays";
        MainRunLoop::advance(11);
        // Playback stops at the data end. Only then does the item fail, with
        // AVErrorFailedToLoadMediaData, having been ready until that point.
        EXPECT_NEAR(seconds(player->currentTime()), dataEnd, 1e-6) << c.name;
        ASSERT_EQ(item->status(), AVPlayerItemStatus::failed) << c.name;
        EXPECT_EQ(item->error()->domain(), AVFoundationErrorDomain) << c.name;
        EXPECT_EQ(item->error()->code(), AVErrorFailedToLoadMediaData) << c.name;
    }
}

TEST_F(FFmpegEngine, HugeStatedDurationPlaysInRealTime) {
    auto item = AVPlayerItem::make(URL::fileURLWithPath(media().hugeDurationVideo()));
    auto player = AVPlayer::make(item);
    waitForStatus(*item);
    ASSERT_EQ(item->status(), AVPlayerItemStatus::readyToPlay);
    // A 1e12-second duration needs a coarser timescale, as in the CMTime tests. The clock checks
    // below still hold to 1e-6, so playback time keeps full precision.
    EXPECT_NEAR(seconds(item->duration()), 1e12, 1);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return item->isPlaybackBufferFull(); }, 30));

    player->play();
    MainRunLoop::advance(0.5);
    EXPECT_NEAR(seconds(player->currentTime()), 0.5, 1e-6);
    EXPECT_EQ(player->rate(), 1.0F);
    MainRunLoop::advance(0.5);
    EXPECT_NEAR(seconds(player->currentTime()), 1.0, 1e-6);
}

}  // namespace
