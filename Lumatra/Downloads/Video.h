#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CoreData/CoreData.h"

// The data model of the offline store, registered as the resource of its name.
inline constexpr const char* kDataModelName = "Quillet";
// Registers the model "Quillet" (entity "Video") and the record class; safe to call again.
void registerDataModel();

// One downloaded chapter: a record of entity "Video". Attributes in declaration order.
class Video : public NSManagedObject {
  public:
    using NSManagedObject::NSManagedObject;

    static constexpr const char* entityName = "Video";

    // A request for every "Video" record.
    static NSFetchRequest fetchRequest() { return NSFetchRequest(entityName); }
    // A new record, inserted into `context`.
    static std::shared_ptr<Video> create(const std::shared_ptr<NSManagedObjectContext>& context);

    std::int16_t duration() const;  // whole seconds
    void setDuration(std::int16_t duration);
    std::int32_t id() const;  // the chapter's video id
    void setId(std::int32_t id);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    std::optional<std::string> thumbnail() const;  // the thumbnail image's address
    void setThumbnail(std::optional<std::string> thumbnail);
    std::optional<std::string> quality() const;  // rendition label, such as "1080p"
    void setQuality(std::optional<std::string> quality);
    std::optional<std::string> sourceUrl() const;  // file name, relative to Documents
    void setSourceUrl(std::optional<std::string> sourceUrl);
};
