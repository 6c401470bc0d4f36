/*
 * Validates and holds the entities of a data model, checks attribute values against their declared
 * types, and keeps one process-wide table of models by name. The constructor rejects any entity or
 * attribute name that is not a plain identifier or that repeats, then moves each entity into a
 * shared, immutable description. entity() and NSEntityDescription::attributeIndex find things by
 * linear scan. registerModel and named share one lazily built Registry under its mutex, so
 * registration and lookup may happen on different threads.
 */
#include "CoreData/NSManagedObjectModel.h"

#include <limits>
#include <set>
#include <stdexcept>

namespace {

// Names end up as table and column names, so they are kept to plain identifiers.
bool isPlainIdentifier(const std::string& name) {
    // Names starting with "Z_" are refused so that no attribute can collide with the store's own
    // "Z_PK" key column.
    if (name.empty() || name.starts_with("Z_")) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        // A digit is allowed only after the first character, so "a1" passes and "1a" fails. Any
        // other character, such as a space, a quote or a non-ASCII byte, fails.
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

struct Registry {
    std::mutex mutex;
    // Models are held as pointers to const. A model handed out by named() therefore stays alive
    // even after a later registerModel replaces it under the same name.
    std::map<std::string, std::shared_ptr<const NSManagedObjectModel>> models;
};

Registry& registry() {
    // A function-local static is built on first use, and C++ makes that first initialization
    // thread-safe.
    static Registry instance;
    return instance;
}

}  // namespace

bool NSAttributeDescription::accepts(const NSAttributeValue& value) const {
    // An absent value is accepted only by an optional attribute, whatever its type.
    if (std::holds_alternative<std::monostate>(value)) {
        return isOptional;
    }
    if (attributeType == NSAttributeType::string) {
        return std::holds_alternative<std::string>(value);
    }
    // Every integer type is stored as int64 and narrowed here by range. For example, 40000 is
    // refused by integer16 (at most 32767) but accepted by integer32.
    const auto* integer = std::get_if<std::int64_t>(&value);
    if (integer == nullptr) {
        return false;
    }
    switch (attributeType) {
        case NSAttributeType::integer16:
            return *integer >= std::numeric_limits<std::int16_t>::min() &&
                   *integer <= std::numeric_limits<std::int16_t>::max();
        case NSAttributeType::integer32:
            return *integer >= std::numeric_limits<std::int32_t>::min() &&
                   *integer <= std::numeric_limits<std::int32_t>::max();
        default:
            // integer64 takes any int64.
            return true;
    }
}

NSAttributeValue NSAttributeDescription::defaultValue() const {
    // Non-optional integers read 0, which matches the store's "NOT NULL DEFAULT 0" column.
    // Everything else reads as absent.
    if (isInteger() && !isOptional) {
        return std::int64_t{0};
    }
    return std::monostate{};
}

std::optional<std::size_t> NSEntityDescription::attributeIndex(
    const std::string& attributeName) const {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attributeName) {
            return i;
        }
    }
    return std::nullopt;
}

NSManagedObjectModel::NSManagedObjectModel(std::vector<NSEntityDescription> entities) {
    std::set<std::string> entityNames;
    for (auto& entity : entities) {
        // insert().second is false for a name already seen, so two entities named "Track" throw.
        // Attribute names are checked per entity, so two entities may share an attribute name.
        if (!isPlainIdentifier(entity.name) || !entityNames.insert(entity.name).second) {
            throw std::invalid_argument("invalid or repeated entity name \"" + entity.name + "\"");
        }
        std::set<std::string> attributeNames;
        for (const auto& attribute : entity.attributes) {
            if (!isPlainIdentifier(attribute.name) ||
                !attributeNames.insert(attribute.name).second) {
                throw std::invalid_argument("invalid or repeated attribute name \"" +
                                            attribute.name + "\" in entity " + entity.name);
            }
        }
        // The entities are moved out of the by-value parameter, so entities() keeps the input
        // order.
        entities_.push_back(std::make_shared<const NSEntityDescription>(std::move(entity)));
    }
}

std::shared_ptr<const NSEntityDescription> NSManagedObjectModel::entity(
    const std::string& name) const {
    for (const auto& entity : entities_) {
        if (entity->name == name) {
            return entity;
        }
    }
    return nullptr;
}

void NSManagedObjectModel::registerModel(const std::string& name,
                                         std::shared_ptr<const NSManagedObjectModel> model) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // operator[] overwrites any model already registered under this name.
    shared.models[name] = std::move(model);
}

std::shared_ptr<const NSManagedObjectModel> NSManagedObjectModel::named(const std::string& name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.models.find(name);
    // The shared_ptr is copied while the lock is held; the result is nullptr when nothing is
    // registered under the name.
    return found == shared.models.end() ? nullptr : found->second;
}
