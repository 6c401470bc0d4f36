/*
 * Checks that the store survives abrupt process death. Each round forks the writer program and
 * reads the keys it reports as saved, then kills it with SIGKILL at a random point. The reports
 * from all rounds are gathered into one list, and each round starts two keys past the last key
 * reported. Afterwards the store is reopened in this process: every reported key must hold exactly
 * three records, any key found at all must hold three, and SQLite's integrity check on the file
 * must answer "ok". The random seed is attached to failures so a failing run can be repeated.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "CoreData/CoreData.h"
#include "TempContainer.h"
#include "TestModel.h"

namespace {

// The keys one writer process reported, in the order they were read from its pipe.
struct Round {
    std::vector<long> committed;  // keys whose save had returned
};

// Starts the writer, reads its reports until `killAfter` commits, kills it with SIGKILL
// after a random pause, then takes the reports it wrote before dying.
Round runWriterUntilKilled(long firstKey, int killAfter, int pauseMicroseconds) {
    // The child writes to fds[1] and the parent reads from fds[0].
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const std::string key = std::to_string(firstKey);
    const pid_t child = fork();
    if (child == 0) {
        // In the child, standard output becomes the pipe's write end, so the writer's printed keys
        // reach the parent. Both original descriptors are then closed.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(CRASH_WRITER_PATH, CRASH_WRITER_PATH, key.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the atexit handlers and test teardown that the
        // forked child inherited.
        _exit(127);
    }
    // The parent must drop its own write end, or fgets would never see end-of-file after the child
    // dies and the loop would block.
    close(fds[1]);
    FILE* reports = fdopen(fds[0], "r");
    Round round;
    char line[64];
    bool killed = false;
    // Reading goes on after the kill, to collect the lines already in the pipe. It ends at
    // end-of-file once the killed child's descriptor is closed.
    while (std::fgets(line, sizeof line, reports) != nullptr) {
        round.committed.push_back(std::strtol(line, nullptr, 10));
        // Kills only once. For example, with killAfter 5 and pause 1200, the fifth line triggers a
        // 1.2 ms sleep and then the kill, so the writer may commit a few more keys first.
        if (!killed && static_cast<int>(round.committed.size()) >= killAfter) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
            kill(child, SIGKILL);
            killed = true;
        }
    }
    std::fclose(reports);
    int status = 0;
    // Reaps the child so its exit status can be checked.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended on its own with status " << status;
    return round;
}

TEST(StoreCrashTest, EveryReturnedCommitSurvivesAKillAndTheFileStaysSound) {
    TempContainer temp;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    std::vector<long> committed;
    long nextKey = 1;
    for (int i = 0; i < 8; ++i) {
        // Kills after between 1 and 60 reported commits, following a pause of 0 to 3000
        // microseconds.
        const int killAfter = std::uniform_int_distribution(1, 60)(random);
        const int pause = std::uniform_int_distribution(0, 3000)(random);
        const Round round = runWriterUntilKilled(nextKey, killAfter, pause);
        // This also guarantees the round is non-empty, which back() below relies on.
        ASSERT_GE(round.committed.size(), static_cast<std::size_t>(killAfter));
        committed.insert(committed.end(), round.committed.begin(), round.committed.end());
        // A commit that returned just before the kill may not have been reported; skip
        // its key so that no key is written twice.
        nextKey = round.committed.back() + 2;
    }

    // Opens the store named "TestModel", built from the same model the writer uses.
    NSPersistentContainer container("TestModel", testModel());
    std::shared_ptr<const NSError> loadError;
    container.loadPersistentStores([&](const auto&, const auto& error) { loadError = error; });
    ASSERT_FALSE(loadError) << loadError->localizedDescription();
    const auto fetched = container.viewContext()->fetch(NSFetchRequest("Item"));
    ASSERT_FALSE(fetched.error());
    // Counts the records per key. A whole transaction writes three records for one key.
    std::map<long, int> partsByKey;
    for (const auto& item : fetched.value()) {
        ++partsByKey[static_cast<long>(item->integerValue("key"))];
    }
    for (const long key : committed) {
        // operator[] yields 0 for a key with no records, so a lost commit shows up as 0.
        EXPECT_EQ(partsByKey[key], 3) << "key " << key;
    }
    // A transaction is whole or absent, including the one cut short by a kill.
    for (const auto& [key, parts] : partsByKey) {
        EXPECT_EQ(parts, 3) << "key " << key;
    }

    // Opens the same store file read-only, outside the container, for SQLite's own check.
    sqlite3* db = nullptr;
    const auto file = NSPersistentContainer::defaultDirectoryURL() / "TestModel.sqlite";
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // integrity_check returns a single row reading "ok" when it finds no problems.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

}  // namespace
