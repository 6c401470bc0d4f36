/*
 * Builds a container from a model, a store coordinator over that model and a main-queue context
 * sharing the coordinator. The model is looked up by name unless one is passed in.
 * loadPersistentStores then opens the single SQLite store. The default description points at
 * <name>.sqlite under the Application Support folder, and callers may edit
 * persistentStoreDescriptions() before loading.
 */
#include "CoreData/NSPersistentContainer.h"

#include "CoreData/SQLiteStore.h"
#include "Foundation/Bundle.h"

NSPersistentContainer::NSPersistentContainer(const std::string& name)
    : NSPersistentContainer(name, NSManagedObjectModel::named(name)) {}

NSPersistentContainer::NSPersistentContainer(const std::string& name,
                                             std::shared_ptr<const NSManagedObjectModel> model)
    : name_(name),
      coordinator_(std::make_shared<NSPersistentStoreCoordinator>(std::move(model))),
      viewContext_(std::make_shared<NSManagedObjectContext>(
          NSManagedObjectContext::ConcurrencyType::mainQueue, coordinator_)),
      descriptions_{{.type = "SQLite", .url = defaultDirectoryURL() / (name + ".sqlite")}} {}

std::filesystem::path NSPersistentContainer::defaultDirectoryURL() {
    return Bundle::main().containerDirectory() / "Library" / "Application Support";
}

void NSPersistentContainer::loadPersistentStores(
    const std::function<void(const NSPersistentStoreDescription&,
                             const std::shared_ptr<const NSError>&)>& completion) {
    const auto openError = [](std::string description,
                              std::shared_ptr<const NSError> underlying = nullptr) {
        return describedError(NSCocoaErrorDomain, NSPersistentStoreOpenError,
                              std::move(description), std::move(underlying));
    };

    for (std::size_t i = 0; i < descriptions_.size(); ++i) {
        const auto& description = descriptions_[i];
        std::shared_ptr<const NSError> error;
        // The checks run in order (model, store type, single store), and only the first failure is
        // reported.
        if (!managedObjectModel()) {
            error = openError("No data model named “" + name_ + "” was found.");
        } else if (description.type != "SQLite") {
            error = openError("Unsupported store type “" + description.type + "”.");
        } else if (i > 0 || coordinator_->store()) {
            error = openError("The container “" + name_ + "” already has its store.");
        } else {
            auto store = SQLiteStore::open(description.url, *managedObjectModel());
            if (store) {
                coordinator_->setStore(std::move(store).value());
            } else {
                error =
                    openError("The store at " + description.url.string() +
                                  " could not be opened: " + store.error()->localizedDescription(),
                              store.error());
            }
        }
        // completion is called for each description, with a null error on success. An empty
        // function is skipped.
        if (completion) {
            completion(description, error);
        }
    }
}
