/*
 * Tests the offline video store: CoreDatabaseHelper inserting, updating, listing and deleting
 * Video records through a persistent container whose SQLite file sits under a temporary directory,
 * and AppDelegate building that container on demand. The fixture opens a container and helper, and
 * reopen() builds fresh ones over the same file, so later assertions read what reached disk rather
 * than objects still in memory. Most helper outcomes and failures show up only as printed text, so
 * tests capture stdout; deleteVideo alone also hands back an error pointer. runSQL changes the
 * store file from outside the container to force storage failures.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "App/AppDelegate.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "TempContainer.h"
#include "UIKit/UIApplication.h"

using testing::HasSubstr;

namespace {

// Opens the store file with SQLite directly, outside the container. A failed ASSERT here returns
// only from this helper, not from the calling test.
void runSQL(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Builds a Chapter whose thumbnail text includes the id, so records of different ids never share a
// thumbnail.
Chapter chapter(std::int64_t id, std::optional<std::string> name = "Guard passes",
                std::optional<std::int64_t> duration = 95) {
    Chapter value;
    value.id = id;
    value.name = std::move(name);
    value.thumbnail = "https://images.example/" + std::to_string(id) + ".jpg";
    value.duration = duration;
    return value;
}

// The file name comes from videoFileName(id); the first test shows id 12 stored with source
// "12.mp4".
VideoModel downloaded(std::int64_t id, std::optional<std::string> quality = "1080p") {
    return VideoModel(videoFileName(id), std::move(quality));
}

class OfflineStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        // The model is registered before reopen() builds a container under kDataModelName.
        registerDataModel();
        reopen();
    }

    // A fresh container and helper over the same file, as after a restart.
    void reopen() {
        // Assigning replaces the previous container and helper, so each reopen starts from what
        // the file holds.
        container = std::make_shared<NSPersistentContainer>(kDataModelName);
        container->loadPersistentStores(
            [](const auto&, const auto& error) { ASSERT_FALSE(error); });
        helper = std::make_unique<CoreDatabaseHelper>(container->viewContext());
    }

    std::filesystem::path documents() const { return temp.path() / "Documents"; }
    std::filesystem::path storeFile() const {
        // In AppDelegateStoreTest the same default directory resolves under the temporary
        // "Library/Application Support".
        return NSPersistentContainer::defaultDirectoryURL() / "Quillet.sqlite";
    }
    void writeVideoFile(std::int64_t id) {
        std::filesystem::create_directories(documents());
        std::ofstream(documents() / videoFileName(id)) << "video";
    }

    // Runs `work`, returning what it printed.
    template <class Work>
    static std::string printed(Work&& work) {
        // Only stdout is captured; anything written to stderr still reaches the console.
        testing::internal::CaptureStdout();
        std::forward<Work>(work)();
        return testing::internal::GetCapturedStdout();
    }

    TempContainer temp;
    std::shared_ptr<NSPersistentContainer> container;
    std::unique_ptr<CoreDatabaseHelper> helper;
};

// The first call finds no record with id 12 and inserts; the second finds it and overwrites name,
// thumbnail, duration, source and quality, each checked after the restart.
TEST_F(OfflineStoreTest, RecordingAChapterInsertsOnceThenOverwritesAllSixAttributes) {
    EXPECT_TRUE(helper->fetchVideos().empty());
    EXPECT_EQ(printed([&] { helper->updateOrSave(chapter(12), downloaded(12, "720p")); }),
              "data is saved\n");

    Chapter renamed = chapter(12, "Guard passes, part two", 300);
    renamed.thumbnail = "https://images.example/new.jpg";
    EXPECT_EQ(printed([&] { helper->updateOrSave(renamed, downloaded(12, "1080p")); }),
              "data is update\n");

    reopen();
    const auto videos = helper->fetchVideos();
    ASSERT_EQ(videos.size(), 1U);
    const Video& video = *videos.front();
    EXPECT_EQ(video.id(), 12);
    EXPECT_EQ(video.name(), "Guard passes, part two");
    EXPECT_EQ(video.thumbnail(), "https://images.example/new.jpg");
    EXPECT_EQ(video.duration(), 300);
    EXPECT_EQ(video.sourceUrl(), "12.mp4");
    EXPECT_EQ(video.quality(), "1080p");
}

// A Chapter with only an id and a VideoModel with no file or quality: every optional attribute
// should come back absent and the duration 0.
TEST_F(OfflineStoreTest, AbsentValuesStayAbsentAndOversizedOnesAreHandled) {
    Chapter bare;
    bare.id = -7;
    printed([&] {
        helper->updateOrSave(bare, VideoModel(std::nullopt, std::nullopt));
        // Longer than 16 bits of seconds: kept at the longest the record can hold.
        helper->updateOrSave(chapter(8, "long", 40000), downloaded(8));
    });
    // Ids beyond 32 bits, or missing, would name another chapter's record: refused.
    Chapter noId = chapter(1);
    noId.id.reset();
    const std::string refusals = printed([&] {
        // 1 << 32 is 4294967296, one past the largest 32-bit unsigned value, so this save is
        // refused and printed.
        helper->updateOrSave(chapter(1LL << 32), downloaded(1));
        helper->updateOrSave(noId, downloaded(1));
    });
    EXPECT_THAT(refusals, HasSubstr("does not fit"));
    EXPECT_THAT(refusals, HasSubstr("without an id"));

    reopen();
    const auto videos = helper->fetchVideos();
    ASSERT_EQ(videos.size(), 2U);
    EXPECT_EQ(videos[0]->id(), -7);
    EXPECT_EQ(videos[0]->name(), std::nullopt);
    EXPECT_EQ(videos[0]->thumbnail(), std::nullopt);
    EXPECT_EQ(videos[0]->quality(), std::nullopt);
    EXPECT_EQ(videos[0]->sourceUrl(), std::nullopt);
    EXPECT_EQ(videos[0]->duration(), 0);
    // 32767 is the largest signed 16-bit value, the clamp applied to the 40000 saved above.
    EXPECT_EQ(videos[1]->duration(), 32767);
}

TEST_F(OfflineStoreTest, TwoRecordsOfOneIdUpdateTheFirstAndDeleteTogetherWithTheFile) {
    printed([&] {
        // save inserts without looking for an existing id, so this and the next call leave two
        // records with id 5.
        helper->save(chapter(5, "first"), downloaded(5, "360p"));
        helper->save(chapter(5, "second"), downloaded(5, "360p"));
        helper->save(chapter(6, "other"), downloaded(6));
        // updateOrSave changes only the first record it finds with id 5; the second keeps its name
        // and its 360p quality.
        helper->updateOrSave(chapter(5, "updated"), downloaded(5, "1080p"));
    });
    auto videos = helper->fetchVideos();
    ASSERT_EQ(videos.size(), 3U);
    EXPECT_EQ(videos[0]->name(), "updated");
    EXPECT_EQ(videos[1]->name(), "second");
    EXPECT_EQ(videos[1]->quality(), "360p");

    writeVideoFile(5);
    writeVideoFile(6);
    // A non-null starting value proves deleteVideo really assigned nullptr rather than leaving the
    // default.
    auto result = std::make_shared<const NSError>("not called", 0);
    // Deleting through the second id-5 record removes both id-5 records and the 5.mp4 file, while
    // id 6 and its file stay.
    EXPECT_EQ(printed([&] { result = helper->deleteVideo(*videos[1]); }), "");
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(std::filesystem::exists(documents() / "5.mp4"));
    EXPECT_TRUE(std::filesystem::exists(documents() / "6.mp4"));
    reopen();
    videos = helper->fetchVideos();
    ASSERT_EQ(videos.size(), 1U);
    EXPECT_EQ(videos[0]->id(), 6);
}

TEST_F(OfflineStoreTest, DeletingWithoutAFileOrWithoutRecordsStillSucceeds) {
    printed([&] { helper->updateOrSave(chapter(3), downloaded(3)); });
    const auto videos = helper->fetchVideos();
    ASSERT_EQ(videos.size(), 1U);

    // videos[0] is kept after its record is deleted, so the second deletion below works from an
    // object whose record is gone.
    auto result = std::make_shared<const NSError>("not called", 0);
    // The file is already gone: the removal error is printed, the record still goes.
    EXPECT_THAT(printed([&] { result = helper->deleteVideo(*videos[0]); }),
                HasSubstr("3.mp4\u201d couldn\u2019t be removed"));
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(helper->fetchVideos().empty());

    // No record left with that id: the file named by it is still removed.
    writeVideoFile(3);
    EXPECT_EQ(printed([&] { result = helper->deleteVideo(*videos[0]); }), "");
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(std::filesystem::exists(documents() / "3.mp4"));
}

TEST_F(OfflineStoreTest, StorageFailuresArePrintedOrHandedBack) {
    printed([&] { helper->updateOrSave(chapter(4), downloaded(4)); });
    auto video = helper->fetchVideos().front();
    writeVideoFile(4);

    // A trigger that aborts every UPDATE on the Video table makes the helper's save fail inside
    // SQLite.
    runSQL(storeFile(),
           "CREATE TRIGGER refuse BEFORE UPDATE ON Video BEGIN "
           "SELECT RAISE(ABORT, 'disk says no'); END");
    EXPECT_THAT(printed([&] { helper->updateOrSave(chapter(4), downloaded(4, "240p")); }),
                HasSubstr("disk says no"));
    // The record keeps the change in memory; nothing is rolled back.
    EXPECT_EQ(video->quality(), "240p");

    // With the table gone, both the listing and the lookup inside deleteVideo fail.
    runSQL(storeFile(), "DROP TABLE Video");
    // Starting non-empty proves fetchVideos returned an empty list instead of leaving the old
    // value.
    std::vector<std::shared_ptr<Video>> listed{video};
    EXPECT_THAT(printed([&] { listed = helper->fetchVideos(); }), HasSubstr("no such table"));
    EXPECT_TRUE(listed.empty());
    std::shared_ptr<const NSError> result;
    // deleteVideo prints nothing on this failure; the error reaches the caller only through its
    // result.
    EXPECT_EQ(printed([&] { result = helper->deleteVideo(*video); }), "");
    ASSERT_TRUE(result);
    EXPECT_THAT(result->localizedDescription(), HasSubstr("no such table"));
    // A failed lookup deletes nothing, not even the file.
    EXPECT_TRUE(std::filesystem::exists(documents() / "4.mp4"));
}

// Each test gets a fresh AppDelegate, so no container survives from an earlier test.
class AppDelegateStoreTest : public testing::Test {
  protected:
    TempContainer temp;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

// Two reads give the same container; building it prints the Documents path once and creates the
// store file, and a fetch on its context succeeds.
TEST_F(AppDelegateStoreTest, TheContainerIsMadeOnceOnFirstReadAfterPrintingDocuments) {
    testing::internal::CaptureStdout();
    const auto first = delegate->persistentContainer();
    const auto second = delegate->persistentContainer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), (temp.path() / "Documents").string() + "\n");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->name(), "Quillet");
    EXPECT_TRUE(
        std::filesystem::exists(temp.path() / "Library/Application Support/Quillet.sqlite"));
    EXPECT_FALSE(first->viewContext()->fetch(Video::fetchRequest()).error());
}

TEST_F(AppDelegateStoreTest, AStoreThatCannotLoadIsReportedAndTheStoreFailsSoftly) {
    // A directory occupies the path where the store file should be, so loading the store fails.
    std::filesystem::create_directories(temp.path() / "Library/Application Support/Quillet.sqlite");
    testing::internal::CaptureStdout();
    CoreDatabaseHelper helper(delegate->persistentContainer()->viewContext());
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_THAT(report, HasSubstr("Unresolved error Error Domain=NSCocoaErrorDomain Code=134080"));
    EXPECT_THAT(report, HasSubstr(", [\"NSLocalizedDescription\": "));

    testing::internal::CaptureStdout();
    // The container without a store still yields a helper: saving and listing fail softly, print
    // "no persistent store" and return nothing.
    helper.updateOrSave(chapter(1), downloaded(1));
    EXPECT_TRUE(helper.fetchVideos().empty());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("no persistent store"));
}

TEST_F(AppDelegateStoreTest, TheSharedHelperWorksOnTheApplicationDelegatesContainer) {
    // CoreDatabaseHelper::shared() reaches the container through the application's delegate, which
    // is cleared again at the end so later tests do not inherit it.
    UIApplication::shared().setDelegate(delegate);
    testing::internal::CaptureStdout();
    CoreDatabaseHelper& shared = CoreDatabaseHelper::shared();
    // Building the container prints the Documents path; the output is captured only to keep it
    // quiet.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(&shared, &CoreDatabaseHelper::shared());
    EXPECT_EQ(shared.context, delegate->persistentContainer()->viewContext());
    UIApplication::shared().setDelegate(nullptr);
}

}  // namespace
