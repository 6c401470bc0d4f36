#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/CoreData.h"
#include "Downloads/DownloadedFiles.h"
#include "Downloads/Video.h"
#include "Tavrik/Models/Chapter.h"
#include "Tavrik/Models/VideoModel.h"

class DownloadsHost;

// The offline store: one "Video" record per downloaded chapter, and the downloaded files.
// Used on the main thread only. Failures are printed (or handed back by deleteVideo) and
// the operation goes on.
class CoreDatabaseHelper {
  public:
    // Made on first use over the view context of the application delegate's container,
    // which creates the database.
    static CoreDatabaseHelper& shared();

    explicit CoreDatabaseHelper(std::shared_ptr<NSManagedObjectContext> context)
        : context(std::move(context)) {}

    std::shared_ptr<NSManagedObjectContext> context;

    // Inserts a record for the chapter and its file, and saves.
    void save(const Chapter& chapter, const VideoModel& videoModel);
    // Every record, in the store's order; empty when the fetch fails.
    std::vector<std::shared_ptr<Video>> fetchVideos();
    // Deletes every record with the video's id and that id's file, and saves. Gives back
    // the error when the fetch or the save failed.
    std::shared_ptr<const NSError> deleteVideo(const Video& video);
    // Overwrites the first record with the chapter's id, or inserts one, and saves.
    void updateOrSave(const Chapter& chapter, const VideoModel& videoModel);
    // Removes Documents/<id>.mp4; a failure (e.g. no such file) is printed.
    void removeVideoFile(const std::string& id);

    // For the application's launch: removes the downloaded files (named by the rule above)
    // that no record names, which a process ended between moving a file into Documents and
    // recording it leaves behind. Such a file cannot be recorded here: its record needs the
    // chapter's name, thumbnail and length, which only the content service's list gives.
    // Opens the store only when Documents holds such files; a store that cannot be read
    // removes nothing.
    static void removeUnrecordedFiles(DownloadsHost& host);
};
