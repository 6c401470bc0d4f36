// Usage: CoreDataCrashWriter <first key>
// Opens the container "TestModel" in the folder $LUMATRA_CONTAINER names and commits one record per
// transaction (keys counting up from the first), writing each key to standard output
// once its save has returned. Runs until killed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CoreData/CoreData.h"
#include "Foundation/Bundle.h"
#include "TestModel.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const char* folder = std::getenv("LUMATRA_CONTAINER");  // NOLINT(concurrency-mt-unsafe)
    if (folder == nullptr) {
        return 2;
    }
    Bundle::main().setContainerDirectory(folder);
    NSPersistentContainer container("TestModel", testModel());
    bool loaded = true;
    container.loadPersistentStores([&](const auto&, const auto& error) { loaded = !error; });
    if (!loaded) {
        return 1;
    }
    const auto context = container.viewContext();
    for (long key = std::strtol(argv[1], nullptr, 10);; ++key) {
        // A few records per transaction, with some text, so a kill can land mid-write.
        for (int part = 0; part < 3; ++part) {
            auto item = context->insertNewObject("Item");
            item->setValue("key", std::int64_t{key});
            item->setValue("small", std::int64_t{part});
            item->setValue("title", std::string(200 + part * 100, static_cast<char>('a' + part)));
        }
        if (const auto error = context->save()) {
            std::fprintf(stderr, "%s\n", error->localizedDescription().c_str());
            return 1;
        }
        std::printf("%ld\n", key);
        std::fflush(stdout);
    }
}
