#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// An attribute's value: absent, an integer (any of the integer types) or text.
using NSAttributeValue = std::variant<std::monostate, std::int64_t, std::string>;

enum class NSAttributeType { integer16, integer32, integer64, string };

struct NSAttributeDescription {
    std::string name;
    NSAttributeType attributeType = NSAttributeType::string;
    // Optional attributes may be absent; a non-optional integer reads 0 until set.
    bool isOptional = true;
    // Lookups by this attribute go through an index (not a uniqueness constraint).
    bool isIndexed = false;

    bool isInteger() const { return attributeType != NSAttributeType::string; }
    // Whether `value` can be stored in this attribute.
    bool accepts(const NSAttributeValue& value) const;
    NSAttributeValue defaultValue() const;
};

struct NSEntityDescription {
    std::string name;
    // The record class created for this entity (see NSManagedObject::registerClass);
    // plain NSManagedObject when empty or unregistered.
    std::string managedObjectClassName;
    std::vector<NSAttributeDescription> attributes;

    // Index of the attribute called `name`, if there is one.
    std::optional<std::size_t> attributeIndex(const std::string& attributeName) const;
};

// A data model: the entities and their typed attributes. Applications register their
// models by name, as resources; a persistent container of that name loads it.
class NSManagedObjectModel {
  public:
    explicit NSManagedObjectModel(std::vector<NSEntityDescription> entities);

    const std::vector<std::shared_ptr<const NSEntityDescription>>& entities() const {
        return entities_;
    }
    std::shared_ptr<const NSEntityDescription> entity(const std::string& name) const;

    // Registering a model under a name that is taken replaces it.
    static void registerModel(const std::string& name,
                              std::shared_ptr<const NSManagedObjectModel> model);
    static std::shared_ptr<const NSManagedObjectModel> named(const std::string& name);

  private:
    std::vector<std::shared_ptr<const NSEntityDescription>> entities_;
};
