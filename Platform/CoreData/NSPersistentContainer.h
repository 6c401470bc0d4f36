#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "Foundation/NSError.h"

struct NSPersistentStoreDescription {
    std::string type = "SQLite";
    std::filesystem::path url;  // the store's file
};

// The model of a name, a store for it and the main-queue context over that store.
class NSPersistentContainer {
  public:
    // Loads the model registered under `name` (NSManagedObjectModel::registerModel); the
    // store's file is <name>.sqlite in defaultDirectoryURL().
    explicit NSPersistentContainer(const std::string& name);
    NSPersistentContainer(const std::string& name,
                          std::shared_ptr<const NSManagedObjectModel> model);

    const std::string& name() const { return name_; }
    // None when no model is registered under the name; loading the stores then fails.
    const std::shared_ptr<const NSManagedObjectModel>& managedObjectModel() const {
        return coordinator_->managedObjectModel();
    }
    std::vector<NSPersistentStoreDescription>& persistentStoreDescriptions() {
        return descriptions_;
    }

    // Opens the store of each description and calls `completion` once per store, before
    // returning, with the description and the error or none. The container keeps one
    // store: descriptions after the first are refused.
    void loadPersistentStores(
        const std::function<void(const NSPersistentStoreDescription&,
                                 const std::shared_ptr<const NSError>&)>& completion);

    // The main-queue context. Usable before the stores load; it then fails to fetch and save.
    const std::shared_ptr<NSManagedObjectContext>& viewContext() const { return viewContext_; }

    // The container's "Library/Application Support" folder.
    static std::filesystem::path defaultDirectoryURL();

  private:
    std::string name_;
    std::shared_ptr<NSPersistentStoreCoordinator> coordinator_;
    std::shared_ptr<NSManagedObjectContext> viewContext_;
    std::vector<NSPersistentStoreDescription> descriptions_;
};
