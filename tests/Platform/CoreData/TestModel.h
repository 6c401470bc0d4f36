/*
 * Builds the managed object model that the store tests share. It has one entity, "Item": required
 * 16-, 32- and 64-bit integers ("key" being indexed), an optional string "title", and an optional
 * string "note" when asked for.
 */
#pragma once

#include <memory>

#include "CoreData/CoreData.h"

// A model with one attribute of every type, registered as "TestModel".
inline std::shared_ptr<const NSManagedObjectModel> testModel(bool withNote = true) {
    using Type = NSAttributeType;
    NSEntityDescription entity{
        .name = "Item",
        .managedObjectClassName = "",
        .attributes =
            {
                {.name = "small", .attributeType = Type::integer16, .isOptional = false},
                {.name = "key",
                 .attributeType = Type::integer32,
                 .isOptional = false,
                 .isIndexed = true},
                {.name = "big", .attributeType = Type::integer64, .isOptional = false},
                {.name = "title", .attributeType = Type::string},
            },
    };
    // Passing false gives a model without "note", so a caller can build a model that differs by
    // one attribute.
    if (withNote) {
        entity.attributes.push_back({.name = "note", .attributeType = Type::string});
    }
    return std::make_shared<const NSManagedObjectModel>(std::vector{std::move(entity)});
}
