#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectModel.h"
#include "Foundation/NSError.h"
#include "Foundation/Result.h"

class SQLiteStore;

// The model and, once loaded, the store that a container's contexts work on.
class NSPersistentStoreCoordinator {
  public:
    explicit NSPersistentStoreCoordinator(std::shared_ptr<const NSManagedObjectModel> model)
        : model_(std::move(model)) {}

    // None when the container's model resource was not found.
    const std::shared_ptr<const NSManagedObjectModel>& managedObjectModel() const { return model_; }
    const std::shared_ptr<SQLiteStore>& store() const { return store_; }
    void setStore(std::shared_ptr<SQLiteStore> store) { store_ = std::move(store); }

  private:
    std::shared_ptr<const NSManagedObjectModel> model_;
    std::shared_ptr<SQLiteStore> store_;
};

// A scratch pad of records over the store: it owns the records it hands out (one object
// per stored record), tracks insertions, changes and deletions, and writes them all in
// one transaction on save(). Confined to the thread of its queue (the main queue for
// the view context).
class NSManagedObjectContext : public std::enable_shared_from_this<NSManagedObjectContext> {
  public:
    enum class ConcurrencyType { mainQueue, privateQueue };

    NSManagedObjectContext(ConcurrencyType type,
                           std::shared_ptr<NSPersistentStoreCoordinator> coordinator);
    NSManagedObjectContext(const NSManagedObjectContext&) = delete;
    NSManagedObjectContext& operator=(const NSManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    const std::shared_ptr<NSPersistentStoreCoordinator>& persistentStoreCoordinator() const {
        return coordinator_;
    }

    // A new record of the entity, inserted here; it is written on the next save. An
    // entity that the model lacks throws std::invalid_argument.
    std::shared_ptr<NSManagedObject> insertNewObject(const std::string& entityName);

    // The stored records that match, with this context's unsaved changes applied:
    // changed records are matched on their current values, deleted ones left out and
    // inserted ones added after the stored ones. T is the records' class.
    template <class T = NSManagedObject>
    Result<std::vector<std::shared_ptr<T>>> fetch(const NSFetchRequest& request) {
        auto found = fetchObjects(request);
        if (!found) {
            return found.error();
        }
        std::vector<std::shared_ptr<T>> objects;
        objects.reserve(found.value().size());
        for (auto& object : found.value()) {
            if (auto typed = std::dynamic_pointer_cast<T>(std::move(object))) {
                objects.push_back(std::move(typed));
            } else {
                return classMismatch(request);
            }
        }
        return objects;
    }

    // Marks the record for deletion on the next save; an unsaved record is simply dropped.
    void deleteObject(const std::shared_ptr<NSManagedObject>& object);

    bool hasChanges() const { return !inserted_.empty() || !updated_.empty() || !deleted_.empty(); }
    // Writes every pending change in one transaction. On failure nothing is written and
    // the changes stay pending in the context.
    std::shared_ptr<const NSError> save();

  private:
    friend class NSManagedObject;
    using Key = std::pair<const NSEntityDescription*, std::int64_t>;

    Result<std::vector<std::shared_ptr<NSManagedObject>>> fetchObjects(
        const NSFetchRequest& request);
    static std::shared_ptr<const NSError> classMismatch(const NSFetchRequest& request);
    void objectDidChange(NSManagedObject& object);

    ConcurrencyType type_;
    std::shared_ptr<NSPersistentStoreCoordinator> coordinator_;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<const void*>()(key.first) ^
                   (std::hash<std::int64_t>()(key.second) * 0x9e3779b97f4a7c15ULL);
        }
    };
    std::unordered_map<Key, std::shared_ptr<NSManagedObject>, KeyHash> registered_;
    std::vector<std::shared_ptr<NSManagedObject>> inserted_;
    std::vector<std::shared_ptr<NSManagedObject>> updated_;
    std::set<const NSManagedObject*> updatedSet_;
    std::vector<std::shared_ptr<NSManagedObject>> deleted_;
};

// Core Data error codes in NSCocoaErrorDomain.
inline constexpr std::int64_t NSPersistentStoreSaveError = 134030;
inline constexpr std::int64_t NSCoreDataError = 134060;
inline constexpr std::int64_t NSPersistentStoreOpenError = 134080;
inline constexpr std::int64_t NSSQLiteError = 134180;
