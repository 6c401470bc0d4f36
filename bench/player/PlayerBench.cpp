// Opening a long local media file until its item is ready, beside libavformat opening the same
// file in this process (its header and stream information: what any player reads before it
// knows the media), and the cost of one periodic time report of the player engine.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "AVFoundation/FFmpegMediaEngine.h"
#include "AVFoundation/ScriptedMediaEngine.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/Environment.h"
#include "Player/RegularPlayer.h"
#include "support/Command.h"
#include "support/ItemReady.h"
#include "support/LibavformatOpen.h"
#include "support/MediaFile.h"
#include "support/RealTimeCollector.h"

namespace {

// One hour of a tiny, one-frame-a-second picture: cheap to make, long to index.
const std::filesystem::path& hourLongFile() {
    static const std::filesystem::path path = cachedMediaFile(
        "lumatra-bench-hour.mp4", "-f lavfi -i testsrc=size=32x32:rate=1 -t 3600 -c:v mpeg4 -g 1");
    return path;
}

void BM_OpenUntilReady(benchmark::State& state) {
    AVMediaEngine::install(std::make_shared<FFmpegMediaEngine>());
    const std::string url = "file://" + hourLongFile().string();
    double duration = 0;
    for (auto _ : state) {
        auto item = AVPlayerItem::make(url);
        if (!waitUntilReady(state, *item)) {
            break;
        }
        duration = CMTimeGetSeconds(item->duration());
    }
    state.counters["duration_s"] = duration;
    AVMediaEngine::install(nullptr);
}

void BM_FFmpegOpen(benchmark::State& state) {
    const std::string path = hourLongFile().string();
    for (auto _ : state) {
        if (!openWithLibavformat(path)) {
            state.SkipWithError("libavformat could not open the file");
            break;
        }
    }
}

class QuietDelegate : public PlayerDelegate {
  public:
    void playerDidUpdateState(Player&, PlayerState) override {}
    void playerDidUpdatePlaying(Player&) override {}
    void playerDidUpdateTime(Player& player) override { benchmark::DoNotOptimize(player.time()); }
    void playerDidUpdateBufferedTime(Player&) override {}
};

// One tick of the playing engine: the timer fires, the time is read and converted, stored and
// reported to the delegate.
void BM_TimeReport(benchmark::State& state) {
    // What the run makes (engine, screens, queued work) goes with it.
    Environment environment;
    AVMediaEngine::install(std::make_shared<ScriptedMediaEngine>());
    auto player = RegularPlayer::make();
    auto delegate = std::make_shared<QuietDelegate>();
    player->setDelegate(delegate);
    auto item = AVPlayerItem::make("file:///long.mp4");
    player->setPlayerItem(item);
    ScriptedMediaEngine::makeReady(*item, 1e9);
    player->play();
    MainRunLoop::runUntilIdle();
    for (auto _ : state) {
        MainRunLoop::advance(RegularPlayer::Constants::timeObserverInterval);
    }
    player.reset();
    AVMediaEngine::install(nullptr);
}

BENCHMARK(BM_OpenUntilReady)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FFmpegOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TimeReport)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    benchmark::Initialize(&argc, argv);
    hourLongFile();
    RealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto open = reporter.seconds.find("BM_OpenUntilReady/min_time:2.000/real_time");
    const auto base = reporter.seconds.find("BM_FFmpegOpen/min_time:2.000/real_time");
    if (open != reporter.seconds.end() && base != reporter.seconds.end()) {
        std::printf(
            "open until ready: %.3f ms, libavformat open in this process: %.3f ms, ratio %.3fx "
            "(goal: at most 1.1x)\n",
            open->second, base->second, open->second / base->second);
    }
    benchmark::Shutdown();
    return 0;
}
