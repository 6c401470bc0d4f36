// The streaming screen's start of playback: from the renditions callback until the chosen
// rendition's item is ready to play on the FFmpeg engine, over http from the local content
// service, beside libavformat opening the same address in this process (its own HTTP client;
// header and stream information) in the same run: first each on its own (Google Benchmark's
// mean over two seconds), then in back-to-back pairs whose order alternates, so that both sides
// of a pair meet one load and a burst moves one pair rather than one side's whole figure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "AVFoundation/FFmpegMediaEngine.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/Environment.h"
#include "Resources/ApplicationResources.h"
#include "Screens/VideoPlayerVC.h"
#include "TempContainer.h"
#include "UIKit/UIStoryboard.h"
#include "support/Command.h"
#include "support/LibavformatOpen.h"
#include "support/MediaFile.h"
#include "support/Pairs.h"
#include "support/RealTimeCollector.h"

namespace {

// Ten minutes of a small picture with sound, laid out for streaming (the index first), as a
// rendition would be.
const std::filesystem::path& renditionFile() {
    static const std::filesystem::path path = cachedMediaFile(
        "lumatra-bench-rendition.mp4",
        "-f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i sine=frequency=440 -t 600 -c:v "
        "mpeg4 -g 50 -b:v 300k -c:a aac -b:a 64k -movflags +faststart");
    return path;
}

ContentService& service() {
    static ContentService instance;
    static const bool served = [] {
        ContentService::Response response;
        response.contentType = "video/mp4";
        response.file = renditionFile();
        instance.serve("/media/1080p.mp4", response);
        return true;
    }();
    (void)served;
    return instance;
}

// The streaming screen of one run on the FFmpeg engine, given the chapter and its renditions.
class StreamingScreen {
  public:
    StreamingScreen()
        : screen_(UIStoryboard::named("Main")->instantiateViewController<VideoPlayerVC>(
              "VideoPlayerVC")) {
        screen_->chapters = {Chapter(7, "Guard stance", std::nullopt, 600)};
    }
    ~StreamingScreen() { screen_.reset(); }
    StreamingScreen(const StreamingScreen&) = delete;
    StreamingScreen& operator=(const StreamingScreen&) = delete;

    // From the renditions answer until the chosen rendition's item has left the unknown status.
    std::shared_ptr<AVPlayerItem> open() {
        screen_->handleRenditions(renditions_);
        auto item = screen_->playerItem;
        MainRunLoop::runUntil([&] { return item->status() != AVPlayerItemStatus::unknown; }, 60);
        return item;
    }

  private:
    std::shared_ptr<VideoPlayerVC> screen_;
    std::vector<VideoModel> renditions_ = {
        VideoModel(service().url("media/1080p.mp4"), "1080p"),
        VideoModel(service().url("media/1080p.mp4"), "540p"),
    };
};

// Installs the FFmpeg engine for the life of a measurement; what the run makes (engine,
// screens, queued work) goes with its environment.
struct FFmpegEnvironment {
    FFmpegEnvironment() { AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>()); }
    ~FFmpegEnvironment() { AVMediaEngine::install(nullptr); }
    FFmpegEnvironment(const FFmpegEnvironment&) = delete;
    FFmpegEnvironment& operator=(const FFmpegEnvironment&) = delete;
    Environment environment;
};

void BM_RenditionsToReady(benchmark::State& state) {
    FFmpegEnvironment environment;
    StreamingScreen screen;
    double duration = 0;
    for (auto _ : state) {
        const auto item = screen.open();
        if (item->status() != AVPlayerItemStatus::readyToPlay) {
            state.SkipWithError("the item did not become ready");
            break;
        }
        duration = CMTimeGetSeconds(item->duration());
    }
    state.counters["duration_s"] = duration;
}

void BM_FFmpegOpenOverHTTP(benchmark::State& state) {
    const std::string url = service().url("media/1080p.mp4");
    for (auto _ : state) {
        if (!openWithLibavformat(url)) {
            state.SkipWithError("libavformat could not open the address");
            break;
        }
    }
}

BENCHMARK(BM_RenditionsToReady)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FFmpegOpenOverHTTP)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

using Clock = std::chrono::steady_clock;

// Seconds per open of `count` opens in a row; negative when one fails.
template <typename Open>
double secondsPerOpen(int count, Open&& open) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!open()) {
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

// The median ratio (ours / libavformat's) of `pairs` back-to-back pairs of `opens` opens each,
// whose order alternates; negative when an open fails.
double pairedRatio(int pairs, int opens, double& low, double& high) {
    FFmpegEnvironment environment;
    StreamingScreen screen;
    const std::string url = service().url("media/1080p.mp4");
    const auto ours = [&] {
        return secondsPerOpen(
            opens, [&] { return screen.open()->status() == AVPlayerItemStatus::readyToPlay; });
    };
    const auto base = [&] {
        return secondsPerOpen(opens, [&] { return openWithLibavformat(url); });
    };
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        const bool oursFirst = pair % 2 == 0;
        const double baseFirst = oursFirst ? 0 : base();
        const double oursTime = ours();
        const double baseTime = oursFirst ? base() : baseFirst;
        if (oursTime < 0 || baseTime < 0) {
            return -1;
        }
        ratios.push_back(oursTime / baseTime);
    }
    low = *std::min_element(ratios.begin(), ratios.end());
    high = *std::max_element(ratios.begin(), ratios.end());
    return median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    benchmark::Initialize(&argc, argv);
    TempContainer container;
    registerApplicationResources();
    service();
    RealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.seconds.find("BM_RenditionsToReady/min_time:2.000/real_time");
    const auto base = reporter.seconds.find("BM_FFmpegOpenOverHTTP/min_time:2.000/real_time");
    if (ours != reporter.seconds.end() && base != reporter.seconds.end()) {
        std::printf(
            "renditions to ready: %.3f ms, libavformat open over HTTP in this process: %.3f ms, "
            "ratio %.3fx (each measured on its own)\n",
            ours->second, base->second, ours->second / base->second);
    }
    constexpr int kPairs = 15;
    constexpr int kOpens = 20;
    const double loadBefore = loadAverage();
    double low = 0;
    double high = 0;
    const double ratio = pairedRatio(kPairs, kOpens, low, high);
    if (ratio < 0) {
        std::fprintf(stderr, "an open failed while measuring in pairs\n");
        return 1;
    }
    std::printf(
        "ratio in %d back-to-back pairs of %d opens each, load %.2f to %.2f: median %.3fx "
        "(%.3fx to %.3fx) (goal: at most 1.2x)\n",
        kPairs, kOpens, loadBefore, loadAverage(), ratio, low, high);
    benchmark::Shutdown();
    return 0;
}
