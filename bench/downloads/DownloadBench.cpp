// One large file (1 GiB; --size-mib=N to change) downloaded from the local content service
// through the background download session, from resume to the file in Documents, beside
// the curl command-line tool fetching the same file from the same server into a file, in
// pairs (--pairs=N, default 5) whose order alternates. Prints both throughputs, the median of
// the pairs' ratios and the process's peak memory growth during the session's downloads (the
// goals: at least 1.0x curl's throughput, under 8 MiB growth).
//
// Both clients share the server, so the server alone is measured too: the same file read by
// a bare socket that throws the body away. It must be well ahead (2x) of either client, or
// the ratio says more about the server than about the clients.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "App/AppDelegate.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/DownloadManager.h"
#include "TempContainer.h"
#include "support/Pairs.h"
#include "support/ThroughputCollector.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t fileSize = 1024ULL * 1024 * 1024;
int pairs = 5;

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
    void downloadFinished(const std::optional<DownloadTask>& /*download*/) override {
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

// The server alone: one GET on a plain socket, the body read into one buffer and dropped.
bool readWithBareSocket(const std::string& url) {
    const auto hostStart = url.find("//") + 2;
    const auto portStart = url.find(':', hostStart) + 1;
    const auto pathStart = url.find('/', portStart);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port =
        htons(static_cast<std::uint16_t>(std::stoi(url.substr(portStart, pathStart - portStart))));
    inet_pton(AF_INET, url.substr(hostStart, portStart - 1 - hostStart).c_str(), &address.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    const std::string request = "GET " + url.substr(pathStart) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    bool ok = send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t received = 0;
    for (ssize_t n = 0; ok && (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
        received += static_cast<std::uint64_t>(n);
    }
    close(fd);
    return ok && received > fileSize;  // the body and its head
}

void ServerAlone(benchmark::State& state) {
    const std::string url = setup->service.url("course.mp4");
    for (auto _ : state) {
        if (!readWithBareSocket(url)) {
            state.SkipWithError("the bare read failed");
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
        } else if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
            pairs = std::max(1, std::atoi(argv[i] + 8));
        }
    }
    MainRunLoop::bindToCurrentThread();
    Setup shared;
    setup = &shared;
    // In pairs whose order alternates, so that neither side always runs on a warmer machine.
    for (int pair = 1; pair <= pairs; ++pair) {
        const std::string curl = "Curl/" + std::to_string(pair);
        const std::string session = "Session/" + std::to_string(pair);
        const std::string server = "Server/" + std::to_string(pair);
        const auto once = [](benchmark::internal::Benchmark* run) {
            run->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        };
        const bool curlFirst = pair % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            once((turn == 0) == curlFirst
                     ? benchmark::RegisterBenchmark(curl.c_str(), CurlCommand)
                     : benchmark::RegisterBenchmark(session.c_str(), BackgroundSession));
        }
        once(benchmark::RegisterBenchmark(server.c_str(), ServerAlone));
    }
    benchmark::Initialize(&argc, argv);
    ThroughputCollector collector(1024.0 * 1024.0);  // MiB/s
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::vector<double> sessions, curls, servers, ratios;
    for (int pair = 1; pair <= pairs; ++pair) {
        const auto find = [&](const char* name) {
            const auto it = collector.throughput.find(name + ("/" + std::to_string(pair)));
            return it == collector.throughput.end() ? 0.0 : it->second;
        };
        const double session = find("Session");
        const double curl = find("Curl");
        sessions.push_back(session);
        curls.push_back(curl);
        servers.push_back(find("Server"));
        if (curl > 0) {
            ratios.push_back(session / curl);
        }
    }
    const double server = median(servers);
    const double session = median(sessions);
    const double curl = median(curls);
    std::printf("\nfile %llu MiB, median of %d pairs\n",
                static_cast<unsigned long long>(fileSize >> 20), pairs);
    std::printf("background session %10.1f MiB/s\n", session);
    std::printf("curl command       %10.1f MiB/s\n", curl);
    std::printf("server alone       %10.1f MiB/s  %.2fx the faster client (goal >= 2x)\n", server,
                server / std::max({session, curl, 1e-9}));
    std::printf("ratio              %10.2fx (median of the pairs' ratios; goal >= 1.0x)\n",
                median(ratios));
    std::printf("peak memory growth %10.1f MiB (goal < 8 MiB)\n",
                static_cast<double>(peakGrowthKiB) / 1024.0);

    shared.manager->urlSession()->invalidateAndCancel();
    benchmark::Shutdown();
    return 0;
}
