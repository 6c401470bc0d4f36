// The home screen's table with 100 and with 10,000 chapters, listed by the local content
// service: a reload of the table, and a scroll through one screenful. Both should ask only
// for the cells of the rows on screen, so the large list is the measured one and the small
// list its baseline: 10,000 chapters should cost at most 1.5 times 100.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "App/AppDelegate.h"
#include "App/Edition.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/Bundle.h"
#include "Resources/ApplicationResources.h"
#include "Screens/HomeVC.h"
#include "TempContainer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"
#include "support/ScaleComparison.h"

namespace {

std::string chaptersJSON(std::int64_t count) {
    std::string json = R"({"_embedded":{"items":[)";
    for (std::int64_t id = 1; id <= count; ++id) {
        json += (id > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(id) +
                R"(,"name":"Chapter )" + std::to_string(id) +
                R"(","thumbnail":{},"duration":{"seconds":)" + std::to_string(60 + id % 600) + "}}";
    }
    return json + "]}}";
}

// The home screen as the application starts it, with `chapters` chapters listed.
struct HomeWithChapters {
    explicit HomeWithChapters(std::int64_t chapters) {
        UIApplication::shared().reset();
        UIApplication::shared().setDelegate(std::make_shared<AppDelegate>());
        registerApplicationResources();
        setCurrentEdition(Edition::Lumatra);
        service.serve("/api/collections/" + collectionIdentifier(Edition::Lumatra) + "/items",
                      ContentService::Response::json(chaptersJSON(chapters)));
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url("api/"));
        home = std::dynamic_pointer_cast<HomeVC>(
            UIStoryboard::named("Main")->instantiateInitialViewController());
        window = std::make_shared<UIWindow>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        MainRunLoop::runUntil(
            [this, chapters] {
                return static_cast<std::int64_t>(home->chapters.size()) == chapters;
            },
            60);
        MainRunLoop::runUntilIdle();
        table = home->tableView.lock();
    }
    ~HomeWithChapters() {
        window.reset();
        home.reset();
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", std::any());
        UIApplication::shared().reset();
        MainRunLoop::reset();
    }
    HomeWithChapters(const HomeWithChapters&) = delete;
    HomeWithChapters& operator=(const HomeWithChapters&) = delete;

    bool ready(std::int64_t chapters) const { return table && table->numberOfRows(0) == chapters; }

    TempContainer temp;
    ContentService service;
    std::shared_ptr<HomeVC> home;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
};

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
