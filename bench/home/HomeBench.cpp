// The home screen's table with 100 and with 10,000 chapters, listed by the local content
// service: a reload of the table, and a scroll through one screenful. Both should ask only
// for the cells of the rows on screen, so the large list is the measured one and the small
// list its baseline: 10,000 chapters should cost at most 1.5 times 100.
#include <benchmark/benchmark.h>

#include "support/HomeScreen.h"
#include "support/ScaleComparison.h"

namespace {

void ReloadTable(benchmark::State& state) {
    HomeWithChapters screen(state.range(0));
    if (!screen.ready(state.range(0))) {
        state.SkipWithError("the chapters did not arrive");
        return;
    }
    for (auto _ : state) {
        screen.table->reloadData();
        screen.table->layoutIfNeeded();
    }
    state.counters["cells"] = static_cast<double>(screen.table->visibleCells().size());
}

void ScrollOneScreenful(benchmark::State& state) {
    HomeWithChapters screen(state.range(0));
    if (!screen.ready(state.range(0))) {
        state.SkipWithError("the chapters did not arrive");
        return;
    }
    const CGFloat screenful = screen.table->bounds().height();
    const CGFloat step = 10;
    for (auto _ : state) {
        // Down one screenful in finger-sized steps, then back to the top.
        for (CGFloat y = step; y <= screenful; y += step) {
            screen.table->setContentOffset({0, y});
            screen.table->layoutIfNeeded();
        }
        state.PauseTiming();
        screen.table->setContentOffset({0, 0});
        screen.table->layoutIfNeeded();
        state.ResumeTiming();
    }
    state.counters["cells"] = static_cast<double>(screen.table->visibleCells().size());
}

}  // namespace

int main(int argc, char** argv) {
    MainRunLoop::bindToCurrentThread();
    MainRunLoop::useManualClock(true);
    return runScaleComparison(
        argc, argv, {{"ReloadTable", ReloadTable}, {"ScrollOneScreenful", ScrollOneScreenful}}, 100,
        10'000, "chapters");
}
