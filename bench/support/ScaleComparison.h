#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Prints runs as the console does and keeps each run's time per iteration, in microseconds.
class TimeCollector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    std::map<std::string, double> microseconds;  // per iteration, by benchmark name
};

using ScaleBenchmark = std::pair<const char*, void (*)(benchmark::State&)>;

// Runs each benchmark with a small and a large size (its argument), the small one being the
// baseline, then prints both times and their ratio per benchmark. Answers main's status.
inline int runScaleComparison(int argc, char** argv, const std::vector<ScaleBenchmark>& benchmarks,
                              std::int64_t small, std::int64_t large, const char* items) {
    for (const std::int64_t size : {small, large}) {
        for (const auto& [name, function] : benchmarks) {
            benchmark::RegisterBenchmark(name, function)->Arg(size)->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    TimeCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const std::string smallHeader = std::to_string(small) + " " + items + " us";
    const std::string largeHeader = std::to_string(large) + " " + items + " us";
    std::printf("\n%-20s %20s %20s %8s\n", "operation", smallHeader.c_str(), largeHeader.c_str(),
                "ratio");
    for (const auto& [name, function] : benchmarks) {
        const auto smallRun = collector.microseconds.find(name + ('/' + std::to_string(small)));
        const auto largeRun = collector.microseconds.find(name + ('/' + std::to_string(large)));
        if (smallRun == collector.microseconds.end() || largeRun == collector.microseconds.end()) {
            continue;
        }
        std::printf("%-20s %20.1f %20.1f %7.2fx\n", name, smallRun->second, largeRun->second,
                    largeRun->second / smallRun->second);
    }
    benchmark::Shutdown();
    return 0;
}
