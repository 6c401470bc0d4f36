/*
 * Defines the offline store's Video entity and its typed accessors. registerDataModel must run
 * before any context inserts a Video, because create throws when the inserted object is not of the
 * Video class. Each accessor reads or writes one attribute by name. Integers travel as 64-bit
 * values and are narrowed on read; strings travel as optional text.
 */
#include "Downloads/Video.h"

#include <mutex>

void registerDataModel() {
    // call_once turns later calls into no-ops; concurrent calls block until the first one
    // finishes.
    static std::once_flag once;
    std::call_once(once, [] {
        using Type = NSAttributeType;
        NSEntityDescription video{
            .name = Video::entityName,
            .managedObjectClassName = "Video",
            .attributes =
                {
                    {.name = "duration", .attributeType = Type::integer16, .isOptional = false},
                    // Looked up by id on every update and delete; not unique.
                    {.name = "id",
                     .attributeType = Type::integer32,
                     .isOptional = false,
                     .isIndexed = true},
                    {.name = "name", .attributeType = Type::string},
                    {.name = "thumbnail", .attributeType = Type::string},
                    {.name = "quality", .attributeType = Type::string},
                    {.name = "sourceUrl", .attributeType = Type::string},
                },
        };
        // The factory ties the class name given in the entity to the Video type, so records of
        // this entity come back as Video objects.
        NSManagedObject::registerClass("Video", [](std::shared_ptr<const NSEntityDescription> e) {
            return std::make_shared<Video>(std::move(e));
        });
        NSManagedObjectModel::registerModel(
            kDataModelName,
            std::make_shared<const NSManagedObjectModel>(std::vector{std::move(video)}));
    });
}

std::shared_ptr<Video> Video::create(const std::shared_ptr<NSManagedObjectContext>& context) {
    // A failed cast means the context made a plain record, because the class was not registered.
    auto object = std::dynamic_pointer_cast<Video>(context->insertNewObject(entityName));
    if (!object) {
        throw std::logic_error("the record class of entity \"Video\" is not registered");
    }
    return object;
}

std::int16_t Video::duration() const {
    // The attribute is 16-bit, so the narrowing keeps what setDuration stored.
    return static_cast<std::int16_t>(integerValue("duration"));
}
void Video::setDuration(std::int16_t duration) {
    setValue("duration", std::int64_t{duration});
}

std::int32_t Video::id() const {
    return static_cast<std::int32_t>(integerValue("id"));
}
void Video::setId(std::int32_t id) {
    setValue("id", std::int64_t{id});
}

std::optional<std::string> Video::name() const {
    return stringValue("name");
}
void Video::setName(std::optional<std::string> name) {
    setString("name", std::move(name));
}

std::optional<std::string> Video::thumbnail() const {
    return stringValue("thumbnail");
}
void Video::setThumbnail(std::optional<std::string> thumbnail) {
    setString("thumbnail", std::move(thumbnail));
}

std::optional<std::string> Video::quality() const {
    return stringValue("quality");
}
void Video::setQuality(std::optional<std::string> quality) {
    setString("quality", std::move(quality));
}

std::optional<std::string> Video::sourceUrl() const {
    return stringValue("sourceUrl");
}
void Video::setSourceUrl(std::optional<std::string> sourceUrl) {
    setString("sourceUrl", std::move(sourceUrl));
}
