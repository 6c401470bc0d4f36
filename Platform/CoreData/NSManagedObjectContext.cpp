/*
 * Implements the context's change tracking over a SQLite store. inserted_, updated_ and deleted_
 * collect pending work, and registered_ maps each (entity, row id) pair to the one object that
 * stands for that stored row. fetchObjects merges what the store returns with these pending
 * changes. save hands them all to the store in one call, then gives the new records their row ids
 * and forgets the deleted ones. objectDidChange, called from NSManagedObject::setValue, feeds
 * updated_, and updatedSet_ mirrors it for quick membership tests.
 */
#include "CoreData/NSManagedObjectContext.h"

#include <algorithm>
#include <stdexcept>

#include "CoreData/SQLiteStore.h"

namespace {

std::shared_ptr<const NSError> coreDataError(std::int64_t code, std::string description,
                                             std::shared_ptr<const NSError> underlying = nullptr) {
    return describedError(NSCocoaErrorDomain, code, std::move(description), std::move(underlying));
}

}  // namespace

NSManagedObjectContext::NSManagedObjectContext(
    ConcurrencyType type, std::shared_ptr<NSPersistentStoreCoordinator> coordinator)
    : type_(type), coordinator_(std::move(coordinator)) {}

std::shared_ptr<NSManagedObject> NSManagedObjectContext::insertNewObject(
    const std::string& entityName) {
    const auto& model = coordinator_->managedObjectModel();
    auto entity = model ? model->entity(entityName) : nullptr;
    if (!entity) {
        throw std::invalid_argument("the model has no entity named \"" + entityName + "\"");
    }
    auto object = NSManagedObject::instantiate(entity);
    // Held weakly, so the record does not keep the context alive. A rowId_ of 0 with a live
    // context is what isInserted reads as inserted.
    object->context_ = weak_from_this();
    inserted_.push_back(object);
    return object;
}

std::shared_ptr<const NSError> NSManagedObjectContext::classMismatch(
    const NSFetchRequest& request) {
    return coreDataError(NSCoreDataError, "The records of entity “" + request.entityName +
                                              "” are not of the class asked for.");
}

