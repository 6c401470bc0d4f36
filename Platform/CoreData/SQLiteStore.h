#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPredicate.h"
#include "Foundation/NSError.h"
#include "Foundation/Result.h"

struct sqlite3;
struct sqlite3_stmt;

inline constexpr const char* NSSQLiteErrorDomain = "NSSQLiteErrorDomain";

// The persistent store behind a container: one SQLite file in WAL mode with durable
// commits, one table per entity. Values are always bound, never written into SQL text.
// Used from the thread of the context that owns it.
class SQLiteStore {
  public:
    struct Row {
        std::int64_t rowId = 0;
        std::vector<NSAttributeValue> values;  // in the entity's attribute order
    };

    struct Insert {
        const NSEntityDescription* entity;
        const std::vector<NSAttributeValue>* values;
    };
    struct Update {
        const NSEntityDescription* entity;
        std::int64_t rowId;
        const std::vector<NSAttributeValue>* values;
    };
    struct Delete {
        const NSEntityDescription* entity;
        std::int64_t rowId;
    };
    struct Changes {
        std::vector<Insert> inserts;
        std::vector<Update> updates;
        std::vector<Delete> deletes;
    };

    // Opens (creating it and its folder if needed) the file and brings its tables up
    // to the model: missing tables, columns and indexes are added.
    static Result<std::shared_ptr<SQLiteStore>> open(const std::filesystem::path& file,
                                                     const NSManagedObjectModel& model);
    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Rows of the entity that the predicate matches (all when none), in key order. Values
    // are read only for the rows that `wantsValues` asks for (all when it is empty).
    std::shared_ptr<const NSError> fetch(const NSEntityDescription& entity,
                                         const std::optional<NSPredicate>& predicate,
                                         const std::function<bool(std::int64_t rowId)>& wantsValues,
                                         std::vector<Row>& rows);

    // Applies every change in one transaction; on success `newRowIds` holds the keys of
    // the inserted rows, in order. On failure nothing is applied.
    std::shared_ptr<const NSError> save(const Changes& changes,
                                        std::vector<std::int64_t>& newRowIds);

  private:
    explicit SQLiteStore(std::filesystem::path file) : file_(std::move(file)) {}

    std::shared_ptr<const NSError> execute(const std::string& sql);
    Result<sqlite3_stmt*> prepare(const std::string& sql);
    std::shared_ptr<const NSError> lastError(int code) const;
    std::shared_ptr<const NSError> migrate(const NSEntityDescription& entity);
    std::shared_ptr<const NSError> apply(const Changes& changes,
                                         std::vector<std::int64_t>& newRowIds);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};
