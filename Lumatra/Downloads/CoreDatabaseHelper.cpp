/*
 * Keeps the offline store's Video records in step with downloaded chapters and their files in
 * Documents. All writes go through one shared context. save inserts a record; updateOrSave looks a
 * record up by id and overwrites it, or falls back to save; deleteVideo drops every record with an
 * id along with that id's file, then saves. fill is the one place where a chapter and its
 * rendition become attributes. removeUnrecordedFiles stands apart: it reads Documents first and
 * opens the store only when candidate files exist.
 */
#include "Downloads/CoreDatabaseHelper.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>

#include "Dispatch/Environment.h"
#include "Downloads/ConsoleText.h"
#include "Downloads/DownloadsHost.h"
#include "Foundation/FileManager.h"
#include "UIKit/UIApplication.h"

namespace {

// The id attribute holds 32 bits. A wider id would name another chapter's record and
// file, so such a chapter is refused rather than cut down.
bool fitsStore(std::int64_t id) {
    // Example: 2147483647 passes, while 2147483648 or -2147483649 is printed and refused.
    if (id >= std::numeric_limits<std::int32_t>::min() &&
        id <= std::numeric_limits<std::int32_t>::max()) {
        return true;
    }
    printLine("The video id " + std::to_string(id) + " does not fit the offline store.");
    return false;
}

void fill(Video& video, std::int64_t id, const Chapter& chapter, const VideoModel& videoModel) {
    // The narrowing cannot change the value, since both callers pass the id through fitsStore
    // first.
    video.setId(static_cast<std::int32_t>(id));
    video.setName(chapter.name);
    video.setThumbnail(chapter.thumbnail);
    // Longer than the attribute holds (over nine hours): kept at the longest it can show.
    video.setDuration(static_cast<std::int16_t>(std::clamp<std::int64_t>(
        chapter.duration.value_or(0), std::numeric_limits<std::int16_t>::min(),
        std::numeric_limits<std::int16_t>::max())));
    video.setSourceUrl(videoModel.sourceUrl);
    video.setQuality(videoModel.quality);
}

NSFetchRequest requestForId(std::int64_t id) {
    NSFetchRequest request = Video::fetchRequest();
    request.predicate = NSPredicate("id == %d", id);
    return request;
}

// The id that names a downloaded file, when the name follows the rule exactly.
std::optional<std::int64_t> idOfVideoFile(const std::string& name) {
    // Example: "42.mp4" gives 42. The round trip through videoFileName refuses any other spelling
    // of a number. "042.mp4" parses as 42 but names "42.mp4", so it is skipped, and so are
    // "-0.mp4" and "4x.mp4".
    const std::string_view suffix = ".mp4";
    if (!name.ends_with(suffix)) {
        return std::nullopt;
    }
    std::int64_t id = 0;
    const char* end = name.data() + name.size() - suffix.size();
    const auto [at, error] = std::from_chars(name.data(), end, id);
    if (error != std::errc() || at != end || videoFileName(id) != name) {
        return std::nullopt;
    }
    return id;
}

}  // namespace

CoreDatabaseHelper& CoreDatabaseHelper::shared() {
    // Environment builds the helper from this factory on first request; if the delegate is not a
    // DownloadsHost, that first request throws.
    return Environment::current().object<CoreDatabaseHelper>([] {
        auto host = DownloadsHost::ofApplication();
        if (!host) {
            throw std::logic_error("the application's delegate keeps no offline store");
        }
        return std::make_shared<CoreDatabaseHelper>(host->persistentContainer()->viewContext());
    });
}

void CoreDatabaseHelper::save(const Chapter& chapter, const VideoModel& videoModel) {
    // A chapter without an id is stored under id 0.
    const std::int64_t id = chapter.id.value_or(0);
    if (!fitsStore(id)) {
        return;
    }
    fill(*Video::create(context), id, chapter, videoModel);
    if (const auto error = context->save()) {
        printLine(error->localizedDescription());
    } else {
        printLine("data is saved");
    }
}

std::vector<std::shared_ptr<Video>> CoreDatabaseHelper::fetchVideos() {
    auto result = context->fetch<Video>(Video::fetchRequest());
    if (!result) {
        printLine(result.error()->localizedDescription());
        return {};
    }
    return std::move(result).value();
}

std::shared_ptr<const NSError> CoreDatabaseHelper::deleteVideo(const Video& video) {
    const std::int32_t id = video.id();
    // Every record with the id is deleted, so duplicates left by repeated saves go too.
    auto result = context->fetch<Video>(requestForId(id));
    if (!result) {
        return result.error();
    }
    for (const auto& record : result.value()) {
        context->deleteObject(record);
    }
    removeVideoFile(std::to_string(id));
    return context->save();
}

void CoreDatabaseHelper::updateOrSave(const Chapter& chapter, const VideoModel& videoModel) {
    if (!chapter.id) {
        printLine("A chapter without an id cannot be stored.");
        return;
    }
    if (!fitsStore(*chapter.id)) {
        return;
    }
    auto result = context->fetch<Video>(requestForId(*chapter.id));
    if (!result) {
        printLine(result.error()->localizedDescription());
        return;
    }
    if (result.value().empty()) {
        save(chapter, videoModel);
        return;
    }
    // Only the first match is overwritten; any further records with the same id stay as they were.
    fill(*result.value().front(), *chapter.id, chapter, videoModel);
    if (const auto error = context->save()) {
        printLine(error->localizedDescription());
    } else {
        printLine("data is update");
    }
}

void CoreDatabaseHelper::removeVideoFile(const std::string& id) {
    const auto file = downloadedFileURL(id + ".mp4");
    if (!file) {
        return;
    }
    if (const auto error = FileManager::defaultManager().removeItem(file->path())) {
        printLine(error->localizedDescription());
    }
}

void CoreDatabaseHelper::removeUnrecordedFiles(DownloadsHost& host) {
    const auto documents = documentsFolderURL();
    if (!documents) {
        return;
    }
    std::vector<std::pair<std::int64_t, std::filesystem::path>> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(documents->path(), error)) {
        if (const auto id = idOfVideoFile(entry.path().filename().string());
            id && entry.is_regular_file(error)) {
            files.emplace_back(*id, entry.path());
        }
    }
    if (files.empty()) {
        return;
    }
    // Reads the host's own view context rather than the shared helper's, so this launch step makes
    // no CoreDatabaseHelper.
    auto result = host.persistentContainer()->viewContext()->fetch<Video>(Video::fetchRequest());
    if (!result) {
        return;  // what is recorded is not known: nothing is taken for an orphan
    }
    // Ids are widened to 64 bits, so a file whose number does not fit 32 bits can match no record
    // and is removed.
    std::set<std::int64_t> recorded;
    for (const auto& video : result.value()) {
        recorded.insert(video->id());
    }
    for (const auto& [id, path] : files) {
        if (!recorded.contains(id)) {
            // A failed removal sets the error code and is passed over, and the loop goes on.
            std::filesystem::remove(path, error);
        }
    }
}