Result<std::vector<std::shared_ptr<NSManagedObject>>> NSManagedObjectContext::fetchObjects(
    const NSFetchRequest& request) {
    const auto& model = coordinator_->managedObjectModel();
    const auto entity = model ? model->entity(request.entityName) : nullptr;
    if (!entity) {
        return coreDataError(NSCoreDataError,
                             "There is no entity named “" + request.entityName + "” to fetch.");
    }
    const auto& predicate = request.predicate;
    // Checked before the store is touched, so matches below can index values_ by *keyIndex without
    // another lookup. The key must name an attribute whose integer kind agrees with the predicate
    // value's type; for example, an integer comparison on a text attribute is rejected.
    std::optional<std::size_t> keyIndex;
    if (predicate) {
        keyIndex = entity->attributeIndex(predicate->key());
        const bool integerValue = std::holds_alternative<std::int64_t>(predicate->value());
        if (!keyIndex || entity->attributes[*keyIndex].isInteger() != integerValue) {
            return coreDataError(NSCoreDataError, "The predicate “" + predicate->predicateFormat() +
                                                      "” does not fit entity “" + entity->name +
                                                      "”.");
        }
    }
    const auto store = coordinator_->store();
    if (!store) {
        return coreDataError(NSCoreDataError, "There is no persistent store to fetch from.");
    }

    std::vector<SQLiteStore::Row> rows;
    // Records this context already holds keep their values; only new ones are read.
    const auto isNew = [&](std::int64_t rowId) {
        return !registered_.contains({entity.get(), rowId});
    };
    if (auto error = store->fetch(*entity, predicate, isNew, rows)) {
        return coreDataError(NSSQLiteError,
                             "The records could not be read: " + error->localizedDescription(),
                             error);
    }
    const auto matches = [&](const NSManagedObject& object) {
        return !predicate || predicate->evaluate(object.values_[*keyIndex]);
    };

    std::vector<std::pair<std::int64_t, std::shared_ptr<NSManagedObject>>> stored;
    stored.reserve(rows.size());
    for (auto& row : rows) {
        // operator[] makes an empty slot for a row seen for the first time. An object already
        // registered keeps its in-memory values, and the row's values are not applied to it.
        auto& object = registered_[{entity.get(), row.rowId}];
        if (!object) {
            object = NSManagedObject::instantiate(entity);
            object->values_ = std::move(row.values);
            object->context_ = weak_from_this();
            object->rowId_ = row.rowId;
        }
        // Changed records are matched on their current values below.
        if (!object->deleted_ && !updatedSet_.contains(object.get())) {
            // Deleted records are left out. Updated ones are skipped here so that each appears
            // only once, added by the loop over updated_ instead.
            stored.emplace_back(row.rowId, object);
        }
    }
    // Updated records are tested in memory against their current values, so one that the stored
    // values would not match can still appear, and one they would match can drop out.
    for (const auto& object : updated_) {
        if (&object->entity() == entity.get() && !object->deleted_ && matches(*object)) {
            stored.emplace_back(object->rowId_, object);
        }
    }
    // Puts the updated records back among the stored ones by row id; for example, stored rows 3
    // and 7 plus an updated row 5 come out as 3, 5, 7.
    std::sort(stored.begin(), stored.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::shared_ptr<NSManagedObject>> objects;
    objects.reserve(stored.size());
    for (auto& [rowId, object] : stored) {
        objects.push_back(std::move(object));
    }
    // Unsaved records have no row id yet, so they follow every stored one, in insertion order.
    for (const auto& object : inserted_) {
        if (&object->entity() == entity.get() && matches(*object)) {
            objects.push_back(object);
        }
    }
    return objects;
}

void NSManagedObjectContext::objectDidChange(NSManagedObject& object) {
    // Only saved, undeleted records need an update, because a new record is written whole by its
    // insert. The set's insert result keeps a record that changes twice from being listed twice.
    if (object.rowId_ != 0 && !object.deleted_ && updatedSet_.insert(&object).second) {
        updated_.push_back(object.shared_from_this());
    }
}

void NSManagedObjectContext::deleteObject(const std::shared_ptr<NSManagedObject>& object) {
    // Ignores null, records of another context or of none, and records already marked, so deleting
    // twice does nothing.
    if (!object || object->context_.lock().get() != this || object->deleted_) {
        return;
    }
    // A never-saved record has nothing in the store, so it is dropped from inserted_ and detached;
    // its later setValue calls then report to no context.
    if (object->rowId_ == 0) {
        std::erase(inserted_, object);
        object->context_.reset();
        return;
    }
    object->deleted_ = true;
    // Pending changes to a record being deleted are discarded, so save does not both update and
    // delete its row.
    if (updatedSet_.erase(object.get()) > 0) {
        std::erase(updated_, object);
    }
    deleted_.push_back(object);
}

std::shared_ptr<const NSError> NSManagedObjectContext::save() {
    // With nothing pending, the store is not consulted at all, so this succeeds even when no store
    // is loaded.
    if (!hasChanges()) {
        return nullptr;
    }
    const auto store = coordinator_->store();
    if (!store) {
        return coreDataError(NSPersistentStoreSaveError,
                             "There is no persistent store to save the changes to.");
    }
    SQLiteStore::Changes changes;
    for (const auto& object : deleted_) {
        // Changes point into the records' own values_ instead of copying them. They stay valid
        // because the lists hold the objects throughout store->save.
        changes.deletes.push_back({object->entity_.get(), object->rowId_});
    }
    for (const auto& object : updated_) {
        changes.updates.push_back({object->entity_.get(), object->rowId_, &object->values_});
    }
    for (const auto& object : inserted_) {
        changes.inserts.push_back({object->entity_.get(), &object->values_});
    }
    std::vector<std::int64_t> newRowIds;
    // Returning here skips the bookkeeping below, so the lists stay as they were and a later save
    // retries the same changes.
    if (auto error = store->save(changes, newRowIds)) {
        return coreDataError(NSPersistentStoreSaveError,
                             "The changes could not be saved: " + error->localizedDescription(),
                             error);
    }

    // newRowIds is read by index in the order of changes.inserts; for example, inserting A then B
    // gives A the first id and B the second.
    for (std::size_t i = 0; i < inserted_.size(); ++i) {
        inserted_[i]->rowId_ = newRowIds[i];
        // Registering the saved inserts lets a later fetch return these same objects instead of
        // building new ones from their rows.
        registered_[{inserted_[i]->entity_.get(), newRowIds[i]}] = inserted_[i];
    }
    for (const auto& object : deleted_) {
        registered_.erase({object->entity_.get(), object->rowId_});
        // Detaching makes managedObjectContext() answer none for the deleted record.
        object->context_.reset();
    }
    inserted_.clear();
    updated_.clear();
    updatedSet_.clear();
    deleted_.clear();
    return nullptr;
}
