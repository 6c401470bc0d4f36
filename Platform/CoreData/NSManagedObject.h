#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectModel.h"

class NSManagedObjectContext;

// One record of an entity. Records are owned by their context and shared with callers;
// changes become durable when the context saves. Record classes derive from it and
// register under their class name (see registerClass), so fetches hand out their type.
class NSManagedObject : public std::enable_shared_from_this<NSManagedObject> {
  public:
    explicit NSManagedObject(std::shared_ptr<const NSEntityDescription> entity);
    NSManagedObject(const NSManagedObject&) = delete;
    NSManagedObject& operator=(const NSManagedObject&) = delete;
    virtual ~NSManagedObject() = default;

    const NSEntityDescription& entity() const { return *entity_; }
    // None once the record's deletion has been saved, or before it was inserted.
    std::shared_ptr<NSManagedObjectContext> managedObjectContext() const { return context_.lock(); }
    bool isInserted() const { return rowId_ == 0 && !context_.expired(); }
    bool isDeleted() const { return deleted_; }

    // By attribute name. An unknown name, or a value the attribute cannot hold (wrong
    // type, out of its integer range, absent for a required attribute), throws
    // std::invalid_argument: that is a programming error, not a storage failure.
    const NSAttributeValue& value(const std::string& key) const;
    void setValue(const std::string& key, NSAttributeValue value);

    // Typed reads: an integer attribute reads 0 when absent; text stays absent.
    std::int64_t integerValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    void setString(const std::string& key, std::optional<std::string> text);

    using Factory =
        std::function<std::shared_ptr<NSManagedObject>(std::shared_ptr<const NSEntityDescription>)>;
    static void registerClass(const std::string& className, Factory factory);
    // A new, unattached record of the entity's registered class.
    static std::shared_ptr<NSManagedObject> instantiate(
        const std::shared_ptr<const NSEntityDescription>& entity);

  private:
    friend class NSManagedObjectContext;

    std::size_t indexOf(const std::string& key) const;

    std::shared_ptr<const NSEntityDescription> entity_;
    std::vector<NSAttributeValue> values_;
    std::weak_ptr<NSManagedObjectContext> context_;
    std::int64_t rowId_ = 0;  // the store's key; 0 until the first save
    bool deleted_ = false;
};
