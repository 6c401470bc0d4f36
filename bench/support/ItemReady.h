#pragma once

#include <benchmark/benchmark.h>

#include "AVFoundation/AVPlayerItem.h"
#include "Dispatch/Dispatch.h"

// Runs the main queue until the item has left the unknown status (for at most a minute of real
// time). Answers whether it became ready to play; the benchmark stops with an error otherwise.
inline bool waitUntilReady(benchmark::State& state, const AVPlayerItem& item) {
    MainRunLoop::runUntil([&] { return item.status() != AVPlayerItemStatus::unknown; }, 60);
    if (item.status() != AVPlayerItemStatus::readyToPlay) {
        state.SkipWithError("the item did not become ready");
        return false;
    }
    return true;
}
