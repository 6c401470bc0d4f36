#pragma once

#include <optional>
#include <string>

#include "CoreData/NSPredicate.h"

// What to fetch: every record of one entity, or those its predicate matches, in the
// order the store keeps them.
struct NSFetchRequest {
    explicit NSFetchRequest(std::string entityName) : entityName(std::move(entityName)) {}

    std::string entityName;
    std::optional<NSPredicate> predicate;
};
