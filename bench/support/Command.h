#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

// Runs a shell command once per iteration; the benchmark stops with an error when it fails.
inline void runCommandEachIteration(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
}
