#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints runs as the console does and keeps each run's throughput, in `unitBytes` per second,
// for the side-by-side summary a benchmark prints at the end.
class ThroughputCollector : public benchmark::ConsoleReporter {
  public:
    explicit ThroughputCollector(double unitBytes) : unitBytes_(unitBytes) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto bytes = run.counters.find("bytes_per_second");
            if (!run.error_occurred && bytes != run.counters.end()) {
                // By name and arguments, without the time and iteration settings.
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) {
                    name += "/" + run.run_name.args;
                }
                throughput[name] = bytes->second.value / unitBytes_;
            }
        }
    }

    std::map<std::string, double> throughput;  // by benchmark name and arguments

  private:
    double unitBytes_;
};
