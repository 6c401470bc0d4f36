// The offline store's record and list operations with 100 and with 10,000 stored records,
// each in a fresh database in a temporary container. The small store is the baseline:
// recording a download in the large one should cost less than twice as much.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Downloads/CoreDatabaseHelper.h"
#include "TempContainer.h"
#include "support/ScaleComparison.h"

namespace {

Chapter chapter(std::int64_t id) {
    Chapter value(id, "Chapter " + std::to_string(id),
                  "https://images.example/" + std::to_string(id) + ".jpg", 600 + id % 600);
    return value;
}

// A database holding `records` recorded downloads.
struct FilledStore {
    explicit FilledStore(std::int64_t records) {
        registerDataModel();
        container = std::make_shared<NSPersistentContainer>(kDataModelName);
        container->loadPersistentStores([](const auto&, const auto& error) {
            if (error) {
                std::fprintf(stderr, "%s\n", error->localizedDescription().c_str());
                std::abort();
            }
        });
        helper = std::make_unique<CoreDatabaseHelper>(container->viewContext());
        for (std::int64_t id = 1; id <= records; ++id) {
            auto video = Video::create(helper->context);
            video->setId(static_cast<std::int32_t>(id));
            video->setName("Chapter " + std::to_string(id));
            video->setSourceUrl(videoFileName(id));
            video->setQuality("1080p");
        }
        if (helper->context->save()) {
            std::abort();
        }
    }

    TempContainer temp;
    std::shared_ptr<NSPersistentContainer> container;
    std::unique_ptr<CoreDatabaseHelper> helper;
};

// The store's console lines go to /dev/null while measured.
class QuietOutput {
  public:
    QuietOutput() : previous_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(previous_); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

  private:
    std::ofstream sink_{"/dev/null"};
    std::streambuf* previous_;
};

void UpdateOrSave(benchmark::State& state) {
    const std::int64_t records = state.range(0);
    FilledStore store(records);
    QuietOutput quiet;
    std::int64_t next = 0;
    for (auto _ : state) {
        // Spread over the whole store, as downloads of any chapter would be.
        const std::int64_t id = 1 + (next++ * 7919) % records;
        store.helper->updateOrSave(chapter(id), VideoModel(videoFileName(id), "720p"));
    }
}

void FetchVideos(benchmark::State& state) {
    const std::int64_t records = state.range(0);
    FilledStore store(records);
    for (auto _ : state) {
        auto videos = store.helper->fetchVideos();
        if (static_cast<std::int64_t>(videos.size()) != records) {
            state.SkipWithError("wrong record count");
            break;
        }
        benchmark::DoNotOptimize(videos);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

}  // namespace

int main(int argc, char** argv) {
    return runScaleComparison(argc, argv,
                              {{"UpdateOrSave", UpdateOrSave}, {"FetchVideos", FetchVideos}}, 100,
                              10'000, "records");
}
