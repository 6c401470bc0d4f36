/*
 * Keeps each record's attribute values in a vector that runs parallel to its entity's attribute
 * list. Every write is checked against the attribute before it is stored, and the owning context
 * is told of the change so it can track it for save. A process-wide registry, guarded by a mutex,
 * maps a managed-object class name to a factory. instantiate consults it, so inserted and fetched
 * records come out as their registered subclass, or as a plain record when no factory is
 * registered.
 */
#include "CoreData/NSManagedObject.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "CoreData/NSManagedObjectContext.h"

namespace {

struct ClassRegistry {
    std::mutex mutex;
    std::map<std::string, NSManagedObject::Factory> factories;
};

// A function-local static, so the registry exists on first use no matter which static initializer
// calls registerClass first.
ClassRegistry& classes() {
    static ClassRegistry registry;
    return registry;
}

}  // namespace

NSManagedObject::NSManagedObject(std::shared_ptr<const NSEntityDescription> entity)
    : entity_(std::move(entity)) {
    // Values line up by position with entity_->attributes, so the one position from indexOf
    // addresses both. Each value starts at its attribute's default.
    values_.reserve(entity_->attributes.size());
    for (const auto& attribute : entity_->attributes) {
        values_.push_back(attribute.defaultValue());
    }
}

std::size_t NSManagedObject::indexOf(const std::string& key) const {
    const auto index = entity_->attributeIndex(key);
    if (!index) {
        throw std::invalid_argument("entity " + entity_->name + " has no attribute \"" + key +
                                    "\"");
    }
    return *index;
}

const NSAttributeValue& NSManagedObject::value(const std::string& key) const {
    return values_[indexOf(key)];
}

void NSManagedObject::setValue(const std::string& key, NSAttributeValue value) {
    const std::size_t index = indexOf(key);
    if (!entity_->attributes[index].accepts(value)) {
        throw std::invalid_argument("attribute \"" + key + "\" of " + entity_->name +
                                    " cannot hold this value");
    }
    values_[index] = std::move(value);
    // Only a record attached to a live context reports the change. A record that was never
    // inserted, or was detached by a delete, just keeps the new value.
    if (const auto context = context_.lock()) {
        context->objectDidChange(*this);
    }
}

std::int64_t NSManagedObject::integerValue(const std::string& key) const {
    const auto* integer = std::get_if<std::int64_t>(&value(key));
    return integer != nullptr ? *integer : 0;
}

std::optional<std::string> NSManagedObject::stringValue(const std::string& key) const {
    const auto* text = std::get_if<std::string>(&value(key));
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

void NSManagedObject::setString(const std::string& key, std::optional<std::string> text) {
    setValue(key, text ? NSAttributeValue(std::move(*text)) : NSAttributeValue());
}

void NSManagedObject::registerClass(const std::string& className, Factory factory) {
    auto& registry = classes();
    std::lock_guard lock(registry.mutex);
    registry.factories[className] = std::move(factory);
}

std::shared_ptr<NSManagedObject> NSManagedObject::instantiate(
    const std::shared_ptr<const NSEntityDescription>& entity) {
    // The factory is copied out under the lock and called after the lock is released, so a factory
    // that itself calls registerClass does not block on the non-recursive mutex.
    Factory factory;
    {
        auto& registry = classes();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.factories.find(entity->managedObjectClassName);
        if (found != registry.factories.end()) {
            factory = found->second;
        }
    }
    return factory ? factory(entity) : std::make_shared<NSManagedObject>(entity);
}
