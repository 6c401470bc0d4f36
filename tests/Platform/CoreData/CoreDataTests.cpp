/*
 * Tests the SQLite-backed persistent container: saved values come back after reopening, attribute
 * setters and predicates reject bad input, fetches include unsaved changes, and failed saves,
 * fetches and loads report errors. StoreTest opens containers on one store file and has helpers to
 * insert items and read their keys. RawDatabase opens the same file through sqlite3, so a test can
 * read columns, add triggers or drop tables outside the container. Each container in a test works
 * on the file the previous one left.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <limits>
#include <string>

#include "CoreData/CoreData.h"
#include "TempContainer.h"
#include "TestModel.h"

namespace {

// Raw access to the store's file, as another program would have it.
class RawDatabase {
  public:
    // Open failures are recorded as test failures, not thrown.
    explicit RawDatabase(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void execute(const std::string& sql) {
        char* message = nullptr;
        // The error text is streamed only when the check fails and freed afterwards; sqlite3_free
        // accepts null.
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
    }
    // Answers the first column of the first row as text, "<null>" for SQL NULL, and an empty
    // string when no row comes back.
    std::string text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        std::string result;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* value = sqlite3_column_text(statement, 0);
            result = value ? reinterpret_cast<const char*>(value) : "<null>";
        }
        sqlite3_finalize(statement);
        return result;
    }

  private:
    sqlite3* db_ = nullptr;
};

class StoreTest : public testing::Test {
  protected:
    // withNote picks the model with or without the note attribute. Checking completions right
    // after the call proves the handler ran exactly once before loadPersistentStores returned. The
    // error's description is streamed only on failure, so a null error is never dereferenced.
    std::shared_ptr<NSPersistentContainer> open(bool withNote = true) {
        auto container = std::make_shared<NSPersistentContainer>("TestModel", testModel(withNote));
        int completions = 0;
        container->loadPersistentStores([&](const auto& description, const auto& error) {
            ++completions;
            EXPECT_FALSE(error) << error->localizedDescription();
            EXPECT_EQ(description.url, storeFile());
        });
        EXPECT_EQ(completions, 1);
        return container;
    }
    static std::filesystem::path storeFile() {
        return NSPersistentContainer::defaultDirectoryURL() / "TestModel.sqlite";
    }
    static std::shared_ptr<NSManagedObject> insert(NSManagedObjectContext& context,
                                                   std::int64_t key,
                                                   std::optional<std::string> title) {
        auto item = context.insertNewObject("Item");
        item->setValue("key", key);
        item->setString("title", std::move(title));
        return item;
    }
    static std::vector<std::int64_t> keys(
        const Result<std::vector<std::shared_ptr<NSManagedObject>>>& result) {
        // The message is evaluated only on failure; a failed result then yields no keys, so the
        // caller's checks fail too.
        EXPECT_TRUE(result) << result.error()->localizedDescription();
        std::vector<std::int64_t> found;
        if (!result) {
            return found;
        }
        for (const auto& item : result.value()) {
            found.push_back(item->integerValue("key"));
        }
        return found;
    }
    static NSFetchRequest whereKey(std::int64_t key) {
        NSFetchRequest request("Item");
        // %d takes the key, narrowed to 32 bits as a later test shows.
        request.predicate = NSPredicate("key == %d", key);
        return request;
    }

    TempContainer temp;
};

TEST_F(StoreTest, SavedValuesComeBackTypedAfterReopeningInInsertionOrder) {
    {
        // This container goes out of scope at the brace, so the next open reads what was saved.
        auto container = open();
        auto& context = *container->viewContext();
        auto first = insert(context, 7, "seven");
        // -32768 is stored whole; 32768 is refused in the next test.
        first->setValue("small", std::int64_t{-32768});
        first->setValue("big", std::numeric_limits<std::int64_t>::max());
        insert(context, 3, std::nullopt);
        insert(context, 5, std::string());
        // save answers an error, null on success.
        ASSERT_FALSE(context.save());
    }
    ASSERT_TRUE(std::filesystem::exists(storeFile()));
    auto container = open();
    const auto result = container->viewContext()->fetch(NSFetchRequest("Item"));
    // Items come back in insertion order, not key order.
    EXPECT_EQ(keys(result), (std::vector<std::int64_t>{7, 3, 5}));
    const auto& first = *result.value()[0];
    EXPECT_EQ(first.integerValue("small"), -32768);
    EXPECT_EQ(first.integerValue("big"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(first.stringValue("title"), "seven");
    // Absent text stays absent, in memory and in the file; empty text stays empty.
    EXPECT_EQ(result.value()[1]->stringValue("title"), std::nullopt);
    EXPECT_EQ(result.value()[2]->stringValue("title"), "");
    RawDatabase raw(storeFile());
    // Only key 3's title is NULL in the file; key 5's empty text is stored as such.
    EXPECT_EQ(raw.text("SELECT count(*) FROM Item WHERE title IS NULL"), "1");
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
}

TEST_F(StoreTest, AttributesRefuseValuesOfTheWrongKindOrRange) {
    auto container = open();
    auto item = container->viewContext()->insertNewObject("Item");
    // Each is refused: 32768 for small, one below the 32-bit minimum for key, an absent key, a
    // number for text, text for big, and an attribute the entity lacks.
    const std::vector<std::pair<std::string, NSAttributeValue>> refused = {
        {"small", std::int64_t{32768}},
        {"key", std::int64_t{std::numeric_limits<std::int32_t>::min() - 1LL}},
        {"key", std::monostate{}},
        {"title", std::int64_t{1}},
        {"big", std::string("1")},
        {"missing", std::int64_t{1}},
    };
    for (const auto& [key, value] : refused) {
        EXPECT_THROW(item->setValue(key, value), std::invalid_argument) << key;
    }
    EXPECT_THROW(container->viewContext()->insertNewObject("Nothing"), std::invalid_argument);
}

TEST_F(StoreTest, PredicateArgumentsAreBoundAsValues) {
    auto container = open();
    auto& context = *container->viewContext();
    insert(context, 5, "plain");
    // Titles that look like SQL must match only as literal text.
    insert(context, 6, "x' OR '1'='1");
    insert(context, 7, "x\" OR 1=1 --");
    ASSERT_FALSE(context.save());

    const auto titled = [&](const std::string& title) {
        NSFetchRequest request("Item");
        request.predicate = NSPredicate("title == %@", title);
        return keys(context.fetch(request));
    };
    EXPECT_EQ(titled("x' OR '1'='1"), (std::vector<std::int64_t>{6}));
    EXPECT_EQ(titled("x\" OR 1=1 --"), (std::vector<std::int64_t>{7}));
    // Text that would match every row if spliced into SQL matches none.
    EXPECT_EQ(titled("' OR 1=1 --"), (std::vector<std::int64_t>{}));
    // %d binds 32 bits: a wider argument is narrowed, as the platform reads it.
    EXPECT_EQ(keys(context.fetch(whereKey((1LL << 32) + 5))), (std::vector<std::int64_t>{5}));

    // A constant written in the format needs no argument; it matches 6 and 7, in insertion order.
    NSFetchRequest above("Item");
    above.predicate = NSPredicate("key >= 6");
    EXPECT_EQ(keys(context.fetch(above)), (std::vector<std::int64_t>{6, 7}));
}

TEST(PredicateTest, MalformedFormatsAndMismatchedArgumentsThrow) {
    // bad forwards its arguments to the NSPredicate constructor and expects invalid_argument.
    const auto bad = [](auto&&... make) {
        EXPECT_THROW(NSPredicate(make...), std::invalid_argument);
    };
    // Refused in turn: empty format, key without operator, operator without value, value without
    // key, placeholder without argument, extra argument, text for %d, number for %@, two
    // placeholders with one argument, unknown operator, trailing second statement.
    bad("");
    bad("id");
    bad("id ==");
    bad("== %d", 1);
    bad("id == %d");
    bad("id == %d", 1, 2);
    bad("id == %d", "text");
    bad("name == %@", 3);
    bad("id == %d AND name == %@", 1);
    bad("id ~ %d", 1);
    bad("id == 12; DROP TABLE Video");
    // Spaces around the operator are optional, and negative literals are accepted.
    EXPECT_NO_THROW(NSPredicate("id==%d", 1));
    EXPECT_NO_THROW(NSPredicate("  id != -4  "));
}

TEST_F(StoreTest, FetchSeesUnsavedChangesAndHandsOutOneObjectPerRecord) {
    auto container = open();
    auto& context = *container->viewContext();
    auto a = insert(context, 1, "a");
    auto b = insert(context, 2, "b");
    auto c = insert(context, 3, "c");
    ASSERT_FALSE(context.save());

    // The same record is the same object, with its unsaved values.
    c->setValue("key", std::int64_t{2});
    context.deleteObject(b);
    auto d = insert(context, 2, "d");
    // After deleting b and inserting d, key 2 belongs to c and d only; the fetch returns the very
    // objects held here, c first.
    const auto twos = context.fetch(whereKey(2)).value();
    ASSERT_EQ(twos.size(), 2U);
    EXPECT_EQ(twos[0], c);
    EXPECT_EQ(twos[1], d);
    EXPECT_EQ(context.fetch(NSFetchRequest("Item")).value().front(), a);
    EXPECT_TRUE(context.hasChanges());

    ASSERT_FALSE(context.save());
    EXPECT_FALSE(context.hasChanges());
    // After the save the deleted object no longer belongs to the context.
    EXPECT_EQ(b->managedObjectContext(), nullptr);
    auto reopened = open();
    // In the file: a is 1, c became 2 and d is 2.
    EXPECT_EQ(keys(reopened->viewContext()->fetch(NSFetchRequest("Item"))),
              (std::vector<std::int64_t>{1, 2, 2}));
}

TEST_F(StoreTest, DeletingAnUnsavedRecordOnlyDropsIt) {
    auto container = open();
    auto& context = *container->viewContext();
    auto item = insert(context, 1, "a");
    context.deleteObject(item);
    // An insert deleted before saving leaves nothing to save.
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(context.save());
    EXPECT_TRUE(keys(context.fetch(NSFetchRequest("Item"))).empty());
}

TEST_F(StoreTest, AFailedSaveWritesNothingAndKeepsTheChangesPending) {
    auto container = open();
    auto& context = *container->viewContext();
    auto kept = insert(context, 1, "kept");
    ASSERT_FALSE(context.save());
    RawDatabase raw(storeFile());
    // The trigger makes any insert of key 2 fail inside the store's transaction.
    raw.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON Item WHEN NEW.key = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");

    kept->setString("title", "changed");
    // Pending now: an update to kept and an insert the trigger refuses.
    insert(context, 2, "refused");
    const auto error = context.save();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSPersistentStoreSaveError);
    ASSERT_NE(error->underlyingError(), nullptr);
    EXPECT_EQ(error->underlyingError()->domain(), "NSSQLiteErrorDomain");
    EXPECT_NE(error->localizedDescription().find("refused by the test"), std::string::npos);
    // The update was rolled back with the insert.
    EXPECT_EQ(raw.text("SELECT title FROM Item WHERE key = 1"), "kept");
    // The failed save keeps both changes pending, so the next save retries them.
    EXPECT_TRUE(context.hasChanges());

    raw.execute("DROP TRIGGER refuse");
    // With the trigger gone the same pending changes go through: the new title and a second row.
    ASSERT_FALSE(context.save());
    EXPECT_EQ(raw.text("SELECT title FROM Item WHERE key = 1"), "changed");
    EXPECT_EQ(raw.text("SELECT count(*) FROM Item"), "2");
}

TEST_F(StoreTest, FetchErrorsAreReportedNotThrown) {
    auto container = open();
    auto& context = *container->viewContext();
    NSFetchRequest unknownEntity("Nothing");
    NSFetchRequest unknownKey("Item");
    unknownKey.predicate = NSPredicate("missing == %d", 1);
    NSFetchRequest wrongType("Item");
    // This predicate builds without error; the number against a text attribute fails only when
    // fetching.
    wrongType.predicate = NSPredicate("title == %d", 1);
    // None of these throws; each comes back as a failed result in the Cocoa domain.
    for (const auto* request : {&unknownEntity, &unknownKey, &wrongType}) {
        const auto result = context.fetch(*request);
        ASSERT_TRUE(result.error());
        EXPECT_EQ(result.error()->domain(), NSCocoaErrorDomain);
        EXPECT_FALSE(result.ok());
    }
    // The temporary RawDatabase drops the table and closes at the end of the statement; the next
    // fetch reports SQLite's message.
    RawDatabase(storeFile()).execute("DROP TABLE Item");
    const auto result = context.fetch(NSFetchRequest("Item"));
    ASSERT_TRUE(result.error());
    EXPECT_NE(result.error()->localizedDescription().find("no such table"), std::string::npos);
}

TEST_F(StoreTest, LoadingFailsWithAnErrorPerStoreAndTheContextThenRefusesWork) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<NSPersistentContainer>()> make;
    } cases[] = {
        {"no model", [] { return std::make_shared<NSPersistentContainer>("Unregistered"); }},
        {"unreadable file",
         [] {
             std::filesystem::create_directories(storeFile());  // a folder where the file goes
             return std::make_shared<NSPersistentContainer>("TestModel", testModel());
         }},
    };
    for (const auto& testCase : cases) {
        // SCOPED_TRACE labels any failure below with the case's name.
        SCOPED_TRACE(testCase.name);
        auto container = testCase.make();
        std::shared_ptr<const NSError> error;
        container->loadPersistentStores([&](const auto&, const auto& e) { error = e; });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPersistentStoreOpenError);
        // After a failed load the context still answers fetches, with an error.
        EXPECT_TRUE(container->viewContext()->fetch(NSFetchRequest("Item")).error());
    }
}

TEST_F(StoreTest, AnOlderFileGetsTheModelsNewAttributes) {
    {
        // The store is first made with the model lacking note.
        auto container = open(false);
        insert(*container->viewContext(), 1, "old");
        ASSERT_FALSE(container->viewContext()->save());
    }
    auto container = open(true);
    auto& context = *container->viewContext();
    const auto result = context.fetch(NSFetchRequest("Item"));
    ASSERT_EQ(keys(result).size(), 1U);
    // The row from the older file reads the new attribute as absent, and it can be set and saved.
    EXPECT_EQ(result.value()[0]->stringValue("note"), std::nullopt);
    result.value()[0]->setString("note", "new");
    EXPECT_FALSE(context.save());
}

}  // namespace
