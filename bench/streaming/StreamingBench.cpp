// The streaming screen's start of playback: from the renditions callback until the chosen
// rendition's item is ready to play on the FFmpeg engine, over http from the local content
// service, beside libavformat opening the same address in this process (its own HTTP client;
// header and stream information) in the same run.

#include <benchmark/benchmark.h>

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
#include "support/ItemReady.h"
#include "support/LibavformatOpen.h"
#include "support/MediaFile.h"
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

void BM_RenditionsToReady(benchmark::State& state) {
    // What the run makes (engine, screens, queued work) goes with it.
    Environment environment;
    AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
    auto screen =
        UIStoryboard::named("Main")->instantiateViewController<VideoPlayerVC>("VideoPlayerVC");
    screen->chapters = {Chapter(7, "Guard stance", std::nullopt, 600)};
    const std::vector<VideoModel> renditions = {
        VideoModel(service().url("media/1080p.mp4"), "1080p"),
        VideoModel(service().url("media/1080p.mp4"), "540p"),
    };
    double duration = 0;
    for (auto _ : state) {
        screen->handleRenditions(renditions);
        const auto item = screen->playerItem;
        if (!waitUntilReady(state, *item)) {
            break;
        }
        duration = CMTimeGetSeconds(item->duration());
    }
    state.counters["duration_s"] = duration;
    screen.reset();
    AVMediaEngine::install(nullptr);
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
            "ratio %.3fx (goal: at most 1.2x)\n",
            ours->second, base->second, ours->second / base->second);
    }
    benchmark::Shutdown();
    return 0;
}
