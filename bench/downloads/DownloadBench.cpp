// One large file (1 GiB; --size-mib=N to change) downloaded from the local content service
// through the background download session, from resume to the file in Documents, beside
// the curl command-line tool fetching the same file from the same server into a file.
// Prints both throughputs, their ratio and the process's peak memory growth during the
// session's downloads (the goals: at least 0.9x curl's throughput, under 8 MiB growth).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "App/AppDelegate.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/DownloadManager.h"
#include "TempContainer.h"
#include "support/ThroughputCollector.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t fileSize = 1024ULL * 1024 * 1024;

// A /proc/self/status figure in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line[std::strlen(field)] == ':') {
            return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
        }
    }
    return -1;
}

// Starts a new peak: the high-water mark drops to the current resident size.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reports to the main queue, as the streaming screen does.
class Delegate : public DownloadManagerProtocol {
  public:
    void downloadProgress(float progress) override {
        DispatchQueue::main().async([this, progress] { last = progress; });
    }
    void downloadFinished() override {
        DispatchQueue::main().async([this] { finished = true; });
    }
    float last = 0;
    bool finished = false;
};

struct Setup {
    Setup() {
        service.serve("/course.mp4", ContentService::Response::generated(fileSize));
        UIApplication::shared().setDelegate(std::make_shared<AppDelegate>());
        manager = DownloadManager::make("org.lumatra.bench.background");
        manager->setDelegate(delegate);
    }
    TempContainer temp;
    ContentService service;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<DownloadManager> manager;
};

Setup* setup = nullptr;
long peakGrowthKiB = 0;

void BackgroundSession(benchmark::State& state) {
    const URL url = *URL::fromString(setup->service.url("course.mp4"));
    const fs::path destination = setup->temp.path() / "Documents" / "1.mp4";
    std::ofstream sink("/dev/null");
    std::streambuf* console = std::cout.rdbuf(sink.rdbuf());  // the debug lines, written away
    for (auto _ : state) {
        fs::remove(destination);
        setup->delegate->finished = false;
        const DownloadTask download{1, "1080p", url,
                                    setup->manager->urlSession()->downloadTask(url)};
        AppManager::shared().setCurrentTask(download);
        const long before = statusKiB("VmRSS");
        resetPeakMemory();
        download.task->resume();
        const bool finished = MainRunLoop::runUntil([&] { return setup->delegate->finished; }, 600);
        peakGrowthKiB = std::max(peakGrowthKiB, statusKiB("VmHWM") - before);
        // The completion line comes in the same turn of the session's queue.
        setup->manager->urlSession()->delegateQueue().sync([] {});
        if (!finished || fs::file_size(destination) != fileSize) {
            state.SkipWithError("the download did not arrive whole");
            break;
        }
    }
    std::cout.rdbuf(console);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileSize));
}

void CurlCommand(benchmark::State& state) {
    const std::string url = setup->service.url("course.mp4");
    const std::string output = (setup->temp.path() / "curl.out").string();
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            execlp("curl", "curl", "--silent", "--fail", "--output", output.c_str(), url.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::file_size(output) != fileSize) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileSize));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0) {
            fileSize = std::strtoull(argv[i] + 11, nullptr, 10) * 1024 * 1024;
        }
    }
    MainRunLoop::bindToCurrentThread();
    Setup shared;
    setup = &shared;
    // Alternating, so that neither side always runs on a warmer machine.
    for (int round = 0; round < 2; ++round) {
        benchmark::RegisterBenchmark(round == 0 ? "Curl/1" : "Curl/2", CurlCommand)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(round == 0 ? "Session/1" : "Session/2", BackgroundSession)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    ThroughputCollector collector(1024.0 * 1024.0);  // MiB/s
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto best = [&](const char* name) {
        double value = 0;
        for (const auto& [run, mibps] : collector.throughput) {
            if (run.starts_with(name)) {
                value = std::max(value, mibps);
            }
        }
        return value;
    };
    const double session = best("Session");
    const double curl = best("Curl");
    std::printf("\nfile %llu MiB\n", static_cast<unsigned long long>(fileSize >> 20));
    std::printf("background session %10.1f MiB/s\n", session);
    std::printf("curl command       %10.1f MiB/s\n", curl);
    std::printf("ratio              %10.2fx (goal >= 0.90x)\n", curl > 0 ? session / curl : 0.0);
    std::printf("peak memory growth %10.1f MiB (goal < 8 MiB)\n",
                static_cast<double>(peakGrowthKiB) / 1024.0);

    shared.manager->urlSession()->invalidateAndCancel();
    benchmark::Shutdown();
    return 0;
}
