#include "Downloads/CoreDatabaseHelper.h"
#include "Dispatch/Environment.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "Downloads/ConsoleText.h"
#include "Downloads/DownloadsHost.h"
#include "Foundation/FileManager.h"
#include "UIKit/UIApplication.h"

namespace {

// The id attribute holds 32 bits. A wider id would name another chapter's record and
// file, so such a chapter is refused rather than cut down.
bool fitsStore(std::int64_t id) {
    if (id >= std::numeric_limits<std::int32_t>::min() &&
        id <= std::numeric_limits<std::int32_t>::max()) {
        return true;
    }
    printLine("The video id " + std::to_string(id) + " does not fit the offline store.");
    return false;
}

void fill(Video& video, std::int64_t id, const Chapter& chapter, const VideoModel& videoModel) {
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

}  // namespace

std::string videoFileName(std::int64_t videoId) {
    return std::to_string(videoId) + ".mp4";
}

CoreDatabaseHelper& CoreDatabaseHelper::shared() {
    return Environment::current().object<CoreDatabaseHelper>([] {
        auto host = DownloadsHost::ofApplication();
        if (!host) {
            throw std::logic_error("the application's delegate keeps no offline store");
        }
        return std::make_shared<CoreDatabaseHelper>(host->persistentContainer()->viewContext());
    });
}

void CoreDatabaseHelper::save(const Chapter& chapter, const VideoModel& videoModel) {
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
    if (result.error) {
        printLine(result.error->localizedDescription());
        return {};
    }
    return std::move(result.objects);
}

std::optional<std::string> CoreDatabaseHelper::deleteVideo(const Video& video) {
    const std::int32_t id = video.id();
    auto result = context->fetch<Video>(requestForId(id));
    if (result.error) {
        return result.error->localizedDescription();
    }
    for (const auto& record : result.objects) {
        context->deleteObject(record);
    }
    removeVideoFile(std::to_string(id));
    if (const auto error = context->save()) {
        return error->localizedDescription();
    }
    return std::nullopt;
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
    if (result.error) {
        printLine(result.error->localizedDescription());
        return;
    }
    if (result.objects.empty()) {
        save(chapter, videoModel);
        return;
    }
    fill(*result.objects.front(), *chapter.id, chapter, videoModel);
    if (const auto error = context->save()) {
        printLine(error->localizedDescription());
    } else {
        printLine("data is update");
    }
}

void CoreDatabaseHelper::removeVideoFile(const std::string& id) {
    const auto& files = FileManager::defaultManager();
    const auto folders = files.urls(FileManager::SearchPathDirectory::documentDirectory,
                                    FileManager::SearchPathDomainMask::userDomainMask);
    if (folders.empty()) {
        return;
    }
    const URL file = folders.front().appendingPathComponent(id + ".mp4");
    if (const auto error = files.removeItem(file.path())) {
        printLine(error->localizedDescription());
    }
}
